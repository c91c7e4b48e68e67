#pragma once

#include <span>
#include <string>
#include <vector>

// A pad's sound file as the tests expect to hear it, and where in a
// recording it is heard.
class PadSound {
public:
  struct Match {
    size_t offset = 0;  // recording frame where the sound's first frame lies
    double correlation = 0.0;  // normalised, 1.0 for the very same samples at any gain
  };

  // False, with the reason in Error(), unless the file was read whole.
  bool Load(const std::string& path);
  const std::string& Error() const { return fError; }
  size_t Length() const { return fSamples.size(); }

  // The best match of this sound starting at a frame in [first, last] of a
  // recording, aligned on its attack and then scored over its whole length;
  // a sound not wholly recorded there scores 0.
  Match Find(std::span<const float> recording, size_t first, size_t last) const;

private:
  double CorrelationAt(std::span<const float> recording, size_t offset, size_t length) const;

  std::vector<float> fSamples;  // channels mixed to one
  std::string fError;
};

// First frame in [from, to) whose level exceeds threshold, or to if none.
size_t FirstAbove(std::span<const float> samples, size_t from, size_t to, float threshold);
float PeakLevel(std::span<const float> samples, size_t from, size_t to);
