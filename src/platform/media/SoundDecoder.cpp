#include "SoundDecoder.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "SoundInput.h"

namespace {

// Input frames read from the file at a time, and output frames asked of the
// resampler at a time; fixed so that a replay gives identical samples.
constexpr int64 kInputChunk = 4096;
constexpr int64 kOutputChunk = 4096;
// Far beyond any real sound (60 dB over full scale), far below where sums in
// the resampler or the mix could overflow.
constexpr float kSampleLimit = 1000.0f;

// A float file can hold NaN, infinities or absurd values; any of them would
// spread through the resampler's filter, and a NaN through the mix of every
// pad.
void Tame(float* samples, int64 count)
{
  for (int64 s = 0; s < count; s++) {
    const float sample = samples[s];
    samples[s] = std::isfinite(sample) ? std::clamp(sample, -kSampleLimit, kSampleLimit) : 0.0f;
  }
}

}  // namespace

SoundDecoder::SoundDecoder(SoundInput& source, uint32 outRate, uint32 outChannels)
  : fSource(source),
    fInChannels(source.Channels()),
    fMidChannels(std::min(source.Channels(), outChannels)),
    fOutChannels(outChannels),
    fRaw(static_cast<size_t>(kInputChunk * source.Channels())),
    fFolded(static_cast<size_t>(kInputChunk * fMidChannels)),
    fMid(static_cast<size_t>(kOutputChunk * fMidChannels))
{
  fDownmix =
      fMidChannels < fInChannels && fMidChannels <= 2 && source.Roles().size() == fInChannels;
  if (fDownmix) {
    fLeftGains.resize(fInChannels);
    fRightGains.resize(fInChannels);
    DownmixGains(fLeftGains.data(), fRightGains.data());
  }
  if (source.Rate() != outRate) {
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    fResampler =
        soxr_create(source.Rate(), outRate, fMidChannels, &error, nullptr, &quality, &runtime);
    if (error != nullptr) {
      fResampler = nullptr;
      fEnded = true;
    }
  }
}

SoundDecoder::~SoundDecoder()
{
  if (fResampler != nullptr)
    soxr_delete(fResampler);
}

int64 SoundDecoder::ReadInput()
{
  const int64 got = fSource.ReadFrames(fInputPosition, fRaw.data(), kInputChunk);
  fInputPosition += got;
  Tame(fRaw.data(), got * fInChannels);
  Fold(fRaw.data(), fFolded.data(), got);
  fFoldedFrames = got;
  fFoldedUsed = 0;
  if (got == 0)
    fInputEnded = true;
  return got;
}

int64 SoundDecoder::Read(float* out, int64 frames)
{
  int64 done = 0;
  while (done < frames && !fEnded) {
    if (fFoldedUsed == fFoldedFrames && !fInputEnded)
      ReadInput();
    const int64 got = Convert(out + done * fOutChannels, std::min(frames - done, kOutputChunk));
    done += got;
    if (got == 0 && fInputEnded)
      fEnded = true;
  }
  return done;
}

int64 SoundDecoder::Convert(float* out, int64 frames)
{
  const float* pending = fFolded.data() + fFoldedUsed * fMidChannels;
  const int64 available = fFoldedFrames - fFoldedUsed;
  if (!Converting()) {
    const int64 n = std::min(available, frames);
    Expand(pending, out, n);
    fFoldedUsed += n;
    return n;
  }
  size_t used = 0;
  size_t made = 0;
  // A null input tells the resampler the sound has ended, so it gives out
  // what its filter still holds.
  const float* input = fInputEnded ? nullptr : pending;
  soxr_process(fResampler, input, fInputEnded ? 0 : static_cast<size_t>(available), &used,
               fMid.data(), static_cast<size_t>(frames), &made);
  fFoldedUsed += static_cast<int64>(used);
  Expand(fMid.data(), out, static_cast<int64>(made));
  return static_cast<int64>(made);
}

void SoundDecoder::Skip(int64 frames)
{
  if (!Converting() && fFoldedUsed == fFoldedFrames) {
    // Without rate conversion an output frame is an input frame, so a seek
    // lands exactly where reading would have.
    fInputPosition += frames;
    return;
  }
  std::vector<float> scratch(static_cast<size_t>(kOutputChunk * fOutChannels));
  while (frames > 0 && !fEnded) {
    const int64 got = Read(scratch.data(), std::min(frames, kOutputChunk));
    frames -= got;
    if (got == 0)
      break;
  }
}

// The usual downmix to stereo: centre and surrounds 3 dB down on both
// sides, the LFE left out. Channels of other roles go to both sides at half.
void SoundDecoder::DownmixGains(float* left, float* right) const
{
  constexpr float kMinus3dB = 0.70710678f;
  const std::vector<ChannelRole>& roles = fSource.Roles();
  for (uint32 c = 0; c < fInChannels; c++) {
    switch (roles[c]) {
      case ChannelRole::kLeft:
        left[c] = 1.0f;
        right[c] = 0.0f;
        break;
      case ChannelRole::kRight:
        left[c] = 0.0f;
        right[c] = 1.0f;
        break;
      case ChannelRole::kCentre:
        left[c] = right[c] = kMinus3dB;
        break;
      case ChannelRole::kSurroundLeft:
        left[c] = kMinus3dB;
        right[c] = 0.0f;
        break;
      case ChannelRole::kSurroundRight:
        left[c] = 0.0f;
        right[c] = kMinus3dB;
        break;
      case ChannelRole::kLfe:
        left[c] = right[c] = 0.0f;
        break;
      case ChannelRole::kOther:
        left[c] = right[c] = 0.5f;
        break;
    }
  }
}

// A file with a channel map is downmixed by it; without one, extra channels
// are folded onto the outputs in turn and averaged there, so a loud
// multichannel file does not clip when it is narrowed.
void SoundDecoder::Fold(const float* in, float* out, int64 frames) const
{
  if (fInChannels == fMidChannels) {
    std::memcpy(out, in, static_cast<size_t>(frames * fInChannels) * sizeof(float));
    return;
  }
  if (fDownmix) {
    const float* left = fLeftGains.data();
    const float* right = fRightGains.data();
    for (int64 f = 0; f < frames; f++) {
      const float* src = in + f * fInChannels;
      float l = 0.0f;
      float r = 0.0f;
      for (uint32 c = 0; c < fInChannels; c++) {
        l += src[c] * left[c];
        r += src[c] * right[c];
      }
      if (fMidChannels == 2) {
        out[f * 2] = l;
        out[f * 2 + 1] = r;
      } else {
        out[f] = (l + r) * 0.5f;
      }
    }
    return;
  }
  for (int64 f = 0; f < frames; f++) {
    const float* src = in + f * fInChannels;
    float* dst = out + f * fMidChannels;
    for (uint32 o = 0; o < fMidChannels; o++) {
      float sum = 0;
      uint32 count = 0;
      for (uint32 c = o; c < fInChannels; c += fMidChannels) {
        sum += src[c];
        count++;
      }
      dst[o] = sum / static_cast<float>(count);
    }
  }
}

// Mono goes to every output; other narrow layouts repeat their channels.
void SoundDecoder::Expand(const float* in, float* out, int64 frames) const
{
  if (fMidChannels == fOutChannels) {
    std::memcpy(out, in, static_cast<size_t>(frames * fOutChannels) * sizeof(float));
    return;
  }
  for (int64 f = 0; f < frames; f++) {
    const float* src = in + f * fMidChannels;
    float* dst = out + f * fOutChannels;
    for (uint32 o = 0; o < fOutChannels; o++)
      dst[o] = src[o % fMidChannels];
  }
}
