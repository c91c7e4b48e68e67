#pragma once

#include <atomic>
#include <memory>

#include <EntryRef.h>

#include "MediaDefs.h"

class SoundSource;

// A sound read from a file. Its data stays in the file: only the first
// fraction of a second is kept in memory, already converted for the output,
// so a trigger sounds at once and the rest is streamed while it plays.
//
// A sound is reference counted and starts with one reference, its creator's.
// Give it up with ReleaseRef(), never with delete; a player that plays the
// sound holds a reference of its own until that playback has ended, so a
// sound released while it still sounds goes, file and all, after its last
// playback. A sound whose InitCheck() failed is released the same way.
// Playbacks themselves read the sound's source, which they share with it.
class BSound {
public:
  // With loadIntoMemory the whole sound is decoded into memory instead.
  BSound(const entry_ref* ref, bool loadIntoMemory = false);
  BSound(const BSound&) = delete;
  BSound& operator=(const BSound&) = delete;

  // B_OK when the file opened as sound; otherwise the sound cannot play.
  status_t InitCheck();
  // The file as decoded: its rate and channel count, float samples in host
  // byte order.
  const media_raw_audio_format& Format() const;

  // Both are safe from any thread. ReleaseRef() gives true when it let go of
  // the last reference and the sound is gone.
  BSound* AcquireRef();
  bool ReleaseRef();

private:
  ~BSound();

  friend class BSoundPlayer;
  const std::shared_ptr<SoundSource>& Source() const { return fSource; }

  std::shared_ptr<SoundSource> fSource;
  media_raw_audio_format fFormat = {};
  status_t fStatus = B_NO_INIT;
  std::atomic<int32> fReferences{1};
};
