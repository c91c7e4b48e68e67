#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "MediaDefs.h"
#include "Voice.h"

class SoundSource;

// The playbacks players asked for before they could be queued (no output
// ready yet, or the sound's head not converted for it), at most one a
// player. Control side only; nothing here waits on the audio thread.
class DeferredPlaybacks {
public:
  struct Playback {
    int32 slot = -1;
    std::shared_ptr<SoundSource> source;
    PlaybackKeeper keeper;
    float volume = 1.0f;
  };

  explicit DeferredPlaybacks(int32 slots);
  DeferredPlaybacks(const DeferredPlaybacks&) = delete;
  DeferredPlaybacks& operator=(const DeferredPlaybacks&) = delete;

  // Keeps the playback aside for the player in place of one it had, taking
  // over keeper. Never waits: with the player's slot busy it releases keeper
  // and gives false.
  bool Defer(int32 slot, const std::shared_ptr<SoundSource>& source, PlaybackKeeper keeper,
             float volume, bigtime_t now);
  // Lets go of the player's playback kept aside, if any.
  void Drop(int32 slot);
  // Drops all but the latest playback asked for within maxAge of now, and
  // hands that one over if ready says its source can be queued; otherwise
  // it stays aside.
  std::optional<Playback> TakeLatest(bigtime_t now, bigtime_t maxAge,
                                     const std::function<bool(const SoundSource&)>& ready);

private:
  struct Slot {
    std::mutex lock;
    // Written under the lock; read without it to skip an empty slot.
    std::atomic<bool> waiting{false};
    std::shared_ptr<SoundSource> source;
    PlaybackKeeper keeper;
    float volume = 1.0f;
    bigtime_t when = 0;
  };

  const int32 fCount;
  std::unique_ptr<Slot[]> fSlots;
};
