// The audio thread must never allocate, and neither may a pad trigger. This
// executable counts the allocations made on the counting thread while it
// triggers pads and renders.

#include <gtest/gtest.h>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "AllocationCounter.h"
#include "OfflinePlayback.h"
#include "TestSounds.h"

namespace {

TEST(RealTime, TriggeringAndRenderingAllocateNothing)
{
  OfflinePlayback playback(48000, 2, false);
  const uint32 rates[] = {48000, 44100};
  std::vector<BSound*> sounds;
  std::vector<BSoundPlayer*> players;
  for (int pad = 0; pad < 10; pad++) {
    const std::string path = playback.Dir() / ("pad" + std::to_string(pad) + ".wav");
    ASSERT_TRUE(TestSounds::Write(path, rates[pad % 2], 2, TestSounds::RampFrames(30000, 2)));
    sounds.push_back(playback.Load(path));
    players.push_back(playback.MakePlayer());
  }
  // The counter works: an allocation while counting is seen.
  AllocationCounter::Start();
  delete new int(1);
  ASSERT_EQ(AllocationCounter::Stop(), 1);

  std::vector<float> out(OfflinePlayback::kPeriod * 2);
  int64_t allocations = 0;
  for (int period = 0; period < 400; period++) {
    // The reader may allocate; it runs on its own thread in the program.
    MediaTesting::PumpReader();
    AllocationCounter::Start();
    if (period % 8 == 0) {
      const int pad = (period / 8) % 10;
      OfflinePlayback::Trigger(players[pad], sounds[pad]);
    }
    MediaTesting::Render(out.data(), OfflinePlayback::kPeriod);
    allocations += AllocationCounter::Stop();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(MediaTesting::GetCounters().activePlaybacks, 5) << "pads were sounding";
  EXPECT_EQ(MediaTesting::GetCounters().underruns, 0u);
}

}  // namespace
