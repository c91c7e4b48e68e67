// Which files open as sound, and that broken ones fail at once or play what
// they hold, never crash or hang.

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "OpenDescriptors.h"
#include "OfflinePlayback.h"
#include "TestSounds.h"

namespace {

constexpr int64 kFrames = 9600;
// Opening a bad file must not wait on it (a FIFO with no writer blocks for
// ever); a loaded machine opens any of these files in far less.
constexpr auto kOpenDeadline = std::chrono::seconds(10);

struct Encoding {
  const char* name;
  int format;
  uint32 rate;
  bool lossy;
  bool optional;
};

BSound* Open(const std::string& path)
{
  const entry_ref ref(path.c_str());
  return new BSound(&ref);
}

// Plays a sound to its end and gives what came out, or fails when it does not
// end within two seconds.
std::vector<float> PlayToEnd(OfflinePlayback& playback, BSound* sound)
{
  BSoundPlayer* player = playback.MakePlayer();
  OfflinePlayback::Trigger(player, sound);
  std::vector<float> out = playback.RenderToEnd(96000);
  EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 0) << "the playback ends";
  playback.DeletePlayer(player);
  // A reader pass gives back the ended playback and its reference.
  MediaTesting::PumpReader();
  return out;
}

int64 SoundingFrames(const std::vector<float>& out)
{
  int64 last = 0;
  for (size_t s = 0; s < out.size(); s++)
    if (std::abs(out[s]) > 1e-3f)
      last = static_cast<int64>(s / 2) + 1;
  return last;
}

TEST(SoundFile, EveryEncodingOpensAndPlaysAtItsLength)
{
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
    // Played again, its stream has to find its place in a file read to the
    // end.
    EXPECT_TRUE(PlayToEnd(playback, sound) == out) << "a second playback sounds the same";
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

std::string Truncated(const std::string& from, const std::string& to, uintmax_t size)
{
  std::filesystem::copy_file(from, to);
  std::filesystem::resize_file(to, size);
  return to;
}

std::string Truncated(const std::string& from, const std::string& to, double share)
{
  const auto size = static_cast<double>(std::filesystem::file_size(from));
  return Truncated(from, to, static_cast<uintmax_t>(size * share));
}

// Overwrites four bytes of a file with a little-endian number.
void Patch32(const std::string& path, std::streamoff offset, uint32 value)
{
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  for (int i = 0; i < 4; i++)
    file.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string RandomBytes(const TempDir& dir, const std::string& name)
{
  std::mt19937 random(7);
  std::string bytes(4096, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random());
  return dir.Write(name, bytes);
}

// A stereo file as the output must play it: libsndfile's own decoding.
std::vector<float> Decoded(const std::string& path)
{
  uint32 channels = 0;
  std::vector<float> samples = TestSounds::ReadAll(path, nullptr, &channels);
  EXPECT_EQ(channels, 2u) << path;
  return samples;
}

// Plays a sound twice, the second time after the first has streamed and
// moved the file on, and expects exactly what it holds both times, then
// silence. From frame limitedFrom on, where the master limiter has taken
// over, samples may be quieter than the file's but never louder.
void ExpectPlays(OfflinePlayback& playback, BSound* sound, const std::vector<float>& expected,
                 int64 limitedFrom = -1)
{
  ASSERT_FALSE(expected.empty());
  const int64 frames = static_cast<int64>(expected.size() / 2);
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass == 0 ? "first playback" : "second playback");
    const std::vector<float> out = PlayToEnd(playback, sound);
    ASSERT_GE(out.size(), expected.size());
    int64 wrong = 0;
    for (size_t s = 0; s < expected.size(); s++) {
      const bool limited = limitedFrom >= 0 && static_cast<int64>(s / 2) >= limitedFrom;
      wrong += limited
                   ? std::abs(out[s]) > std::abs(expected[s]) + 0.03f || out[s] * expected[s] < 0.0f
                   : out[s] != expected[s];
    }
    EXPECT_EQ(wrong, 0) << "samples that differ from the file's " << frames << " frames";
    EXPECT_EQ(SoundingFrames(out), SoundingFrames(expected)) << "nothing sounds after the end";
    EXPECT_LT(static_cast<int64>(out.size() / 2), frames + 2 * OfflinePlayback::kPeriod)
        << "the playback ends with its sound";
    // Time for the limiter to let go after a loud end.
    playback.Render(24000);
  }
}

