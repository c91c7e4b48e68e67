#include "Limiter.h"

#include <cmath>

namespace {

// Limited peaks land here, 0.18 dB under full scale, so that a loud sum
// never sits on the rail.
constexpr float kCeiling = 0.98f;
// The gain recovers with this time constant.
constexpr double kReleaseSeconds = 0.05;
// Closer to 1 than this (a step 60 dB down), the gain snaps back to exactly
// 1, some 350 ms after the last peak, and the mix is bit-exact again.
constexpr float kUnityGap = 1e-3f;

}  // namespace

Limiter::Limiter(uint32 rate, uint32 channels)
  : fChannels(channels),
    fRelease(static_cast<float>(std::exp(-1.0 / (kReleaseSeconds * rate)))),
    fGain(new float[channels])
{
  for (uint32 c = 0; c < channels; c++)
    fGain[c] = 1.0f;
}

void Limiter::Process(float* samples, int64 frames)
{
  // This is real-time code: no locks, no allocation, no system calls.
  for (uint32 c = 0; c < fChannels; c++) {
    float gain = fGain[c];
    for (int64 f = 0; f < frames; f++) {
      float& sample = samples[f * fChannels + c];
      const float level = std::fabs(sample);
      if (level * gain > 1.0f)
        gain = kCeiling / level;
      if (gain != 1.0f) {
        sample *= gain;
        gain = 1.0f - (1.0f - gain) * fRelease;
        if (1.0f - gain < kUnityGap)
          gain = 1.0f;
      }
    }
    fGain[c] = gain;
  }
}
