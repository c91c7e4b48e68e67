#pragma once

#include <span>
#include <string>
#include <vector>

// A pad's sound file as the tests expect to hear it, and where in a
// recording it is heard.
class PadSound {
public:
  // Correlations are normalised: 1.0 for the very same samples at any gain.
  struct Match {
    size_t offset = 0;    // recording frame where the sound's first frame lies
    double attack = 0.0;  // correlation over the first few milliseconds
    double whole = 0.0;   // correlation over the whole sound
    // Energy heard over the sound's length against the file's, at the gain
    // the attack shows: above 1 when something else sounds along with it.
    double energyRatio = 0.0;
  };

  // False, with the reason in Error(), unless the file was read whole.
  bool Load(const std::string& path);
  const std::string& Error() const { return fError; }
  size_t Length() const { return fSamples.size(); }

  // The best match of this sound's attack starting at a frame in
  // [first, last] of a recording; the whole sound is taken as far as it has
  // been recorded. An attack not recorded matches nothing.
  //
  // The attack alone tells one pad's sound from another's. Sound servers
  // under load drop a block now and then, which spoils a match over the
  // whole length but not the attack, and only lowers the energy ratio.
  Match Find(std::span<const float> recording, size_t first, size_t last) const;
  // Whether the sound, heard from offset on, has a gap: a run of exact
  // zeros where the file is not silent, which is what a server that ran
  // short of samples plays. A match over such a recording means nothing.
  bool HasGap(std::span<const float> recording, size_t offset) const;

private:
  struct Sums {
    double product = 0.0;
    double expected = 0.0;
    double heard = 0.0;
  };
  Sums SumsAt(std::span<const float> recording, size_t offset, size_t length) const;
  static double Correlation(const Sums& sums);

  std::vector<float> fSamples;  // channels mixed to one
  std::string fError;
};

// First frame in [from, to) whose level exceeds threshold, or to if none.
size_t FirstAbove(std::span<const float> samples, size_t from, size_t to, float threshold);
float PeakLevel(std::span<const float> samples, size_t from, size_t to);
