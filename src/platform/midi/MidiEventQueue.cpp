/*
 * Passes events from one pushing thread to one popping thread without locks, dropping and counting
 * new events when full.
 */
#include "MidiEventQueue.h"

bool MidiEventQueue::Push(const MidiEvent& event)
{
  const RingFifo::Blocks blocks =
      fPositions.PrepareToWrite(1, fRead.load(std::memory_order_acquire));
  if (blocks.size1 == 0) {
    fDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  fSlots[static_cast<size_t>(blocks.start1)] = event;
  fPositions.FinishedWrite(1);
  return true;
}

bool MidiEventQueue::Pop(MidiEvent* event)
{
  const int64 read = fRead.load(std::memory_order_relaxed);
  if (read >= fPositions.Written())
    return false;
  *event = fSlots[static_cast<size_t>(fPositions.SlotOf(read))];
  // Stored after the copy, because Push may reuse the slot once it sees the new position.
  fRead.store(read + 1, std::memory_order_release);
  return true;
}
