/*
 * Holds at most one waiting playback per slot, each slot under its own lock. Defer fills a slot,
 * replacing what waited there, Drop empties it, and TakeLatest hands on the newest and drops the
 * rest. A keeper given to Defer is later released here or passed on with the playback.
 */
#include "DeferredPlaybacks.h"

#include "SoundSource.h"

DeferredPlaybacks::DeferredPlaybacks(int32 slots) : fCount(slots), fSlots(new Slot[slots]) {}

bool DeferredPlaybacks::Defer(int32 slot, const std::shared_ptr<SoundSource>& source,
                              PlaybackKeeper keeper, float volume, bigtime_t now)
{
  Slot& deferred = fSlots[slot];
  std::unique_lock<std::mutex> lock(deferred.lock, std::try_to_lock);
  // A held lock fails the call at once instead of waiting; the keeper is released even then, so
  // the caller must not release it again.
  if (!lock.owns_lock()) {
    keeper.Release();
    return false;
  }
  PlaybackKeeper replaced = deferred.keeper;
  deferred.waiting = true;
  deferred.source = source;
  deferred.keeper = keeper;
  deferred.volume = volume;
  deferred.when = now;
  lock.unlock();
  replaced.Release();
  return true;
}

void DeferredPlaybacks::Drop(int32 slot)
{
  Slot& deferred = fSlots[slot];
  // Every trigger's Stop() comes here: mostly there is nothing to drop.
  if (!deferred.waiting.load())
    return;
  std::unique_lock<std::mutex> lock(deferred.lock);
  // The first look was made without the lock, so another thread may have emptied the slot since.
  if (!deferred.waiting)
    return;
  PlaybackKeeper keeper = deferred.keeper;
  std::shared_ptr<SoundSource> source = std::move(deferred.source);
  deferred.keeper = {};
  deferred.waiting = false;
  lock.unlock();
  keeper.Release();
}

// Several would all burst out at once, and old ones would only sound late.
std::optional<DeferredPlaybacks::Playback> DeferredPlaybacks::TakeLatest(
    bigtime_t now, bigtime_t maxAge, const std::function<bool(const SoundSource&)>& ready)
{
  int32 latest = -1;
  bigtime_t latestTime = 0;
  for (int32 slot = 0; slot < fCount; slot++) {
    Slot& deferred = fSlots[slot];
    const std::lock_guard<std::mutex> lock(deferred.lock);
    // With maxAge 1000000, one deferred at 4000000 still counts at 5000000; on equal times the
    // lower slot wins.
    if (deferred.waiting && now - deferred.when <= maxAge &&
        (latest < 0 || deferred.when > latestTime)) {
      latest = slot;
      latestTime = deferred.when;
    }
  }
  for (int32 slot = 0; slot < fCount; slot++)
    if (slot != latest)
      Drop(slot);
  if (latest < 0)
    return std::nullopt;
  Slot& deferred = fSlots[latest];
  const std::lock_guard<std::mutex> lock(deferred.lock);
  // The slot was unlocked since the search, so it may be empty now. A playback that is not ready
  // stays for a later call.
  if (!deferred.waiting || !ready(*deferred.source))
    return std::nullopt;
  Playback playback;
  playback.slot = latest;
  playback.source = std::move(deferred.source);
  playback.keeper = deferred.keeper;
  playback.volume = deferred.volume;
  // Cleared so that the next Defer here does not release the keeper just handed on.
  deferred.keeper = {};
  deferred.waiting = false;
  return playback;
}
