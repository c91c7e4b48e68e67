#pragma once

#include <algorithm>
#include <vector>

// Figures of repeated measurements, for benchmarks and for tests that judge
// a series rather than one sample. Machines are shared and noisy: a median
// tells more than a mean.
namespace Statistics {

// The middle value, or the mean of the two middle ones; 0 for none.
inline double Median(std::vector<double> values)
{
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The largest value; 0 for none.
inline double Maximum(const std::vector<double>& values)
{
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

}  // namespace Statistics
