#pragma once

#include <cstdint>

#include "Pads.h"

// Command codes of the program's messages, written as characters with the
// first one in the highest byte. The pad buttons' codes have three characters.
enum : uint32_t {
  PAD_BUTTON_0 = 'B0C',
  PAD_BUTTON_1 = 'B1C',
  PAD_BUTTON_2 = 'B2C',
  PAD_BUTTON_3 = 'B3C',
  PAD_BUTTON_4 = 'B4C',
  PAD_BUTTON_5 = 'B5C',
  PAD_BUTTON_6 = 'B6C',
  PAD_BUTTON_7 = 'B7C',
  PAD_BUTTON_8 = 'B8C',
  PAD_BUTTON_9 = 'B9C',
  MENU_LOAD_SET = 'LOME',
  MENU_SAVE_SET = 'SAME',
  MENU_ABOUT = 'ABOU',
  OPEN_PANEL_RESULT = 'OPFP',
  SAVE_PANEL_RESULT = 'SAVE',
  // A drumset file named at start-up; its "path" field is loaded as the
  // "Load" item's choice would be.
  LOAD_SET_FILE = 'LOSF',
};

// The command of a pad's button: 'B', the pad's digit, 'C'.
inline constexpr uint32_t PadButtonCommand(int32_t pad)
{
  return PAD_BUTTON_0 + 0x100 * static_cast<uint32_t>(pad);
}

// The pad whose button sends this command, or -1.
inline constexpr int32_t PadForCommand(uint32_t command)
{
  for (int32_t pad = 0; pad < kPadCount; ++pad) {
    if (PadButtonCommand(pad) == command)
      return pad;
  }
  return -1;
}
