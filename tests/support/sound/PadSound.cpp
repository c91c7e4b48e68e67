/*
 * Finds a known sound in a recording and measures how well it matches. Load mixes the file to one
 * channel; Find slides the sound's attack along the recording, takes the offset with the best
 * normalised correlation and scores the whole sound there. HasGap looks for dropouts from a given
 * offset on. Offsets are frames only if the recording, too, has one sample a frame.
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
  fSamples.assign(static_cast<size_t>(info.frames), 0.0f);
  // Channels are added, not averaged: frame 3 of a stereo file is sample 6 plus sample 7.
  for (size_t frame = 0; frame < fSamples.size(); ++frame)
    for (int channel = 0; channel < info.channels; ++channel)
      fSamples[frame] += interleaved[frame * static_cast<size_t>(info.channels) + channel];
  if (PeakLevel(fSamples, 0, fSamples.size()) <= 0.0f) {
    fError = path + ": silent";
    return false;
  }
  return true;
}

PadSound::Match PadSound::Find(std::span<const float> recording, size_t first, size_t last) const
{
  Match best;
  const size_t attack = std::min(kAttackLength, fSamples.size());
  // The latest start must still have its whole attack recorded, for SumsAt does not check its
  // range: last 5000 with an attack of 960 needs 5960 samples.
  if (last + attack > recording.size())
    return best;
  for (size_t offset = first; offset <= last; ++offset) {
    const double correlation = Correlation(SumsAt(recording, offset, attack));
    // Strictly greater, so the earliest of equal matches wins, and offset 0 with attack 0 stays if
    // nothing correlates positively.
    if (correlation > best.attack) {
      best.offset = offset;
      best.attack = correlation;
    }
  }
  const Sums onAttack = SumsAt(recording, best.offset, attack);
  const Sums whole =
      SumsAt(recording, best.offset, std::min(fSamples.size(), recording.size() - best.offset));
  best.whole = Correlation(whole);
  // The gain that best fits the file to the recording by least squares. For a sound heard at half
  // level it is 0.5; the whole then has 0.25 of the file's energy, and the ratio is 0.25 / (0.5 *
  // 0.5) = 1.
  const double gain = onAttack.expected > 0.0 ? onAttack.product / onAttack.expected : 0.0;
  if (gain > 0.0)
    best.energyRatio = whole.heard / (gain * gain * whole.expected);
  return best;
}

bool PadSound::HasGap(std::span<const float> recording, size_t offset) const
{
  // A stream that ran short is filled with zeros to the end of the server's
  // block, which may be a few frames only. A faithful recording has no run of
  // exact zeros where the file is audible; a lone zero may be a file's zero
  // crossing a frame off.
  constexpr size_t kGapFrames = 4;
  constexpr float kAudible = 1e-3f;
  const size_t end = std::min(recording.size(), offset + fSamples.size());
  size_t run = 0;
  float expected = 0.0f;
  for (size_t i = offset; i < end; ++i) {
    if (recording[i] != 0.0f) {
      run = 0;
      expected = 0.0f;
      continue;
    }
    ++run;
    // The loudest file sample of the run decides, so a run that starts in a quiet spot still
    // counts once the file becomes audible.
    expected = std::max(expected, std::fabs(fSamples[i - offset]));
    if (run >= kGapFrames && expected > kAudible)
      return true;
  }
  return false;
}

double PadSound::Correlation(const Sums& sums)
{
  if (sums.expected <= 0.0 || sums.heard <= 0.0)
    return 0.0;
  return sums.product / std::sqrt(sums.expected * sums.heard);
}

PadSound::Sums PadSound::SumsAt(std::span<const float> recording, size_t offset,
                                size_t length) const
{
  Sums sums;
  for (size_t i = 0; i < length; ++i) {
    const double expected = fSamples[i];
    const double heard = recording[offset + i];
    sums.product += expected * heard;
    sums.expected += expected * expected;
    sums.heard += heard * heard;
  }
  return sums;
}

// The end is cut to the samples there are: asked for 0 to 10000 of 4800 quiet samples, it gives
// 4800.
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