enum Opening { kFails, kPlays };

struct BadFile {
  const char* what;
  std::function<std::string(const TempDir&)> make;
  Opening opening;
  // When it plays: how many frames of the intact WAV it must hold, or 0 for
  // whatever libsndfile decodes of it.
  int64 wavFrames = 0;
};

TEST(SoundFile, BrokenFilesFailAtOnceOrPlayWhatTheyHold)
{
  OfflinePlayback playback(48000, 2, false);
  const TempDir& dir = playback.Dir();
  // Longer than a sound's head, so that the cuts below still stream.
  constexpr int64 kRampFrames = 20000;
  const std::vector<float> ramp = TestSounds::RampFrames(kRampFrames, 2);
  const std::string wav = dir / "whole.wav";
  const std::string flac = dir / "whole.flac";
  const std::string ogg = dir / "whole.ogg";
  const std::string opus = dir / "whole.opus";
  ASSERT_TRUE(TestSounds::Write(wav, 48000, 2, ramp, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_TRUE(TestSounds::Write(flac, 48000, 2, ramp, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  ASSERT_TRUE(TestSounds::Write(ogg, 48000, 2, ramp, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
  ASSERT_TRUE(TestSounds::Write(opus, 48000, 2, ramp, SF_FORMAT_OGG | SF_FORMAT_OPUS));
  // Plain 16-bit stereo WAV: the header, then four bytes a frame.
  const uintmax_t wavHeader = std::filesystem::file_size(wav) - kRampFrames * 4;
  ASSERT_EQ(wavHeader, 44u);
  const std::vector<float> wavDecoded = Decoded(wav);

  const BadFile cases[] = {
      {"WAV claiming more data than it holds",
       [&](const TempDir& d) { return Truncated(wav, d / "cut.wav", wavHeader + 12345 * 4 + 2); },
       kPlays, 12345},
      {"WAV with a data chunk claiming 2 GB",
       [&](const TempDir& d) {
         std::filesystem::copy_file(wav, d / "huge.wav");
         Patch32(d / "huge.wav", 4, 0x7fffff00);
         Patch32(d / "huge.wav", 40, 0x7fffff00);
         return d / "huge.wav";
       },
       kPlays, kRampFrames},
      {"header-only WAV",
       [&](const TempDir& d) { return Truncated(wav, d / "head.wav", wavHeader); }, kFails},
      {"WAV cut in its header",
       [&](const TempDir& d) { return Truncated(wav, d / "header.wav", uintmax_t{20}); }, kFails},
      {"WAV of zero frames",
       [](const TempDir& d) {
         EXPECT_TRUE(TestSounds::Write(d / "zero.wav", 48000, 2, {}));
         return d / "zero.wav";
       },
       kFails},
      // libsndfile reads a cut FLAC stream up to the damage.
      {"truncated FLAC", [&](const TempDir& d) { return Truncated(flac, d / "cut.flac", 0.5); },
       kPlays},
      // Ogg files cut short are turned down by libsndfile as malformed.
      {"truncated Vorbis", [&](const TempDir& d) { return Truncated(ogg, d / "cut.ogg", 0.3); },
       kFails},
      // libsndfile opens it with an unknown length, then decodes nothing.
      {"Vorbis missing its last pages",
       [&](const TempDir& d) { return Truncated(ogg, d / "end.ogg", 0.9); }, kFails},
      {"truncated Opus", [&](const TempDir& d) { return Truncated(opus, d / "cut.opus", 0.6); },
       kFails},
      {"random bytes named .wav", [](const TempDir& d) { return RandomBytes(d, "noise.wav"); },
       kFails},
      {"random bytes named .flac", [](const TempDir& d) { return RandomBytes(d, "noise.flac"); },
       kFails},
      {"empty file", [](const TempDir& d) { return d.Write("empty.wav", ""); }, kFails},
      {"directory",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "folder.wav");
         return d / "folder.wav";
       },
       kFails},
      {"FIFO",
       [](const TempDir& d) {
         mkfifo((d / "pipe.wav").c_str(), 0600);
         return d / "pipe.wav";
       },
       kFails},
      {"symbolic link loop",
       [](const TempDir& d) {
         std::filesystem::create_symlink(d / "loop-b.wav", d / "loop-a.wav");
         std::filesystem::create_symlink(d / "loop-a.wav", d / "loop-b.wav");
         return d / "loop-a.wav";
       },
       kFails},
      {"missing file", [](const TempDir& d) { return d / "missing.wav"; }, kFails},
      {"empty path", [](const TempDir&) { return std::string(); }, kFails},
  };
  const int descriptors = OpenDescriptorsUnder(dir.Path());
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.what);
    const std::string path = bad.make(dir);
    const auto started = std::chrono::steady_clock::now();
    BSound* sound = Open(path);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kOpenDeadline)
        << "opening waited on the file";
    const bool opened = sound->InitCheck() == B_OK;
    EXPECT_EQ(opened, bad.opening == kPlays);
    if (opened && bad.wavFrames > 0)
      ExpectPlays(playback, sound, {wavDecoded.begin(), wavDecoded.begin() + bad.wavFrames * 2});
    else if (opened)
      ExpectPlays(playback, sound, Decoded(path));
    EXPECT_TRUE(sound->ReleaseRef());
    EXPECT_EQ(OpenDescriptorsUnder(dir.Path()), descriptors)
        << "a descriptor of the file is left open";
  }
}

// The open decodes a file's first frame to judge it; the sound still plays
// the file as libsndfile decodes it from its start, that frame included,
// into its stream and on every replay.
TEST(SoundFile, EveryEncodingPlaysExactlyWhatItDecodesTo)
{
  OfflinePlayback playback(48000, 2, false);
  // Longer than a sound's head, so that its stream carries on from it.
  const std::vector<float> ramp = TestSounds::RampFrames(20000, 2);
  const struct {
    const char* name;
    int format;
  } encodings[] = {
      {"16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"mp3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
  };
  for (const auto& encoding : encodings) {
    SCOPED_TRACE(encoding.name);
    const std::string path = playback.Dir() / encoding.name;
    if (!TestSounds::Write(path, 48000, 2, ramp, encoding.format)) {
      EXPECT_EQ(encoding.format & SF_FORMAT_TYPEMASK, SF_FORMAT_MPEG)
          << "libsndfile cannot write it";
      continue;
    }
    BSound* sound = playback.Load(path);
    ASSERT_EQ(sound->InitCheck(), B_OK);
    ExpectPlays(playback, sound, Decoded(path));
  }
}

// An MP3's frame count comes from its Xing header, which a damaged file gets
// wrong; a sound plays what the file decodes to, every time.
TEST(SoundFile, Mp3PlaysWhatItDecodesToWhateverItsHeaderClaims)
{
  OfflinePlayback playback(48000, 2, false);
  const std::string whole = playback.Dir() / "whole.mp3";
  const std::vector<float> tone = TestSounds::SineFrames(30000, 2, 48000, 440, 0.5f);
  if (!TestSounds::Write(whole, 48000, 2, tone, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III))
    GTEST_SKIP() << "this libsndfile cannot encode MP3";
  const std::string bytes = TempDir::Read(whole);
  const size_t xing = bytes.find("Xing");
  ASSERT_NE(xing, std::string::npos) << "the encoder writes a Xing header";
  const struct {
    const char* what;
    std::function<std::string(std::string)> damage;
  } cases[] = {
      {"twice the frames in its Xing header",
       [&](std::string mp3) {
         const uint32 frames = static_cast<uint8>(mp3[xing + 11]);
         mp3[xing + 11] = static_cast<char>(frames * 2);
         return mp3;
       }},
      {"cut half-way", [](std::string mp3) { return mp3.substr(0, mp3.size() / 2); }},
  };
  for (const auto& mp3 : cases) {
    SCOPED_TRACE(mp3.what);
    const std::string path =
        playback.Dir().Write(std::string(mp3.what) + ".mp3", mp3.damage(bytes));
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    const std::vector<float> decoded = Decoded(path);
    EXPECT_NE(info.frames, static_cast<sf_count_t>(decoded.size() / 2)) << "the claim is wrong";
    ExpectPlays(playback, playback.Load(path), decoded);
  }
}

// A float file can hold samples no sound has. They must not reach the
// output nor spoil what plays around them, converted or not.
TEST(SoundFile, NonFiniteAndAbsurdSamplesNeverReachTheOutput)
{
  OfflinePlayback playback(48000, 2, false);
  constexpr int64 kLength = 12000;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // Left channel only; on either side of the head's end. The absurd values
  // come last: the limiter takes the gain down for a while after them.
  constexpr int64 kAbsurd = kLength - 1000;
  const struct {
    int64 frame;
    float value;
    float played;
  } bad[] = {
      {10, kNaN, 0},       {11, -kInfinity, 0},       {9000, kInfinity, 0},
      {kAbsurd, 1e30f, 1}, {kAbsurd + 1, -1e30f, -1}, {kAbsurd + 2, kNaN, 0},
  };
  std::vector<float> samples = TestSounds::RampFrames(kLength, 2);
  std::vector<float> expected = samples;
  for (const auto& b : bad) {
    samples[b.frame * 2] = b.value;
    expected[b.frame * 2] = b.played;
  }
  const std::string same = playback.Dir() / "48k.wav";
  const std::string converted = playback.Dir() / "44k.wav";
  ASSERT_TRUE(TestSounds::Write(same, 48000, 2, samples));
  ASSERT_TRUE(TestSounds::Write(converted, 44100, 2, samples));

  ExpectPlays(playback, playback.Load(same), expected, kAbsurd);

  const std::vector<float> out = PlayToEnd(playback, playback.Load(converted));
  ASSERT_GT(out.size(), 2u * 10000);
  int64 unplayable = 0;
  for (const float sample : out)
    unplayable += !std::isfinite(sample) || std::abs(sample) > 1.0f;
  EXPECT_EQ(unplayable, 0);
  // Channels are converted apart: the right one is untouched by the left's.
  const int64 at = (kAbsurd + 1) * 48000 / 44100;
  EXPECT_NEAR(out[at * 2 + 1], TestSounds::Ramp(kAbsurd + 1, 1), 1e-3f);
}

// Channel c of frame f in the layout tests: the ramp scaled by (c + 1) / 8,
// so that every channel differs and sums stay exact in float.
float LayoutSample(int64 frame, uint32 channel)
{
  return TestSounds::Ramp(frame, 0) * static_cast<float>(channel + 1) / 8.0f;
}

TEST(SoundFile, ChannelCountsMapOntoTheOutput)
{
  OfflinePlayback playback(48000, 2, false);
  constexpr int64 kLength = 12000;
  // What the stereo output holds of frame f, for each layout.
  const struct {
    uint32 channels;
    float left;
    float right;
  } layouts[] = {
      // Mono sounds on both sides.
      {1, 1 / 8.0f, 1 / 8.0f},
      {2, 1 / 8.0f, 2 / 8.0f},
      // Eight channels fold onto two in turn, averaged: left takes 0, 2, 4
      // and 6, right 1, 3, 5 and 7.
      {8, (1 + 3 + 5 + 7) / 32.0f, (2 + 4 + 6 + 8) / 32.0f},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.channels);
    std::vector<float> samples;
    for (int64 f = 0; f < kLength; f++)
      for (uint32 c = 0; c < layout.channels; c++)
        samples.push_back(LayoutSample(f, c));
    const std::string path = playback.Dir() / (std::to_string(layout.channels) + ".wav");
    ASSERT_TRUE(TestSounds::Write(path, 48000, layout.channels, samples));
    std::vector<float> expected;
    for (int64 f = 0; f < kLength; f++) {
      expected.push_back(TestSounds::Ramp(f, 0) * layout.left);
      expected.push_back(TestSounds::Ramp(f, 0) * layout.right);
    }
    BSound* sound = playback.Load(path);
    EXPECT_EQ(sound->Format().channel_count, layout.channels);
    ExpectPlays(playback, sound, expected);
  }
}

// Writes a 5.1 float WAV file with its channel map (only the extensible
// header carries one), with the ramp on one channel and silence on the
// others.
bool WriteSurround(const std::string& path, uint32 loud, int64 frames)
{
  SF_INFO info = {};
  info.samplerate = 48000;
  info.channels = 6;
  info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    return false;
  int map[] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
               SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
  const bool mapped = sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map, sizeof(map)) == SF_TRUE;
  std::vector<float> samples(static_cast<size_t>(frames * 6), 0.0f);
  for (int64 f = 0; f < frames; f++)
    samples[f * 6 + loud] = TestSounds::Ramp(f, 0);
  const bool written = sf_writef_float(file, samples.data(), frames) == frames;
  sf_close(file);
  return mapped && written;
}

