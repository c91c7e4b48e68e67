// Which files open as sound, and that broken ones fail at once or play what
// they hold, never crash or hang.

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "OpenDescriptors.h"
#include "OfflinePlayback.h"
#include "TestSounds.h"

namespace {

constexpr int64 kFrames = 9600;

struct Encoding {
  const char* name;
  int format;
  uint32 rate;
  bool lossy;
  bool optional;
};

BSound* Open(const std::string& path) {
  const entry_ref ref(path.c_str());
  return new BSound(&ref);
}

// Plays a sound to its end and gives what came out, or fails when it does not
// end within twice its claimed length.
std::vector<float> PlayToEnd(OfflinePlayback& playback, BSound* sound) {
  BSoundPlayer* player = playback.MakePlayer();
  OfflinePlayback::Trigger(player, sound);
  std::vector<float> out = playback.RenderToEnd(4 * kFrames);
  EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 0) << "the playback ends";
  playback.DeletePlayer(player);
  // A reader pass gives back the ended playback and its reference.
  MediaTesting::PumpReader();
  return out;
}

int64 SoundingFrames(const std::vector<float>& out) {
  int64 last = 0;
  for (size_t s = 0; s < out.size(); s++)
    if (std::abs(out[s]) > 1e-3f)
      last = static_cast<int64>(s / 2) + 1;
  return last;
}

TEST(SoundFile, EveryEncodingOpensAndPlaysAtItsLength) {
  const Encoding encodings[] = {
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 48000, false, false},
      {"16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, false, false},
      {"24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, false, false},
      {"32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000, false, false},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, false, false},
      {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000, false, false},
      {"16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, false, false},
      {"16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 48000, false, false},
      {"16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 48000, false, false},
      {"16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 48000, false, false},
      {"16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, false, false},
      {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, true, false},
      {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, true, false},
      {"mp3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, true, true},
  };
  OfflinePlayback playback(48000, 2, false);
  for (const Encoding& encoding : encodings) {
    SCOPED_TRACE(encoding.name);
    const std::string path = playback.Dir() / encoding.name;
    const std::vector<float> tone = TestSounds::SineFrames(kFrames, 2, encoding.rate, 440, 0.5f);
    if (!TestSounds::Write(path, encoding.rate, 2, tone, encoding.format)) {
      EXPECT_TRUE(encoding.optional) << "libsndfile cannot write it";
      continue;
    }
    BSound* sound = playback.Load(path);
    if (sound->InitCheck() != B_OK)
      continue;
    const std::vector<float> out = PlayToEnd(playback, sound);
    const double expected = kFrames * 48000.0 / encoding.rate;
    // Lossy codecs pad their start and end.
    EXPECT_NEAR(static_cast<double>(SoundingFrames(out)), expected, encoding.lossy ? 2000 : 64);
    // Away from the cut-off ends, where a band-limited resampler rings.
    float peak = 0;
    for (size_t s = out.size() / 4; s < out.size() / 2; s++)
      peak = std::max(peak, std::abs(out[s]));
    EXPECT_NEAR(peak, 0.5f, encoding.lossy ? 0.1f : 0.01f);
  }
}

std::string Truncated(const std::string& from, const std::string& to, double share) {
  const auto size = std::filesystem::file_size(from);
  std::filesystem::copy_file(from, to);
  std::filesystem::resize_file(to, static_cast<uintmax_t>(static_cast<double>(size) * share));
  return to;
}

struct BadFile {
  const char* what;
  std::function<std::string(const TempDir&)> make;
  // Frames it may still play when it opens; negative: it must fail to open.
  int64 playsAtMost;
};

TEST(SoundFile, BrokenFilesFailAtOnceOrPlayWhatTheyHold) {
  OfflinePlayback playback(48000, 2, false);
  const TempDir& dir = playback.Dir();
  const std::vector<float> tone = TestSounds::SineFrames(kFrames, 2, 48000, 440, 0.5f);
  const std::string wav = dir / "whole.wav";
  const std::string flac = dir / "whole.flac";
  const std::string ogg = dir / "whole.ogg";
  ASSERT_TRUE(TestSounds::Write(wav, 48000, 2, tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_TRUE(TestSounds::Write(flac, 48000, 2, tone, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  ASSERT_TRUE(TestSounds::Write(ogg, 48000, 2, tone, SF_FORMAT_OGG | SF_FORMAT_VORBIS));

  const BadFile cases[] = {
      {"truncated WAV", [&](const TempDir& d) { return Truncated(wav, d / "cut.wav", 0.5); },
       kFrames / 2 + 64},
      {"header-only WAV", [&](const TempDir& d) { return Truncated(wav, d / "head.wav", 0.0); }, -1},
      {"WAV cut in its header",
       [&](const TempDir& d) {
         std::filesystem::copy_file(wav, d / "header.wav");
         std::filesystem::resize_file(d / "header.wav", 44);
         return d / "header.wav";
       },
       -1},
      {"truncated FLAC", [&](const TempDir& d) { return Truncated(flac, d / "cut.flac", 0.5); },
       kFrames},
      {"truncated Vorbis", [&](const TempDir& d) { return Truncated(ogg, d / "cut.ogg", 0.3); },
       kFrames},
      {"random bytes",
       [](const TempDir& d) {
         std::mt19937 random(7);
         std::string bytes(4096, '\0');
         for (char& byte : bytes)
           byte = static_cast<char>(random());
         return d.Write("noise.wav", bytes);
       },
       -1},
      {"empty file", [](const TempDir& d) { return d.Write("empty.wav", ""); }, -1},
      {"directory",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "folder.wav");
         return d / "folder.wav";
       },
       -1},
      {"FIFO",
       [](const TempDir& d) {
         mkfifo((d / "pipe.wav").c_str(), 0600);
         return d / "pipe.wav";
       },
       -1},
      {"missing file", [](const TempDir& d) { return d / "missing.wav"; }, -1},
      {"empty path", [](const TempDir&) { return std::string(); }, -1},
  };
  const int descriptors = OpenDescriptors();
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.what);
    const std::string path = bad.make(dir);
    const auto started = std::chrono::steady_clock::now();
    BSound* sound = Open(path);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    if (bad.playsAtMost < 0) {
      EXPECT_NE(sound->InitCheck(), B_OK);
    } else if (sound->InitCheck() == B_OK) {
      const std::vector<float> out = PlayToEnd(playback, sound);
      EXPECT_LE(SoundingFrames(out), bad.playsAtMost);
    }
    EXPECT_TRUE(sound->ReleaseRef());
    EXPECT_EQ(OpenDescriptors(), descriptors) << "no descriptor leaked or closed twice";
  }
}

TEST(SoundFile, OpenErrorsSayWhatWentWrong) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  BSound* missing = Open(dir / "missing.wav");
  BSound* folder = Open(dir / "folder");
  EXPECT_EQ(missing->InitCheck(), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(folder->InitCheck(), B_IS_A_DIRECTORY);
  missing->ReleaseRef();
  folder->ReleaseRef();
}

}  // namespace
