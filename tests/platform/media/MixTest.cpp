// Mixing, retriggering, conversion and streaming, checked sample by sample
// through the offline output.

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "OpenDescriptors.h"
#include "OfflinePlayback.h"
#include "TestSounds.h"

namespace {

// The fade of a cut-off sound, at 48 kHz, is at most this long.
constexpr int64 kFadeLimit = 96;
// More than a sound's head and its ring together, so streams wrap.
constexpr int64 kLongFrames = 40000;

std::string WriteRamp(const OfflinePlayback& playback, const char* name, uint32 rate,
                      uint32 channels, int64 frames)
{
  const std::string path = playback.Dir() / name;
  EXPECT_TRUE(TestSounds::Write(path, rate, channels, TestSounds::RampFrames(frames, channels)));
  return path;
}

// Compares output frames [from, to) with the ramp frames [from + shift, ...).
::testing::AssertionResult MatchesRamp(const std::vector<float>& out, int64 from, int64 to,
                                       int64 shift = 0)
{
  for (int64 f = from; f < to; f++) {
    for (uint32 c = 0; c < 2; c++) {
      const float expected = TestSounds::Ramp(f + shift, c);
      if (out[f * 2 + c] != expected)
        return ::testing::AssertionFailure() << "frame " << f << " channel " << c << ": "
                                             << out[f * 2 + c] << " instead of " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(MediaFormat, SoundDescribesItsFileAsDecoded)
{
  OfflinePlayback playback(48000, 2, false);
  const struct {
    uint32 rate;
    uint32 channels;
  } cases[] = {{22050, 1}, {44100, 2}, {48000, 6}, {96000, 2}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wav";
    BSound* sound = playback.Load(WriteRamp(playback, name.c_str(), c.rate, c.channels, 1000));
    const media_raw_audio_format& format = sound->Format();
    EXPECT_EQ(format.frame_rate, static_cast<float>(c.rate));
    EXPECT_EQ(format.channel_count, c.channels);
    EXPECT_EQ(format.format, static_cast<uint32>(B_AUDIO_FLOAT));
    EXPECT_EQ(format.byte_order, static_cast<uint32>(B_MEDIA_HOST_ENDIAN));
  }
}

TEST(Mix, RetriggerRestartsAtFirstSampleAndLeavesOtherPlayersAlone)
{
  OfflinePlayback playback(48000, 2, false);
  BSound* sound = playback.Load(WriteRamp(playback, "ramp.wav", 48000, 2, kLongFrames));
  BSoundPlayer* pad = playback.MakePlayer();
  BSoundPlayer* other = playback.MakePlayer();
  OfflinePlayback::Trigger(pad, sound);
  const std::vector<float> first = playback.Render(3000);
  EXPECT_TRUE(MatchesRamp(first, 0, 3000));

  OfflinePlayback::Trigger(other, sound);
  playback.Render(1000);
  // The pad is at frame 4000 and the other player at 1000 when the pad is
  // triggered again.
  OfflinePlayback::Trigger(pad, sound);
  const std::vector<float> out = playback.Render(2048);
  for (int64 f = 0; f < kFadeLimit; f++) {
    for (uint32 c = 0; c < 2; c++) {
      const float restarted = TestSounds::Ramp(f, c) + TestSounds::Ramp(1000 + f, c);
      const float cutOff = out[f * 2 + c] - restarted;
      EXPECT_LE(std::abs(cutOff), std::abs(TestSounds::Ramp(4000 + f, c)) + 1e-6f) << f;
    }
  }
  // The cut-off sound is still fading at the first frame, so there is no jump.
  EXPECT_GT(std::abs(out[0] - (TestSounds::Ramp(0, 0) + TestSounds::Ramp(1000, 0))), 0.05f);
  for (int64 f = kFadeLimit; f < 2048; f++) {
    for (uint32 c = 0; c < 2; c++) {
      ASSERT_FLOAT_EQ(out[f * 2 + c], TestSounds::Ramp(f, c) + TestSounds::Ramp(1000 + f, c)) << f;
    }
  }
  EXPECT_EQ(MediaTesting::GetCounters().underruns, 0u);
}

TEST(Mix, PlayersSumWithTheirVolumesAndTheSumIsLimited)
{
  OfflinePlayback playback(48000, 2, false);
  const std::string loudPath = playback.Dir() / "loud.wav";
  ASSERT_TRUE(TestSounds::Write(loudPath, 48000, 2, std::vector<float>(2000 * 2, 0.75f)));
  BSound* ramp = playback.Load(WriteRamp(playback, "ramp.wav", 48000, 2, 2000));
  BSound* loud = playback.Load(loudPath);

  BSoundPlayer* a = playback.MakePlayer();
  BSoundPlayer* b = playback.MakePlayer();
  b->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(b->Volume(), 0.5f);
  OfflinePlayback::Trigger(a, ramp);
  OfflinePlayback::Trigger(b, ramp);
  std::vector<float> out = playback.Render(1024);
  for (int64 f = 0; f < 1024; f++)
    ASSERT_FLOAT_EQ(out[f * 2 + 1], 1.5f * TestSounds::Ramp(f, 1)) << f;

  BSoundPlayer* c = playback.MakePlayer();
  BSoundPlayer* d = playback.MakePlayer();
  OfflinePlayback::Trigger(c, loud);
  OfflinePlayback::Trigger(d, loud);
  out = playback.Render(256);
  for (float sample : out)
    ASSERT_LT(std::abs(sample), 1.0f) << "the limiter keeps the sum off the rail";
  EXPECT_GT(out[100 * 2], 0.9f) << "and loud";
}

// The limiter on the sum: what fits passes bit for bit, and a sum too loud
// for the output is brought under full scale instead of squared off on it.
TEST(Mix, OneFullScaleHitPassesUnchangedAndManyStayOffTheRail)
{
  OfflinePlayback playback(48000, 2, false);
  constexpr int64 kHit = 9600;
  // Peaks exactly at full scale, both signs.
  std::vector<float> hitFrames = TestSounds::SineFrames(kHit, 2, 48000, 250, 1.0f);
  hitFrames[100 * 2] = 1.0f;
  hitFrames[101 * 2 + 1] = -1.0f;
  const std::string hitPath = playback.Dir() / "hit.wav";
  ASSERT_TRUE(TestSounds::Write(hitPath, 48000, 2, hitFrames));
  BSound* hit = playback.Load(hitPath);
  std::vector<BSoundPlayer*> players;
  for (int pad = 0; pad < 10; pad++)
    players.push_back(playback.MakePlayer());

  const auto expectUnchanged = [&](const char* when) {
    SCOPED_TRACE(when);
    OfflinePlayback::Trigger(players[0], hit);
    const std::vector<float> out = playback.Render(kHit + 512);
    int64 changed = 0;
    for (size_t s = 0; s < hitFrames.size(); s++)
      changed += out[s] != hitFrames[s];
    EXPECT_EQ(changed, 0);
  };
  expectUnchanged("before anything loud");

  // Ten pads at 0.9, of different pitches, struck together.
  std::vector<BSound*> loud;
  for (int pad = 0; pad < 10; pad++) {
    const std::string path = playback.Dir() / ("loud" + std::to_string(pad) + ".wav");
    ASSERT_TRUE(TestSounds::Write(path, 48000, 2,
                                  TestSounds::SineFrames(kHit, 2, 48000, 110 + 37 * pad, 0.9f)));
    loud.push_back(playback.Load(path));
  }
  for (int pad = 0; pad < 10; pad++)
    OfflinePlayback::Trigger(players[pad], loud[pad]);
  const std::vector<float> out = playback.Render(kHit);
  float peak = 0;
  int64 onRail = 0;
  for (const float sample : out) {
    ASSERT_LE(std::abs(sample), 1.0f);
    peak = std::max(peak, std::abs(sample));
    onRail += std::abs(sample) >= 1.0f;
  }
  EXPECT_EQ(onRail, 0) << "samples held at full scale";
  EXPECT_GT(peak, 0.9f) << "the sum stays loud";

  playback.Render(48000);
  expectUnchanged("once the loud sum has passed");
}

TEST(Mix, LowRateMonoSoundKeepsItsPitchAndLengthOnAStereoOutput)
{
  OfflinePlayback playback(48000, 2, true);
  const std::string path = playback.Dir() / "tone.wav";
  ASSERT_TRUE(
      TestSounds::Write(path, 22050, 1, TestSounds::SineFrames(22050, 1, 22050, 441, 0.5f)));
  BSound* tone = playback.Load(path);
  // Made for 48 kHz stereo, as a drumset load does for pad 0's format.
  BSoundPlayer* player = playback.MakePlayer(48000, 2);
  OfflinePlayback::Trigger(player, tone);
  const std::vector<float> out = playback.RenderToEnd(96000);

  int64 last = -1;
  for (int64 f = 0; f < static_cast<int64>(out.size() / 2); f++) {
    ASSERT_EQ(out[f * 2], out[f * 2 + 1]) << "mono reaches both sides alike, frame " << f;
    if (std::abs(out[f * 2]) > 1e-3f)
      last = f;
  }
  EXPECT_NEAR(last, 48000, 48) << "one second long";
  int crossings = 0;
  for (int64 f = 12000; f < 36000; f++)
    if ((out[f * 2] < 0) != (out[(f + 1) * 2] < 0))
      crossings++;
  // Half a second at 441 Hz crosses zero 441 times.
  EXPECT_NEAR(crossings, 441, 2);
  float peak = 0;
  for (int64 f = 12000; f < 36000; f++)
    peak = std::max(peak, std::abs(out[f * 2]));
  EXPECT_NEAR(peak, 0.5f, 0.01f);
  EXPECT_EQ(MediaTesting::GetCounters().underruns, 0u);
}

struct StreamCase {
  bool threaded;
  uint32 rate;
};

void PrintTo(const StreamCase& param, std::ostream* out)
{
  *out << (param.threaded ? "threaded reader, " : "pumped reader, ") << param.rate << " Hz";
}

class Stream : public ::testing::TestWithParam<StreamCase> {};

// A streamed sound equals the whole decoded sound, sample for sample, on
// every playing, whichever point the previous stream had reached. At the
// output's rate that is the file itself; otherwise it is the same sound
// decoded whole into memory.
TEST_P(Stream, EqualsTheWholeDecodedSoundOnEveryStart)
{
  const StreamCase param = GetParam();
  OfflinePlayback playback(48000, 2, param.threaded);
  const std::string path = WriteRamp(playback, "long.wav", param.rate, 2, kLongFrames);
  BSound* streamed = playback.Load(path);
  BSoundPlayer* player = playback.MakePlayer();

  std::vector<float> expected;
  if (param.rate == 48000) {
    expected = TestSounds::RampFrames(kLongFrames, 2);
  } else {
    BSound* whole = playback.Load(path, true);
    OfflinePlayback::Trigger(player, whole);
    expected = playback.RenderToEnd(2 * kLongFrames);
    ASSERT_NEAR(static_cast<double>(expected.size() / 2), kLongFrames * 48000.0 / param.rate,
                OfflinePlayback::kPeriod + 1);
  }

  for (int64 cutAt : {int64{0}, int64{5000}, int64{12000}}) {
    if (cutAt > 0) {
      OfflinePlayback::Trigger(player, streamed);
      playback.Render(cutAt);
      player->Stop(true, true);
      playback.Render(OfflinePlayback::kPeriod);
    }
    OfflinePlayback::Trigger(player, streamed);
    const std::vector<float> out = playback.RenderToEnd(2 * kLongFrames);
    ASSERT_GE(out.size(), expected.size()) << "after a cut at " << cutAt;
    for (size_t s = 0; s < expected.size(); s++)
      ASSERT_EQ(out[s], expected[s]) << "sample " << s << " after a cut at " << cutAt;
  }
  EXPECT_EQ(MediaTesting::GetCounters().underruns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Media, Stream,
                         ::testing::Values(StreamCase{false, 48000}, StreamCase{true, 48000},
                                           StreamCase{false, 44100}, StreamCase{true, 44100}),
                         [](const auto& info) {
                           return std::string(info.param.threaded ? "Threaded" : "Pumped") +
                                  std::to_string(info.param.rate);
                         });

TEST(Mix, UnderrunIsSilentCountedAndResumesWhereItWas)
{
  OfflinePlayback playback(48000, 2, false);
  BSound* sound = playback.Load(WriteRamp(playback, "ramp.wav", 48000, 2, kLongFrames));
  BSoundPlayer* player = playback.MakePlayer();
  OfflinePlayback::Trigger(player, sound);
  // Rendered without a reader pass, the playback runs out after its head.
  std::vector<float> out(20000 * 2);
  ASSERT_EQ(MediaTesting::Render(out.data(), 20000), B_OK);
  int64 head = 0;
  while (head < 20000 && out[head * 2] == TestSounds::Ramp(head, 0))
    head++;
  EXPECT_GT(head, 1000);
  EXPECT_LT(head, 20000);
  for (int64 f = head; f < 20000; f++)
    ASSERT_EQ(out[f * 2], 0.0f) << f;
  EXPECT_GT(MediaTesting::GetCounters().underruns, 0u);

  const std::vector<float> resumed = playback.Render(1024);
  EXPECT_TRUE(MatchesRamp(resumed, 0, 1024, head));
}

TEST(Mix, StopWithFlushDropsWhatIsQueuedAndWithoutKeepsIt)
{
  OfflinePlayback playback(48000, 2, false);
  BSound* sound = playback.Load(WriteRamp(playback, "ramp.wav", 48000, 2, 2000));
  BSoundPlayer* player = playback.MakePlayer();

  player->StartPlaying(sound, 0);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 1);
  std::vector<float> out = playback.Render(256);
  EXPECT_EQ(out[10], 0.0f) << "nothing sounds before Start()";
  player->Stop(true, false);
  player->Start();
  EXPECT_TRUE(player->IsPlaying());
  out = playback.Render(256);
  EXPECT_TRUE(MatchesRamp(out, 0, 256));

  player->Stop(true, true);
  player->StartPlaying(sound, 0);
  player->Stop(true, true);
  player->Start();
  playback.Render(256);
  out = playback.Render(256);
  for (float sample : out)
    ASSERT_EQ(sample, 0.0f);
}

// Spins until the render thread below has begun count blocks; false after
// ten seconds. A spin, not a sleep: the rounds must stop a sound that is
// still sounding.
bool WaitForBlocksBegun(const std::atomic<int64>& begun, int64 count)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (begun.load() < count) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

// Stop(true) against a thread that renders all the time, as an audio thread
// does: a period begun after Stop() returned holds at most the fade, and the
// next ones nothing. (That the period being mixed during the call is waited
// for cannot be seen from outside without a race of the test's own.)
//
// The thread renders until told to end, into a ring of blocks; it may run at
// most a ring ahead of the oldest block the test still has to look at, so
// those blocks are never overwritten, however the machine schedules the two.
TEST(Mix, BlockingStopLeavesOnlyTheFadeForPeriodsBegunAfterIt)
{
  constexpr int64 kRing = 64;
  constexpr int64 kNothingKept = std::numeric_limits<int64>::max() / 2;
  OfflinePlayback playback(48000, 2, false);
  const std::string path = playback.Dir() / "flat.wav";
  ASSERT_TRUE(TestSounds::Write(path, 48000, 2, std::vector<float>(8000 * 2, 0.5f)));
  BSound* sound = playback.Load(path);
  BSoundPlayer* player = playback.MakePlayer();

  std::vector<float> ring(static_cast<size_t>(kRing * OfflinePlayback::kPeriod * 2));
  const auto block = [&](int64 b) { return &ring[(b % kRing) * OfflinePlayback::kPeriod * 2]; };
  std::atomic<int64> begun{0};
  std::atomic<int64> keptFrom{kNothingKept};
  std::atomic<bool> quit{false};
  std::thread audio([&] {
    for (int64 b = 0; !quit.load();) {
      if (b >= keptFrom.load() + kRing) {
        std::this_thread::yield();
        continue;
      }
      begun.store(b + 1);
      MediaTesting::Render(block(b), OfflinePlayback::kPeriod);
      b++;
    }
  });
  // Ended and joined also when an assertion below returns early.
  struct EndAndJoin {
    std::atomic<bool>& quit;
    std::thread& thread;
    ~EndAndJoin()
    {
      quit.store(true);
      thread.join();
    }
  } const ender{quit, audio};
  for (int round = 0; round < 50; round++) {
    OfflinePlayback::Trigger(player, sound);
    const int64 triggered = begun.load();
    ASSERT_TRUE(WaitForBlocksBegun(begun, triggered + 3)) << "round " << round << ": no rendering";
    // Blocks from here on stay until they are looked at.
    keptFrom.store(begun.load());
    player->Stop(true, true);
    const int64 first = begun.load();
    keptFrom.store(first);
    ASSERT_TRUE(WaitForBlocksBegun(begun, first + 3)) << "round " << round << ": no rendering";
    for (int64 b = first; b < first + 2; b++) {
      const float* frames = block(b);
      const int64 silentFrom = b == first ? kFadeLimit : 0;
      for (int64 f = silentFrom; f < OfflinePlayback::kPeriod; f++)
        ASSERT_EQ(frames[f * 2], 0.0f) << "round " << round << ", block " << b - first;
    }
    keptFrom.store(kNothingKept);
  }
}

TEST(Mix, ReleasedSoundPlaysOnAndItsFileClosesAfterTheLastPlayback)
{
  OfflinePlayback playback(48000, 2, false);
  const std::string path = WriteRamp(playback, "ramp.wav", 48000, 2, kLongFrames);
  const int before = OpenDescriptorsUnder(playback.Dir().Path());
  const entry_ref ref(path.c_str());
  BSound* sound = new BSound(&ref);
  ASSERT_EQ(sound->InitCheck(), B_OK);
  EXPECT_EQ(OpenDescriptorsUnder(playback.Dir().Path()), before + 1);
  BSoundPlayer* player = playback.MakePlayer();
  OfflinePlayback::Trigger(player, sound);
  EXPECT_FALSE(sound->ReleaseRef()) << "the player still holds it";

  const std::vector<float> out = playback.RenderToEnd(2 * kLongFrames);
  ASSERT_GE(out.size(), static_cast<size_t>(kLongFrames * 2));
  EXPECT_TRUE(MatchesRamp(out, 0, kLongFrames));
  MediaTesting::PumpReader();
  EXPECT_EQ(OpenDescriptorsUnder(playback.Dir().Path()), before);
}

TEST(Mix, DeletingASoundingPlayerFadesItOutAndLetsGoOfItsSound)
{
  OfflinePlayback playback(48000, 2, false);
  const std::string path = WriteRamp(playback, "ramp.wav", 48000, 2, kLongFrames);
  const int before = OpenDescriptorsUnder(playback.Dir().Path());
  const entry_ref ref(path.c_str());
  BSound* sound = new BSound(&ref);
  BSoundPlayer* player = playback.MakePlayer();
  OfflinePlayback::Trigger(player, sound);
  sound->ReleaseRef();
  playback.Render(1000);

  // Nothing renders while the player is deleted, so the fade heard after it
  // shows that deleting did not wait for the fade to play out.
  playback.DeletePlayer(player);
  const std::vector<float> out = playback.Render(512);
  for (int64 f = 1; f < kFadeLimit; f++)
    EXPECT_LE(std::abs(out[f * 2]), std::abs(out[(f - 1) * 2]) + 1e-6f) << f;
  for (int64 f = kFadeLimit; f < 512; f++)
    ASSERT_EQ(out[f * 2], 0.0f) << f;
  MediaTesting::PumpReader();
  EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 0);
  EXPECT_EQ(OpenDescriptorsUnder(playback.Dir().Path()), before);
}

TEST(Mix, WithoutOutputEveryCallReturnsAndNothingSounds)
{
  TempDir dir;
  ASSERT_EQ(MediaTesting::UseNoOutput(), B_OK);
  const std::string path = dir / "ramp.wav";
  ASSERT_TRUE(TestSounds::Write(path, 48000, 2, TestSounds::RampFrames(1000, 2)));
  const entry_ref ref(path.c_str());
  BSound* sound = new BSound(&ref);
  EXPECT_EQ(sound->InitCheck(), B_OK);
  {
    BSoundPlayer player(&sound->Format());
    EXPECT_NE(player.InitCheck(), B_OK);
    player.SetVolume(1.0f);
    player.Stop(true, true);
    EXPECT_LT(player.StartPlaying(sound, 0), 0);
    player.Start();
    player.Stop(true, true);
    EXPECT_EQ(MediaTesting::OutputName(), "none");
    float out[512];
    EXPECT_EQ(MediaTesting::Render(out, 256), B_NO_INIT);
  }
  EXPECT_TRUE(sound->ReleaseRef());
}

}  // namespace
