#pragma once

#include <algorithm>
#include <atomic>

#include "MediaDefs.h"

// The positions of a ring of frames with one writer and one reader; the
// storage is the owner's. Positions count frames from the start of the
// stream and only grow, so "how much is there" never depends on where in the
// storage the ring wraps.
//
// The writer (the reader thread, filling a voice) calls PrepareToWrite(),
// copies into the two blocks it gives, then FinishedWrite(): the frames become
// visible to the reader (the audio thread) with release ordering. The reader
// passes its own position in, so the ring keeps no reader state of its own
// and a voice's playing position stays the one place it is counted.
class RingFifo {
public:
  struct Blocks {
    int64 start1 = 0;
    int64 size1 = 0;
    int64 start2 = 0;
    int64 size2 = 0;
  };

  explicit RingFifo(int64 capacity) : fCapacity(capacity) {}

  int64 Capacity() const { return fCapacity; }
  void Reset() { fWritten.store(0, std::memory_order_relaxed); }

  // Writer: where up to wanted frames go, given that the reader has taken
  // read frames so far.
  Blocks PrepareToWrite(int64 wanted, int64 read) const
  {
    const int64 written = fWritten.load(std::memory_order_relaxed);
    const int64 count = std::min(wanted, fCapacity - (written - read));
    Blocks blocks;
    if (count <= 0)
      return blocks;
    blocks.start1 = written % fCapacity;
    blocks.size1 = std::min(count, fCapacity - blocks.start1);
    blocks.size2 = count - blocks.size1;
    return blocks;
  }
  void FinishedWrite(int64 frames)
  {
    fWritten.store(fWritten.load(std::memory_order_relaxed) + frames, std::memory_order_release);
  }
  int64 Written() const { return fWritten.load(std::memory_order_acquire); }

  // Reader: where frame index of the stream sits in the storage, once
  // index < Written().
  int64 SlotOf(int64 index) const { return index % fCapacity; }

private:
  const int64 fCapacity;
  std::atomic<int64> fWritten{0};
};
