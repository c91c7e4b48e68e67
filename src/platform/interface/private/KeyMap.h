#pragma once

#include <SupportDefs.h>

// Translates the hardware code of a key (an X keycode, the Linux input code
// plus 8) into the platform's raw key code. Neither NumLock nor Shift take
// part, so the keypad's digit keys always give the same codes.
class KeyMap {
public:
  // A raw code that names no key, for keys the table does not know.
  static constexpr int32 kUnknownKey = 0;

  static int32 RawKeyForScanCode(uint32 scanCode);
};
