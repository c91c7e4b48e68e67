#include "FrameClock.h"

namespace {

constexpr int64 kMicroseconds = 1000000;
// Scheduling jitter of an audio callback on a busy machine stays well below
// this; drift beyond it moves the anchor.
constexpr int64 kSlack = 4000;

// Floor and ceiling of a / b for b > 0 and any sign of a.
__int128 FloorDiv(__int128 a, __int128 b)
{
  __int128 q = a / b;
  if (a % b != 0 && a < 0)
    q--;
  return q;
}

__int128 CeilDiv(__int128 a, __int128 b)
{
  __int128 q = a / b;
  if (a % b != 0 && a > 0)
    q++;
  return q;
}

}  // namespace

void FrameClock::Follow(int64 frame, bigtime_t now)
{
  if (Anchored()) {
    const int64 drift = now - TimeOf(frame);
    if (drift < kSlack && drift > -kSlack)
      return;
  }
  Anchor(frame, now);
}

void FrameClock::Anchor(int64 frame, bigtime_t time)
{
  // A sequence lock: readers retry while the count is odd or has moved.
  uint64 sequence = fSequence.load(std::memory_order_relaxed);
  fSequence.store(sequence | 1, std::memory_order_seq_cst);
  fFrame.store(frame, std::memory_order_seq_cst);
  fTime.store(time, std::memory_order_seq_cst);
  fSequence.store((sequence | 1) + 1, std::memory_order_seq_cst);
}

bool FrameClock::Read(int64* frame, bigtime_t* time) const
{
  for (;;) {
    const uint64 before = fSequence.load(std::memory_order_seq_cst);
    if (before == 0)
      return false;
    if (before % 2 != 0)
      continue;
    *frame = fFrame.load(std::memory_order_seq_cst);
    *time = fTime.load(std::memory_order_seq_cst);
    if (fSequence.load(std::memory_order_seq_cst) == before)
      return true;
  }
}

bigtime_t FrameClock::TimeOf(int64 frame) const
{
  int64 anchorFrame = 0;
  bigtime_t anchorTime = 0;
  if (!Read(&anchorFrame, &anchorTime))
    return 0;
  return anchorTime + static_cast<bigtime_t>(CeilDiv(
                          static_cast<__int128>(frame - anchorFrame) * kMicroseconds, fRate));
}

int64 FrameClock::FrameOf(bigtime_t time) const
{
  int64 anchorFrame = 0;
  bigtime_t anchorTime = 0;
  if (!Read(&anchorFrame, &anchorTime))
    return 0;
  return anchorFrame + static_cast<int64>(FloorDiv(static_cast<__int128>(time - anchorTime) * fRate,
                                                   kMicroseconds));
}
