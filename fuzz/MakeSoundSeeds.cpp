// Writes a few short sound files, one for each kind of file libsndfile reads
// and at rates that need converting, into the directory it is given.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Seed {
  const char* name;
  int format;
  int rate;
  int channels;
  int frames;
};

// Small enough for the fuzzer's length limit; the low rates still last
// longer than a sound's head once converted, so streaming runs on them.
constexpr Seed kSeeds[] = {
    {"u8-8k-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 2000},
    {"16-44k-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 600},
    {"float-48k-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 400},
    {"24-96k-8ch.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 8, 100},
    {"16-22k-mono.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1, 2000},
    {"16-11k-stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 11025, 2, 2000},
    {"vorbis-8k-mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, 2000},
    {"opus-stereo.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 2000},
    {"mp3-8k-mono.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1, 2000},
};

bool Write(const std::string& path, const Seed& seed)
{
  SF_INFO info = {};
  info.samplerate = seed.rate;
  info.channels = seed.channels;
  info.format = seed.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    return false;
  std::vector<float> samples(static_cast<size_t>(seed.frames * seed.channels));
  for (size_t s = 0; s < samples.size(); s++)
    samples[s] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(s)));
  const bool written = sf_writef_float(file, samples.data(), seed.frames) == seed.frames;
  return sf_close(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : kSeeds) {
    // A libsndfile without an encoder for one kind leaves that seed out.
    if (!Write(std::string(argv[1]) + "/" + seed.name, seed))
      std::fprintf(stderr, "%s: not written: %s\n", seed.name, sf_strerror(nullptr));
  }
  return 0;
}
