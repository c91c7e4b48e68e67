#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A mono sound at the kit's sample rate, as floating-point samples while it
// is being made, then finished into 16-bit PCM.
class Signal {
public:
  static constexpr int kSampleRate = 48000;

  explicit Signal(double seconds);

  size_t Length() const { return fSamples.size(); }
  static double Time(size_t index) { return static_cast<double>(index) / kSampleRate; }
  double& operator[](size_t index) { return fSamples[index]; }
  double operator[](size_t index) const { return fSamples[index]; }

  double Peak() const;

  // Removes the offset a one-sided attack leaves, fades both ends so that
  // neither starts or stops on a step, and scales the peak to the level.
  void Finish(double fadeOutSeconds, double peakDecibels);

  std::vector<int16_t> ToPcm16() const;

private:
  void BlockDc();
  void Fade(double inSeconds, double outSeconds);
  void Normalise(double peakDecibels);

  std::vector<double> fSamples;
};
