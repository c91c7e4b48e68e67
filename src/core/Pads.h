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

// The pad a MIDI note plays, by the General MIDI drum map, so a drum kit or
// pad controller in its default bank hits the matching sound of the default
// drumset; -1 for every other note.
int32_t PadForNote(int32_t note);

// The level a MIDI note-on's velocity plays at: (velocity / 127) squared, so
// 127 plays at a key press's level of 1.0 and soft hits fall off the way
// they sound softer. Velocities outside 0..127 are taken as the nearest end.
float LevelForVelocity(int32_t velocity);

// The pad target says what the next file chosen in the open panel is for:
// this value for a drumset, a pad index for that pad's sound. Each selection
// overwrites it, so the latest one before the choice decides.
inline constexpr int32_t kDrumsetTarget = -1;

inline constexpr bool IsPadTarget(int32_t target)
{
  return target == kDrumsetTarget || IsPadIndex(target);
}
