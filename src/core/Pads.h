#pragma once

#include <cstdint>

// Pads are numbered 0 to 9, one per digit of the numeric keypad.
inline constexpr int32_t kPadCount = 10;

inline constexpr bool IsPadIndex(int32_t pad) { return pad >= 0 && pad < kPadCount; }

// The raw key code of each pad's key on the numeric keypad.
int32_t KeyForPad(int32_t pad);

// The pad of a raw key code of the numeric keypad's digit keys, or -1 for any
// other code. Only the code counts: modifiers and repeats never change it.
int32_t PadForKey(int32_t key);

// The pad target says what the next file chosen in the open panel is for:
// this value for a drumset, a pad index for that pad's sound. Each selection
// overwrites it, so the latest one before the choice decides.
inline constexpr int32_t kDrumsetTarget = -1;

inline constexpr bool IsPadTarget(int32_t target)
{
  return target == kDrumsetTarget || IsPadIndex(target);
}
