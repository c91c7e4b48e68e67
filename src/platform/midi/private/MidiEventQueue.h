#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "MidiEvent.h"

// A bounded queue of MIDI events from one producer thread (the ALSA port's)
// to one consumer thread (the audio thread), without locks or allocation.
//
// fWrite is written by the producer only, fRead by the consumer only; each
// reads the other's with acquire. A slot between fRead and fWrite belongs to
// the consumer, every other slot to the producer. Both counters run freely
// and are taken modulo the capacity, so full (fWrite - fRead == capacity)
// and empty (equal) are told apart.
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
  static_assert((kCapacity & (kCapacity - 1)) == 0, "the capacity must be a power of two");

  std::array<MidiEvent, kCapacity> fSlots{};
  alignas(64) std::atomic<size_t> fWrite{0};
  alignas(64) std::atomic<size_t> fRead{0};
  std::atomic<size_t> fDropped{0};
};