TEST(SoundFile, SurroundIsDownmixedByItsChannelMap)
{
  OfflinePlayback playback(48000, 2, false);
  constexpr int64 kLength = 12000;
  constexpr float kMinus3dB = 0.70710678f;
  const struct {
    const char* name;
    float left;
    float right;
  } channels[] = {
      {"left", 1, 0},
      {"right", 0, 1},
      {"centre", kMinus3dB, kMinus3dB},
      {"LFE", 0, 0},
      {"rear left", kMinus3dB, 0},
      {"rear right", 0, kMinus3dB},
  };
  for (uint32 c = 0; c < 6; c++) {
    SCOPED_TRACE(channels[c].name);
    const std::string path = playback.Dir() / ("surround" + std::to_string(c) + ".wav");
    ASSERT_TRUE(WriteSurround(path, c, kLength));
    std::vector<float> expected;
    for (int64 f = 0; f < kLength; f++) {
      expected.push_back(TestSounds::Ramp(f, 0) * channels[c].left);
      expected.push_back(TestSounds::Ramp(f, 0) * channels[c].right);
    }
    if (channels[c].left == 0 && channels[c].right == 0) {
      // Nothing to compare sample for sample: the playback must be silent.
      const std::vector<float> out = PlayToEnd(playback, playback.Load(path));
      EXPECT_EQ(SoundingFrames(out), 0);
      continue;
    }
    ExpectPlays(playback, playback.Load(path), expected);
  }
}

