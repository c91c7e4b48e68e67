#pragma once

#include <atomic>
#include <memory>

#include "MediaDefs.h"

class BSound;

// One playback of a sound: the head straight from the sound's memory, the rest
// from a ring that the reader thread fills. Slots are made once, when the
// output opens, and reused.
//
// The state says who may touch the slot:
//   Free     -> Reserved  control side claims it and fills in the plain fields
//   Reserved -> Pending   control side publishes it (release)
//   Pending  -> Playing   audio thread, once the player runs
//   Pending  -> Done      control side cancels it before it sounded
//   Playing  -> Stopping  control side asks for the short fade
//   Playing, Stopping -> Done  audio thread, at the end or after the fade
//   Done     -> Free      reader thread, after dropping the sound's reference
enum VoiceState : int {
  kVoiceFree,
  kVoiceReserved,
  kVoicePending,
  kVoicePlaying,
  kVoiceStopping,
  kVoiceDone,
};

struct Voice {
  std::atomic<int> state{kVoiceFree};

  // Written while Reserved, read-only afterwards.
  BSound* sound = nullptr;
  const float* head = nullptr;
  int64 headFrames = 0;
  // Atomic because Stop() reads it while scanning slots it does not own.
  std::atomic<int32> player{-1};
  bool streamed = false;

  // Frames the playback has in all; -1 until the reader finds the end.
  std::atomic<int64> length{-1};
  // Frames already sounded; the audio thread writes it.
  std::atomic<int64> position{0};
  // Frames after the head that the reader has put in the ring.
  std::atomic<int64> written{0};

  std::unique_ptr<float[]> ring;
  int64 ringFrames = 0;

  // Audio thread only: frames left of the fade, or -1 before it.
  int32 fadeLeft = -1;
};

// Per-player state the audio thread reads.
struct PlayerSlot {
  std::atomic<bool> inUse{false};
  std::atomic<bool> running{false};
  std::atomic<float> volume{1.0f};
};
