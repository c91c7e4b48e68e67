#include "Pads.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// Raw key codes of keypad 0 to 9, indexed by pad.
constexpr std::array<int32_t, kPadCount> kPadKeys = {100, 88, 89, 90, 72, 73, 74, 55, 56, 57};

struct NotePad {
  int32_t note;
  int32_t pad;
};

// The General MIDI percussion notes of each pad's sound in the default kit.
constexpr NotePad kNotePads[] = {
    {35, 0}, {36, 0},  // bass drums
    {38, 1}, {40, 1},  // snares
    {37, 2},           // side stick
    {39, 3},           // hand clap
    {41, 4}, {43, 4},  // low floor tom, high floor tom
    {45, 5}, {47, 5},  // low tom, low-mid tom
    {48, 6}, {50, 6},  // hi-mid tom, high tom
    {42, 7}, {44, 7},  // closed hi-hat, pedal hi-hat
    {46, 8},           // open hi-hat
    {49, 9}, {57, 9},  // crash cymbals
};

constexpr int32_t kMaxVelocity = 127;

}  // namespace

int32_t KeyForPad(int32_t pad)
{
  return IsPadIndex(pad) ? kPadKeys[static_cast<std::size_t>(pad)] : -1;
}

int32_t PadForKey(int32_t key)
{
  for (int32_t pad = 0; pad < kPadCount; ++pad) {
    if (kPadKeys[static_cast<std::size_t>(pad)] == key)
      return pad;
  }
  return -1;
}

int32_t PadForNote(int32_t note)
{
  for (const NotePad& entry : kNotePads) {
    if (entry.note == note)
      return entry.pad;
  }
  return -1;
}

float LevelForVelocity(int32_t velocity)
{
  const int32_t clamped = std::clamp(velocity, int32_t{0}, kMaxVelocity);
  const float share = static_cast<float>(clamped) / static_cast<float>(kMaxVelocity);
  return share * share;
}
