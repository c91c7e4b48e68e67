#include "SoundRegistry.h"

#include <algorithm>

#include "SoundSource.h"

namespace {

// Each sound keeps about 170 ms of its start in memory (8192 frames at
// 48 kHz): a trigger sounds from it at once, and the reader has that long to
// begin streaming the rest. Sized in time, so that a fast rate leaves the
// reader as much room as a slow one.
constexpr int64 kHeadFramesAt48k = 8192;

bool Gone(const std::weak_ptr<SoundSource>& source) { return source.expired(); }

}  // namespace

int64 SoundRegistry::HeadFrames(uint32 rate) { return kHeadFramesAt48k * rate / 48000; }

bool SoundRegistry::Add(const std::shared_ptr<SoundSource>& source, bool convertNow)
{
  uint32 rate = 0;
  uint32 channels = 0;
  {
    const std::lock_guard<std::mutex> lock(fLock);
    rate = fRate;
    channels = fChannels;
  }
  if (rate != 0 && convertNow)
    source->PrepareHead(rate, channels, HeadFrames(rate));
  const std::lock_guard<std::mutex> lock(fLock);
  // Sounds that are gone leave their entries; a drumset load would
  // otherwise add ten for good.
  std::erase_if(fSounds, Gone);
  fSounds.push_back(source);
  return !source->HasHeadFor(fRate, fChannels);
}

void SoundRegistry::SetHeadFormat(uint32 rate, uint32 channels)
{
  const std::lock_guard<std::mutex> lock(fLock);
  fRate = rate;
  fChannels = channels;
}

bool SoundRegistry::PrepareHeads()
{
  std::vector<std::shared_ptr<SoundSource>> sources;
  uint32 rate = 0;
  uint32 channels = 0;
  {
    const std::lock_guard<std::mutex> lock(fLock);
    rate = fRate;
    channels = fChannels;
    std::erase_if(fSounds, Gone);
    for (const auto& weak : fSounds)
      if (auto source = weak.lock())
        sources.push_back(std::move(source));
  }
  if (rate == 0)
    return false;
  // Decoded with no lock held: a sound added or let go of meanwhile waits
  // for nothing.
  for (const auto& source : sources)
    if (!source->HasHeadFor(rate, channels))
      source->PrepareHead(rate, channels, HeadFrames(rate));
  return true;
}
