#include "Random.h"

Random::Random(uint64_t seed) : fState(seed) {}

// SplitMix64: every seed, zero included, gives a full-period stream.
uint64_t Random::Next()
{
  fState += 0x9E3779B97F4A7C15ull;
  uint64_t z = fState;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Random::Bipolar() { return Unit() * 2.0 - 1.0; }

double Random::Between(double low, double high) { return low + Unit() * (high - low); }

double Random::Unit()
{
  // The top 53 bits fill a double's mantissa exactly.
  return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}