// A sound at another rate is converted: it lasts as long in time, and a
// steady level stays that level. A rate no sound file is made at is a file
// that is not a playable sound.
TEST(SoundFile, RatesPlayAtTheirConvertedLengthWithinTheConvertersRange)
{
  OfflinePlayback playback(48000, 2, false);
  const struct {
    uint32 rate;
    bool plays;
  } rates[] = {
      {999, false},   {1000, true},   {8000, true},    {11025, true},       {96000, true},
      {192000, true}, {768000, true}, {768001, false}, {0x7fffffff, false},
  };
  for (const auto& [rate, plays] : rates) {
    SCOPED_TRACE(rate);
    const int64 frames = plays ? rate / 4 : 12000;
    const std::vector<float> level(static_cast<size_t>(frames * 2), 0.5f);
    const std::string path = playback.Dir() / (std::to_string(rate) + ".wav");
    // libsndfile writes no rate above 655350 Hz, but reads any: the header's
    // rate and byte rate are set afterwards.
    ASSERT_TRUE(TestSounds::Write(path, 48000, 2, level));
    Patch32(path, 24, rate);
    Patch32(path, 28, rate * 8);
    ASSERT_EQ(TestSounds::ReadAll(path).size(), level.size()) << "libsndfile reads it";
    BSound* sound = Open(path);
    if (!plays) {
      EXPECT_EQ(sound->InitCheck(), B_MEDIA_BAD_FORMAT);
      sound->ReleaseRef();
      continue;
    }
    ASSERT_EQ(sound->InitCheck(), B_OK);
    EXPECT_EQ(sound->Format().frame_rate, static_cast<float>(rate));
    const std::vector<float> out = PlayToEnd(playback, sound);
    sound->ReleaseRef();
    // The level ends in a step, which the filter rings around but keeps
    // well above silence to the last frame.
    int64 last = 0;
    for (size_t s = 0; s < out.size(); s++)
      if (std::abs(out[s]) > 1e-6f)
        last = static_cast<int64>(s / 2) + 1;
    EXPECT_NEAR(static_cast<double>(last), 12000.0, 4.0);
    EXPECT_NEAR(out[6000 * 2], 0.5f, 1e-3f);
    EXPECT_NEAR(out[6000 * 2 + 1], 0.5f, 1e-3f);
  }
}

