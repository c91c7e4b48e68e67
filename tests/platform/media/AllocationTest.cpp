// The audio thread must never allocate, and neither may a pad trigger. This
// executable replaces the global operator new to count allocations made on
// the counting thread while it triggers pads and renders.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "OfflinePlayback.h"
#include "TestSounds.h"

namespace {

thread_local bool tCounting = false;
std::atomic<int> gAllocations{0};

void* Allocate(std::size_t size) {
  if (tCounting)
    gAllocations.fetch_add(1);
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr)
    throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

TEST(RealTime, TriggeringAndRenderingAllocateNothing) {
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
  tCounting = true;
  delete new int(1);
  tCounting = false;
  ASSERT_EQ(gAllocations.exchange(0), 1);

  std::vector<float> out(OfflinePlayback::kPeriod * 2);
  for (int period = 0; period < 400; period++) {
    // The reader may allocate; it runs on its own thread in the program.
    MediaTesting::PumpReader();
    tCounting = true;
    if (period % 8 == 0) {
      const int pad = (period / 8) % 10;
      OfflinePlayback::Trigger(players[pad], sounds[pad]);
    }
    MediaTesting::Render(out.data(), OfflinePlayback::kPeriod);
    tCounting = false;
  }
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_GT(MediaTesting::GetCounters().activePlaybacks, 5) << "pads were sounding";
  EXPECT_EQ(MediaTesting::GetCounters().underruns, 0u);
}

}  // namespace
