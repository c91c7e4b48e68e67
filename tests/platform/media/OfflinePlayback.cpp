/*
 * Plays sounds through an output without a device, so that a test gets the mix back as interleaved
 * floats. The constructor selects that output, Load and MakePlayer hand out raw pointers that the
 * fixture goes on owning, Trigger starts a sound, and Render pulls the result period by period.
 * Failures are recorded with EXPECT, so a test runs on after one.
 */
#include "OfflinePlayback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

OfflinePlayback::OfflinePlayback(uint32 rate, uint32 channels, bool threadedReader)
  : fRate(rate), fChannels(channels), fThreaded(threadedReader)
{
  EXPECT_EQ(MediaTesting::UseOfflineOutput(rate, channels, threadedReader), B_OK);
}

OfflinePlayback::~OfflinePlayback()
{
  // Players go first, so that none of them is left using a sound when its reference is given back.
  fPlayers.clear();
  for (BSound* sound : fSounds)
    sound->ReleaseRef();
}

BSound* OfflinePlayback::Load(const std::string& path, bool inMemory)
{
  const entry_ref ref(path.c_str());
  BSound* sound = new BSound(&ref, inMemory);
  EXPECT_EQ(sound->InitCheck(), B_OK) << path;
  fSounds.push_back(sound);
  return sound;
}

BSoundPlayer* OfflinePlayback::MakePlayer(uint32 rate, uint32 channels)
{
  media_raw_audio_format format = {};
  format.frame_rate = static_cast<float>(rate);
  format.channel_count = channels;
  format.format = B_AUDIO_FLOAT;
  format.byte_order = B_MEDIA_HOST_ENDIAN;
  // Held by unique_ptr, so a player handed out earlier stays where it is when the vector grows.
  fPlayers.push_back(std::make_unique<BSoundPlayer>(&format));
  fPlayers.back()->SetVolume(1.0f);
  return fPlayers.back().get();
}

void OfflinePlayback::DeletePlayer(BSoundPlayer* player)
{
  // A pointer that is not in the list changes nothing.
  for (auto it = fPlayers.begin(); it != fPlayers.end(); ++it) {
    if (it->get() == player) {
      fPlayers.erase(it);
      return;
    }
  }
}

void OfflinePlayback::Trigger(BSoundPlayer* player, BSound* sound)
{
  player->Stop(true, true);
  player->StartPlaying(sound, 0);
  player->Start();
}

namespace {

constexpr bigtime_t kReaderTimeout = 10000000;

}  // namespace

std::vector<float> OfflinePlayback::Render(int64 frames)
{
  std::vector<float> out(static_cast<size_t>(frames * fChannels));
  // Half a period's duration in whole microseconds: at 48000 Hz, 256 frames give 5333, halved to
  // 2666.
  const auto periodTime = std::chrono::microseconds(kPeriod * 1000000 / fRate / 2);
  auto next = std::chrono::steady_clock::now();
  for (int64 done = 0; done < frames; done += kPeriod) {
    // The last period may be short: 5000 frames are 19 periods of 256 and one of 136.
    const int64 n = std::min(kPeriod, frames - done);
    if (fThreaded) {
      // A period late is not made up for with a burst, as no device asks
      // sooner than its pace; and a reader thread the machine held back is
      // waited for, so that what is checked is what it reads, not how soon.
      next = std::max(next + periodTime, std::chrono::steady_clock::now());
      std::this_thread::sleep_until(next);
      EXPECT_TRUE(MediaTesting::WaitForStreams(n, kReaderTimeout))
          << "the reader thread left a stream short for 10 s";
    } else {
      MediaTesting::PumpReader();
    }
    EXPECT_EQ(MediaTesting::Render(out.data() + done * fChannels, n), B_OK);
  }
  return out;
}

std::vector<float> OfflinePlayback::RenderToEnd(int64 limitFrames)
{
  std::vector<float> all;
  // The limit is checked between whole periods, so the result can pass it: a limit of 1000 can
  // give 1024 frames.
  while (MediaTesting::GetCounters().activePlaybacks > 0 &&
         static_cast<int64>(all.size() / fChannels) < limitFrames) {
    const std::vector<float> period = Render(kPeriod);
    all.insert(all.end(), period.begin(), period.end());
  }
  return all;
}