// Replaces a file's bytes with another file's through the same inode, as
// cp does, so that a descriptor opened before reads the new bytes.
void RewriteInPlace(const std::string& path, const std::string& from)
{
  struct stat before = {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const std::string bytes = TempDir::Read(from);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  struct stat after = {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino) << "the file is rewritten in place";
  ASSERT_EQ(after.st_size, static_cast<off_t>(bytes.size()));
}

// What a changed sound may play: the frames of its file as loaded, from the
// start (at least the part kept in memory), then silence. Never frames of the
// new file, and never those bytes read with the old file's format.
void ExpectStartThenSilence(const std::vector<float>& out, const std::vector<float>& loaded)
{
  size_t same = 0;
  while (same < std::min(out.size(), loaded.size()) && out[same] == loaded[same])
    same++;
  EXPECT_GE(same / 2, 4800u) << "the first 100 ms of the sound as loaded play";
  int64 sounding = 0;
  for (size_t s = same; s < out.size(); s++)
    sounding += out[s] != 0.0f;
  EXPECT_EQ(sounding, 0) << "samples after frame " << same / 2 << " that are not silence";
}

enum class AfterChange { kPlaysAsLoaded, kPlaysStartThenSilence };

struct FileChange {
  const char* what;
  std::function<void(const std::string& path)> change;
  AfterChange playing;
  // Whether a new sound for the path opens; when it does, it must play the
  // file as it now is.
  bool reloads;
};

// A sound streams its file through the descriptor it opened, so it must see
// when the file under it changes: the bytes read through that descriptor are
// then no longer the sound it was loaded as.
TEST(SoundFile, AFileChangedUnderALoadedSoundNeverPlaysWhatItWasNot)
{
  OfflinePlayback playback(48000, 2, false);
  const TempDir& dir = playback.Dir();
  // A second of 16-bit sound, far longer than the part kept in memory.
  constexpr int64 kFrames = 48000;
  const std::vector<float> ramp = TestSounds::RampFrames(kFrames, 2);
  const std::vector<float> tone = TestSounds::SineFrames(kFrames, 2, 48000, 440, 0.5f);
  const std::string tone24 = dir / "tone24.wav";
  const std::string toneFloat = dir / "tonefloat.wav";
  const std::string shorter = dir / "shorter.wav";
  const std::string laterDiffers = dir / "later.wav";
  ASSERT_TRUE(TestSounds::Write(tone24, 48000, 2, tone, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
  ASSERT_TRUE(TestSounds::Write(toneFloat, 48000, 2, tone, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(TestSounds::Write(shorter, 48000, 2, {tone.begin(), tone.begin() + 30000 * 2},
                                SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // Same size, same header, the same first 2048 frames: only the time of
  // the change tells it apart.
  std::vector<float> later = ramp;
  for (size_t s = 2048 * 2; s < later.size(); s++)
    later[s] = -later[s];
  ASSERT_TRUE(TestSounds::Write(laterDiffers, 48000, 2, later, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

  const bool root = geteuid() == 0;
  const FileChange cases[] = {
      {"rewritten in place as 24-bit", [&](const std::string& p) { RewriteInPlace(p, tone24); },
       AfterChange::kPlaysStartThenSilence, true},
      {"rewritten in place as float", [&](const std::string& p) { RewriteInPlace(p, toneFloat); },
       AfterChange::kPlaysStartThenSilence, true},
      {"rewritten in place, same format, shorter",
       [&](const std::string& p) { RewriteInPlace(p, shorter); },
       AfterChange::kPlaysStartThenSilence, true},
      {"rewritten in place, same size, changed after its first frames",
       [&](const std::string& p) { RewriteInPlace(p, laterDiffers); },
       AfterChange::kPlaysStartThenSilence, true},
      {"truncated to half",
       [](const std::string& p) { std::filesystem::resize_file(p, 44 + kFrames * 2); },
       AfterChange::kPlaysStartThenSilence, true},
      // The sound keeps the file it opened, which is still whole.
      {"renamed over",
       [&](const std::string& p) {
         std::filesystem::copy_file(tone24, p + ".new");
         std::filesystem::rename(p + ".new", p);
       },
       AfterChange::kPlaysAsLoaded, true},
      {"deleted", [](const std::string& p) { std::filesystem::remove(p); },
       AfterChange::kPlaysAsLoaded, false},
      // Root reads a file whatever its mode.
      {"made unreadable", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0), 0); },
       AfterChange::kPlaysAsLoaded, root},
  };
  int index = 0;
  for (const FileChange& fileChange : cases) {
    SCOPED_TRACE(fileChange.what);
    const std::string path = dir / ("pad" + std::to_string(index++) + ".wav");
    ASSERT_TRUE(TestSounds::Write(path, 48000, 2, ramp, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // A sample is re-exported long after it was first made; the change then
    // has a time of its own, however coarse the file system's clock.
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    const std::vector<float> loaded = Decoded(path);
    BSound* sound = Open(path);
    ASSERT_EQ(sound->InitCheck(), B_OK);
    {
      SCOPED_TRACE("before the change");
      ExpectPlays(playback, sound, loaded);
    }
    fileChange.change(path);
    for (int pass = 0; pass < 2; pass++) {
      SCOPED_TRACE(pass == 0 ? "first hit after the change" : "second hit after the change");
      const std::vector<float> out = PlayToEnd(playback, sound);
      if (fileChange.playing == AfterChange::kPlaysAsLoaded) {
        ASSERT_GE(out.size(), loaded.size());
        EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), out.begin()))
            << "the sound plays as it was loaded";
      } else {
        ExpectStartThenSilence(out, loaded);
      }
      playback.Render(24000);
    }
    EXPECT_TRUE(sound->ReleaseRef());
    BSound* reloaded = Open(path);
    EXPECT_EQ(reloaded->InitCheck() == B_OK, fileChange.reloads);
    if (reloaded->InitCheck() == B_OK && fileChange.reloads) {
      SCOPED_TRACE("loaded again");
      ExpectPlays(playback, reloaded, Decoded(path));
    }
    EXPECT_TRUE(reloaded->ReleaseRef());
    chmod(path.c_str(), 0644);
  }
}

TEST(SoundFile, OpenErrorsSayWhatWentWrong)
{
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
