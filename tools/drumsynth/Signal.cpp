/*
 * Holds a sound's samples and turns them into finished 16-bit data. Finish removes the offset
 * first, since that filter would disturb faded ends, and scales last, since both earlier steps
 * change the peak. ToPcm16 converts whatever the samples hold at that moment, clamping those
 * beyond 1.
 */
#include "Signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Short enough to keep the attack, long enough that the first step is inaudible.
constexpr double kFadeInSeconds = 0.0005;
constexpr double kDcCutoff = 12.0;

// A raised-cosine ramp from 0 at step 0 to 1 at step count.
double Ramp(size_t step, size_t count)
{
  return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(step) / count);
}

}  // namespace

Signal::Signal(double seconds)
  : fSamples(static_cast<size_t>(std::lround(seconds * kSampleRate)), 0.0)
{}

double Signal::Peak() const
{
  double peak = 0.0;
  for (const double sample : fSamples)
    peak = std::max(peak, std::abs(sample));
  return peak;
}

void Signal::Finish(double fadeOutSeconds, double peakDecibels)
{
  BlockDc();
  Fade(kFadeInSeconds, fadeOutSeconds);
  Normalise(peakDecibels);
}

std::vector<int16_t> Signal::ToPcm16() const
{
  std::vector<int16_t> pcm;
  pcm.reserve(fSamples.size());
  for (const double sample : fSamples) {
    // Full scale is 32767 on both sides, so -32768 never occurs; a peak at -3 dB, about 0.708,
    // becomes 23197.
    const double scaled = std::clamp(std::round(sample * 32767.0), -32767.0, 32767.0);
    pcm.push_back(static_cast<int16_t>(scaled));
  }
  return pcm;
}

void Signal::BlockDc()
{
  const double pole = std::exp(-2.0 * std::numbers::pi * kDcCutoff / kSampleRate);
  double lastInput = 0.0;
  double lastOutput = 0.0;
  for (double& sample : fSamples) {
    const double output = sample - lastInput + pole * lastOutput;
    // The samples are overwritten in place, so the input is kept before its slot takes the output.
    lastInput = sample;
    lastOutput = output;
    sample = output;
  }
}

void Signal::Fade(double inSeconds, double outSeconds)
{
  const size_t length = fSamples.size();
  // Capping at the length keeps a sound shorter than its fade in bounds; a count of 0 skips the
  // loop, so Ramp never divides by zero.
  const size_t in = std::min(length, static_cast<size_t>(std::lround(inSeconds * kSampleRate)));
  const size_t out = std::min(length, static_cast<size_t>(std::lround(outSeconds * kSampleRate)));
  for (size_t i = 0; i < in; ++i)
    fSamples[i] *= Ramp(i, in);
  // The last sample gets gain 0, so the sound ends on silence exactly.
  for (size_t i = 0; i < out; ++i)
    fSamples[length - 1 - i] *= Ramp(i, out);
}

void Signal::Normalise(double peakDecibels)
{
  const double peak = Peak();
  // Silence would otherwise divide by zero.
  if (peak == 0.0)
    return;
  const double gain = std::pow(10.0, peakDecibels / 20.0) / peak;
  for (double& sample : fSamples)
    sample *= gain;
}
