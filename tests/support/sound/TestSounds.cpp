/*
 * Builds interleaved float samples in memory and moves them to and from sound files through
 * libsndfile. The generators lay sample c of frame f at f * channels + c, the layout that Write
 * and ReadAll share, so a test can compare what it wrote with what it reads back. WriteTone chains
 * SineFrames and Write and turns a failure into an exception.
 */
#include "TestSounds.h"

#include <sndfile.h>

#include <cmath>
#include <stdexcept>

namespace TestSounds {

const int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

float Ramp(int64 frame, uint32 channel)
{
  // Values run from 1/32768 at frame 0 to 0.5 at frame 16383, then start over, so no frame is
  // silent.
  const float value = static_cast<float>((frame % 16384) + 1) / 32768.0f;
  return channel % 2 == 0 ? value : -value;
}

std::vector<float> RampFrames(int64 frames, uint32 channels)
{
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (int64 f = 0; f < frames; f++)
    for (uint32 c = 0; c < channels; c++)
      samples[f * channels + c] = Ramp(f, c);
  return samples;
}

std::vector<float> SineFrames(int64 frames, uint32 channels, double rate, double hertz,
                              float amplitude)
{
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (int64 f = 0; f < frames; f++) {
    const float value = amplitude * static_cast<float>(std::sin(2 * M_PI * hertz * f / rate));
    for (uint32 c = 0; c < channels; c++)
      samples[f * channels + c] = value;
  }
  return samples;
}

bool Write(const std::string& path, uint32 rate, uint32 channels, const std::vector<float>& frames,
           int format)
{
  SF_INFO info = {};
  info.samplerate = static_cast<int>(rate);
  info.channels = static_cast<int>(channels);
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    return false;
  // libsndfile counts frames here, not samples: 4800 stereo samples make 2400 frames. channels
  // must not be 0.
  const sf_count_t count = static_cast<sf_count_t>(frames.size() / channels);
  const bool written = sf_writef_float(file, frames.data(), count) == count;
  // The close comes first so that the file is closed after a short write too.
  return sf_close(file) == 0 && written;
}

void WriteTone(const std::string& path, uint32 rate, uint32 channels, double seconds)
{
  const auto frames = static_cast<int64>(seconds * rate);
  if (!Write(path, rate, channels, SineFrames(frames, channels, rate, 440.0, 0.5f),
             SF_FORMAT_WAV | SF_FORMAT_PCM_16))
    throw std::runtime_error("cannot write " + path);
}

std::vector<float> ReadAll(const std::string& path, uint32* rate, uint32* channels)
{
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    return {};
  std::vector<float> samples;
  std::vector<float> chunk(4096 * static_cast<size_t>(info.channels));
  sf_count_t got = 0;
  // got counts frames, so the last, shorter chunk adds only got * channels samples and no stale
  // ones.
  while ((got = sf_readf_float(file, chunk.data(), 4096)) > 0)
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
  sf_close(file);
  if (rate != nullptr)
    *rate = static_cast<uint32>(info.samplerate);
  if (channels != nullptr)
    *channels = static_cast<uint32>(info.channels);
  return samples;
}

}  // namespace TestSounds
