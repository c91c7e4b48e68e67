/*
 * Synthesizes a 440 Hz sine at half of full scale, identical in every channel, and writes it
 * through libsndfile as 16-bit WAV.
 */
#include "TestSounds.h"

#include <sndfile.h>

#include <cmath>
#include <stdexcept>
#include <vector>

void WriteTone(const std::string& path, int rate, int channels, double seconds)
{
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot write " + path);
  // The cast drops any partial frame: 0.05 s at 48000 Hz gives 2400 frames, hence 4800 interleaved
  // samples in stereo.
  const sf_count_t frames = static_cast<sf_count_t>(seconds * rate);
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (sf_count_t frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channels; ++channel)
      samples[static_cast<size_t>(frame * channels + channel)] =
          0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(frame) / rate));
  }
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}
