#include "PadSound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace {

// The onset is where a sound first reaches this share of its own peak; a
// recording and a file that hold the same sound at any gain agree on it.
constexpr float kOnsetShare = 0.05f;
// How far around the onsets the alignment is searched, in frames.
constexpr size_t kAlignSpan = 256;
// Aligning on the attack is enough; the score then takes the whole sound.
constexpr size_t kAlignLength = 4800;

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
  fSamples.assign(static_cast<size_t>(info.frames), 0.0f);
  for (size_t frame = 0; frame < fSamples.size(); ++frame)
    for (int channel = 0; channel < info.channels; ++channel)
      fSamples[frame] += interleaved[frame * static_cast<size_t>(info.channels) + channel];
  const float peak = PeakLevel(fSamples, 0, fSamples.size());
  if (peak <= 0.0f) {
    fError = path + ": silent";
    return false;
  }
  fOnset = FirstAbove(fSamples, 0, fSamples.size(), peak * kOnsetShare);
  return true;
}

PadSound::Match PadSound::Find(std::span<const float> recording, size_t from, size_t to) const
{
  Match best;
  to = std::min(to, recording.size());
  const float peak = PeakLevel(recording, from, to);
  if (peak <= 0.0f)
    return best;
  const size_t onset = FirstAbove(recording, from, to, peak * kOnsetShare);
  const size_t guess = onset >= fOnset ? onset - fOnset : 0;
  const size_t first = guess > kAlignSpan ? guess - kAlignSpan : 0;
  const size_t alignLength = std::min(kAlignLength, fSamples.size());
  for (size_t offset = first; offset <= guess + kAlignSpan; ++offset) {
    const double correlation = CorrelationAt(recording, offset, alignLength);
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
  if (soundEnergy <= 0.0 || recordedEnergy <= 0.0)
    return 0.0;
  return product / std::sqrt(soundEnergy * recordedEnergy);
}

size_t FirstAbove(std::span<const float> samples, size_t from, size_t to, float threshold)
{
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
