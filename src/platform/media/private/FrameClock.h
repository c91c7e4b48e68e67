#pragma once

#include <atomic>

#include "MediaDefs.h"

// The output's frames against the platform's clock (system_time()), both
// ways, at the output's nominal rate from one anchor. Frames are coarser
// than microseconds, so a frame turned into a time and back is the same
// frame, always: TimeOf() rounds up and FrameOf() down.
//
// The anchor is set by the audio thread (one writer) and moves only when the
// clock and the output have drifted more than a few milliseconds apart, so
// conversions made between two moves agree exactly; any thread may convert.
class FrameClock {
public:
  explicit FrameClock(uint32 rate) : fRate(rate) {}

  // Audio thread: the period starting at frame begins now.
  void Follow(int64 frame, bigtime_t now);
  // Sets the anchor outright (an output pulled by its caller, which has no real time).
  void Anchor(int64 frame, bigtime_t time);
  bool Anchored() const { return fSequence.load(std::memory_order_acquire) != 0; }

  // The time frame falls on, rounded up to the microsecond; 0 when not
  // anchored.
  bigtime_t TimeOf(int64 frame) const;
  // The frame a time falls in; 0 when not anchored.
  int64 FrameOf(bigtime_t time) const;

private:
  bool Read(int64* frame, bigtime_t* time) const;

  const uint32 fRate;
  // Odd while the anchor is being written; 0 before the first one.
  std::atomic<uint64> fSequence{0};
  std::atomic<int64> fFrame{0};
  std::atomic<int64> fTime{0};
};
