// Playbacks started at a time: the output frame a time falls on, and the
// frames and times of the output converted both ways.

#include <gtest/gtest.h>

#include <FrameClock.h>
#include <MediaTesting.h>
#include <MidiInputHook.h>
#include <OS.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "OfflinePlayback.h"
#include "TestSounds.h"

namespace {

int64 NextFrame() { return static_cast<int64>(MediaTesting::GetCounters().renderedFrames); }

// The first frame of out that is not silent, or -1.
int64 FirstSounding(const std::vector<float>& out)
{
  for (size_t s = 0; s < out.size(); s++)
    if (out[s] != 0.0f)
      return static_cast<int64>(s / 2);
  return -1;
}

TEST(FrameClock, AFrameTurnedIntoATimeAndBackIsTheSameFrame)
{
  const uint32 rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
  const int64 anchors[] = {0, 123456789};
  for (const uint32 rate : rates) {
    for (const int64 anchor : anchors) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, anchored at frame " << anchor);
      FrameClock clock(rate);
      clock.Anchor(anchor, 5000000007);
      int64 wrong = 0;
      for (int64 f = anchor - 50000; f < anchor + 50000; f++)
        wrong += clock.FrameOf(clock.TimeOf(f)) != f;
      const int64 far = anchor + int64{rate} * 3600 * 24 * 30;
      wrong += clock.FrameOf(clock.TimeOf(far)) != far;
      EXPECT_EQ(wrong, 0);
      // A time between two frames' times belongs to the earlier frame.
      EXPECT_EQ(clock.FrameOf(clock.TimeOf(anchor + 7) - 1), anchor + 6);
    }
  }
}

TEST(FrameClock, FollowsTheOutputOnlyWhenItDriftsAway)
{
  FrameClock clock(48000);
  EXPECT_FALSE(clock.Anchored());
  EXPECT_EQ(clock.FrameOf(123), 0);
  clock.Follow(0, 1000000);
  const bigtime_t at480 = clock.TimeOf(480);
  EXPECT_EQ(at480, 1010000);
  // Callbacks a little late or early leave the mapping as it was.
  clock.Follow(4800, 1100000 + 1500);
  clock.Follow(9600, 1200000 - 1500);
  EXPECT_EQ(clock.TimeOf(480), at480);
  // Far off: the output has drifted, and the mapping moves to it.
  clock.Follow(14400, 1300000 + 50000);
  EXPECT_EQ(clock.TimeOf(14400), 1350000);
}

struct Scheduled {
  const char* name;
  int64 offset;  // from the next frame to render
  int64 expected;
  bool late;  // its frame gone before it was queued
};

TEST(Schedule, APlaybackStartsAtTheFrameItsTimeFallsOn)
{
  OfflinePlayback playback(48000, 2, false);
  const std::string path = playback.Dir() / "ramp.wav";
  ASSERT_TRUE(TestSounds::Write(path, 48000, 2, TestSounds::RampFrames(3000, 2)));
  BSound* sound = playback.Load(path);
  BSoundPlayer* player = playback.MakePlayer();
  player->Start();
  const Scheduled cases[] = {
      {"on the next frame", 0, 0, false},
      {"inside the first period", 100, 100, false},
      {"on a period's first frame", OfflinePlayback::kPeriod, OfflinePlayback::kPeriod, false},
      {"several periods on", 1000, 1000, false},
      {"on the frame just gone", -1, 0, true},
      {"in the past", -5000, 0, true},
  };
  for (const Scheduled& c : cases) {
    SCOPED_TRACE(c.name);
    const int64 next = NextFrame();
    const bigtime_t at = MediaMidi::TimeOfFrame(next + c.offset);
    EXPECT_EQ(MediaMidi::FrameOfTime(at), next + c.offset);
    const uint64 lateBefore = MediaTesting::GetCounters().lateStarts;
    ASSERT_GT(player->StartPlaying(sound, at, 1.0f), 0);
    EXPECT_EQ(MediaTesting::GetCounters().lateStarts - lateBefore, c.late ? 1u : 0u);
    const std::vector<float> out = playback.Render(5000);
    ASSERT_EQ(FirstSounding(out), c.expected);
    for (int64 f = 0; f < 3000; f++)
      ASSERT_EQ(out[(c.expected + f) * 2], TestSounds::Ramp(f, 0)) << f;
    playback.Render(1024);
  }
}

TEST(Schedule, APlaybacksVolumeScalesItExactly)
{
  OfflinePlayback playback(48000, 2, false);
  const std::string path = playback.Dir() / "ramp.wav";
  ASSERT_TRUE(TestSounds::Write(path, 48000, 2, TestSounds::RampFrames(2000, 2)));
  BSound* sound = playback.Load(path);
  BSoundPlayer* player = playback.MakePlayer();
  player->SetVolume(0.5f);
  player->Start();
  const float volumes[] = {1.0f, 0.25f, 0.0f};
  for (const float volume : volumes) {
    SCOPED_TRACE(volume);
    ASSERT_GT(player->StartPlaying(sound, 0, volume), 0);
    const std::vector<float> out = playback.Render(2048);
    for (int64 f = 0; f < 2000; f++)
      for (uint32 c = 0; c < 2; c++)
        ASSERT_EQ(out[f * 2 + c], TestSounds::Ramp(f, c) * 0.5f * volume) << f;
  }
}

TEST(Schedule, ATimeOfTheClockPlaysWhenTheOutputGetsThere)
{
  // Offline, frames and times are tied when the output opens: a time a
  // tenth of a second after that is frame 4800.
  OfflinePlayback playback(48000, 2, false);
  const std::string path = playback.Dir() / "ramp.wav";
  ASSERT_TRUE(TestSounds::Write(path, 48000, 2, TestSounds::RampFrames(500, 2)));
  BSound* sound = playback.Load(path);
  BSoundPlayer* player = playback.MakePlayer();
  player->Start();
  const bigtime_t opened = MediaMidi::TimeOfFrame(0);
  EXPECT_LE(opened, system_time());
  ASSERT_GT(player->StartPlaying(sound, opened + 100000), 0);
  EXPECT_EQ(FirstSounding(playback.Render(9600)), 4800);
}

}  // namespace
