/*
 * Turns a sound file into one channel of samples and finds where a recording holds it, by
 * normalised correlation. Load has to succeed first, since Find compares against the samples it
 * stored. Find slides only the attack over the candidate frames, then scores the winner over the
 * full length. The two free functions measure plain levels, and Load uses one of them to reject
 * silent files.
 */
#include "PadSound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace {

// Aligning on the attack is enough and cheap; the score then takes the
// whole sound.
constexpr size_t kAttackLength = 960;

}  // namespace

bool PadSound::Load(const std::string& path)
{
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    fError = path + ": " + sf_strerror(nullptr);
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  if (read != info.frames || info.channels < 1) {
    fError = path + ": short read";
    return false;
  }
  // Channels are added, not averaged: a stereo frame of 0.25 and 0.5 becomes 0.75. The larger
  // scale does not matter to Find, whose score ignores gain.
  fSamples.assign(static_cast<size_t>(info.frames), 0.0f);
  for (size_t frame = 0; frame < fSamples.size(); ++frame)
    for (int channel = 0; channel < info.channels; ++channel)
      fSamples[frame] += interleaved[frame * static_cast<size_t>(info.channels) + channel];
  // A silent sound has no energy, so it would score 0 everywhere and never match.
  if (PeakLevel(fSamples, 0, fSamples.size()) <= 0.0f) {
    fError = path + ": silent";
    return false;
  }
  return true;
}

PadSound::Match PadSound::Find(std::span<const float> recording, size_t first,
                               size_t last) const
{
  Match best;
  // A sound shorter than the attack length is compared whole, which keeps the reads inside
  // fSamples.
  const size_t attack = std::min(kAttackLength, fSamples.size());
  for (size_t offset = first; offset <= last; ++offset) {
    const double correlation = CorrelationAt(recording, offset, attack);
    if (correlation > best.correlation)
      best = {offset, correlation};
  }
  best.correlation = CorrelationAt(recording, best.offset, fSamples.size());
  return best;
}

double PadSound::CorrelationAt(std::span<const float> recording, size_t offset,
                               size_t length) const
{
  if (offset + length > recording.size())
    return 0.0;
  double product = 0.0;
  double soundEnergy = 0.0;
  double recordedEnergy = 0.0;
  for (size_t i = 0; i < length; ++i) {
    const double expected = fSamples[i];
    const double heard = recording[offset + i];
    product += expected * heard;
    soundEnergy += expected * expected;
    recordedEnergy += heard * heard;
  }
  // Silence on either side would make the division below 0 by 0.
  if (soundEnergy <= 0.0 || recordedEnergy <= 0.0)
    return 0.0;
  // Gain cancels out: a recording at half level gives a product of 0.5E and a root of E times
  // 0.25E, also 0.5E, so the score is 1.0.
  return product / std::sqrt(soundEnergy * recordedEnergy);
}

size_t FirstAbove(std::span<const float> samples, size_t from, size_t to, float threshold)
{
  // With nothing loud enough the result is this clamped end: asked for up to 500 in 300 samples,
  // it returns 300.
  to = std::min(to, samples.size());
  for (size_t i = from; i < to; ++i)
    if (std::fabs(samples[i]) > threshold)
      return i;
  return to;
}

float PeakLevel(std::span<const float> samples, size_t from, size_t to)
{
  to = std::min(to, samples.size());
  float peak = 0.0f;
  for (size_t i = from; i < to; ++i)
    peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}
