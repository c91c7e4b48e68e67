#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include <RingFifo.h>

#include "MidiEvent.h"

// A bounded queue of MIDI events from one producer thread (the ALSA port's)
// to one consumer thread (the audio thread), without locks or allocation.
//
// The positions are a RingFifo's, as a voice's ring of frames has them: the
// producer writes a slot the ring gives it and publishes it with release;
// the consumer reads slots below the written count, then publishes its own
// position (fRead) with release, which frees the slot for the producer. A
// slot between fRead and the written count belongs to the consumer, every
// other slot to the producer.
class MidiEventQueue {
public:
  static constexpr size_t kCapacity = 1024;

  // Producer only. False when the queue is full: the event is dropped and
  // counted, never waited for.
  bool Push(const MidiEvent& event);
  // Consumer only. False when empty.
  bool Pop(MidiEvent* event);
  // Events dropped because the queue was full; any thread.
  size_t Dropped() const { return fDropped.load(std::memory_order_relaxed); }

private:
  std::array<MidiEvent, kCapacity> fSlots{};
  RingFifo fPositions{static_cast<int64>(kCapacity)};
  alignas(64) std::atomic<int64> fRead{0};
  std::atomic<size_t> fDropped{0};
};
