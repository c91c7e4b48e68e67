#include "MidiEventQueue.h"

bool MidiEventQueue::Push(const MidiEvent& event)
{
  const size_t write = fWrite.load(std::memory_order_relaxed);
  if (write - fRead.load(std::memory_order_acquire) == kCapacity) {
    fDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  fSlots[write % kCapacity] = event;
  fWrite.store(write + 1, std::memory_order_release);
  return true;
}

bool MidiEventQueue::Pop(MidiEvent* event)
{
  const size_t read = fRead.load(std::memory_order_relaxed);
  if (read == fWrite.load(std::memory_order_acquire))
    return false;
  *event = fSlots[read % kCapacity];
  fRead.store(read + 1, std::memory_order_release);
  return true;
}
