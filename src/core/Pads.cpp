#include "Pads.h"

#include <array>
#include <cstddef>

namespace {

// Raw key codes of keypad 0 to 9, indexed by pad.
constexpr std::array<int32_t, kPadCount> kPadKeys = {100, 88, 89, 90, 72, 73, 74, 55, 56, 57};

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
