#pragma once

#include <atomic>
#include <limits>
#include <memory>

#include "MediaDefs.h"
#include "RingFifo.h"

class SoundSource;

// What a playback keeps of the object it was started with (a BSound's
// reference), handed back by the reader thread once the playback is over.
struct PlaybackKeeper {
  void* object = nullptr;
  void (*release)(void* object) = nullptr;

  void Release()
  {
    if (release != nullptr)
      release(object);
    object = nullptr;
    release = nullptr;
  }
};

// One playback of a sound: the head straight from the source's memory, the
// rest from a ring that the reader thread fills. Slots are made with the
// mixer and reused.
//
// The state says who may touch the slot:
//   Free     -> Reserved  control side claims it and fills in the plain fields
//   Reserved -> Pending   control side publishes it (release)
//   Pending  -> Playing   audio thread, once the player runs and the start
//                         frame has come
//   Pending  -> Done      control side cancels it before it sounded
//   Playing  -> Stopping  control side asks for the short fade
//   Playing, Stopping -> Done  audio thread, at the end or after the fade
//   Done     -> Free      reader thread, after letting go of the source
//
// A timed stop (stopFrame) may be set by any thread while the voice is
// Pending or Playing, only ever moving it earlier; the audio thread fades the
// voice out from that frame, as it does a Stopping one at once.
enum VoiceState : int {
  kVoiceFree,
  kVoiceReserved,
  kVoicePending,
  kVoicePlaying,
  kVoiceStopping,
  kVoiceDone,
};

struct Voice {
  explicit Voice(int64 ringFrames) : fifo(ringFrames) {}

  std::atomic<int> state{kVoiceFree};

  // Written while Reserved, read-only afterwards. The source keeps the head
  // alive for as long as the playback holds it.
  std::shared_ptr<SoundSource> source;
  PlaybackKeeper keeper;
  const float* head = nullptr;
  int64 headFrames = 0;
  // The output frame to start at; an earlier one starts at once.
  int64 startFrame = 0;
  // The output frame its fade begins at; kNoStop until a timed stop.
  static constexpr int64 kNoStop = std::numeric_limits<int64>::max();
  std::atomic<int64> stopFrame{kNoStop};
  float gain = 1.0f;
  // Atomic because Stop() reads it while scanning slots it does not own.
  std::atomic<int32> player{-1};
  bool streamed = false;

  // Frames the playback has in all; -1 until the reader finds the end.
  std::atomic<int64> length{-1};
  // Frames already sounded; the audio thread writes it.
  std::atomic<int64> position{0};
  // Frames after the head: the reader writes them, the audio thread reads
  // them at position - headFrames.
  RingFifo fifo;
  std::unique_ptr<float[]> ring;

  // Audio thread only: frames left of the fade, or -1 before it.
  int32 fadeLeft = -1;
};

// Per-player state the audio thread reads. The players outlive any mixer: a
// mixer rebuilt for a new rate keeps them.
struct PlayerSlot {
  std::atomic<bool> inUse{false};
  std::atomic<bool> running{false};
  std::atomic<float> volume{1.0f};
};
