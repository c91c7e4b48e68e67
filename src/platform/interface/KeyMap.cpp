#include "KeyMap.h"

#include <array>
#include <utility>

namespace {

// X keycode, raw key code. The raw codes number the keys of a standard
// keyboard row by row from Escape (1), then the arrows and the keypad.
constexpr std::pair<uint8, uint8> kKeys[] = {
    {9, 0x01},                                                        // Escape
    {67, 0x02},  {68, 0x03},  {69, 0x04},  {70, 0x05},  {71, 0x06},   // F1-F5
    {72, 0x07},  {73, 0x08},  {74, 0x09},  {75, 0x0a},  {76, 0x0b},   // F6-F10
    {95, 0x0c},  {96, 0x0d},                                          // F11, F12
    {107, 0x0e}, {78, 0x0f},  {127, 0x10},                            // Print, Scroll Lock, Pause
    {49, 0x11},                                                       // `
    {10, 0x12},  {11, 0x13},  {12, 0x14},  {13, 0x15},  {14, 0x16},   // 1-5
    {15, 0x17},  {16, 0x18},  {17, 0x19},  {18, 0x1a},  {19, 0x1b},   // 6-0
    {20, 0x1c},  {21, 0x1d},  {22, 0x1e},                             // - = Backspace
    {118, 0x1f}, {110, 0x20}, {112, 0x21},                            // Insert Home PageUp
    {77, 0x22},  {106, 0x23}, {63, 0x24},  {82, 0x25},                // NumLock, keypad / * -
    {23, 0x26},                                                       // Tab
    {24, 0x27},  {25, 0x28},  {26, 0x29},  {27, 0x2a},  {28, 0x2b},   // Q W E R T
    {29, 0x2c},  {30, 0x2d},  {31, 0x2e},  {32, 0x2f},  {33, 0x30},   // Y U I O P
    {34, 0x31},  {35, 0x32},  {51, 0x33},                             // [ ] backslash
    {119, 0x34}, {115, 0x35}, {117, 0x36},                            // Delete End PageDown
    {79, 0x37},  {80, 0x38},  {81, 0x39},  {86, 0x3a},                // keypad 7 8 9 +
    {66, 0x3b},                                                       // Caps Lock
    {38, 0x3c},  {39, 0x3d},  {40, 0x3e},  {41, 0x3f},  {42, 0x40},   // A S D F G
    {43, 0x41},  {44, 0x42},  {45, 0x43},  {46, 0x44},                // H J K L
    {47, 0x45},  {48, 0x46},  {36, 0x47},                             // ; ' Enter
    {83, 0x48},  {84, 0x49},  {85, 0x4a},                             // keypad 4 5 6
    {50, 0x4b},                                                       // left Shift
    {52, 0x4c},  {53, 0x4d},  {54, 0x4e},  {55, 0x4f},  {56, 0x50},   // Z X C V B
    {57, 0x51},  {58, 0x52},  {59, 0x53},  {60, 0x54},  {61, 0x55},   // N M , . /
    {62, 0x56},                                                       // right Shift
    {111, 0x57},                                                      // Up
    {87, 0x58},  {88, 0x59},  {89, 0x5a},  {104, 0x5b},               // keypad 1 2 3 Enter
    {37, 0x5c},  {64, 0x5d},  {65, 0x5e},  {108, 0x5f}, {105, 0x60},  // Ctrl Alt Space AltGr Ctrl
    {113, 0x61}, {116, 0x62}, {114, 0x63},                            // Left Down Right
    {90, 0x64},  {91, 0x65},                                          // keypad 0 .
    {133, 0x66}, {134, 0x67}, {135, 0x68},                            // left, right logo; Menu
    {94, 0x69},                                                       // the key beside left Shift
};

constexpr std::array<uint8, 256> MakeTable()
{
  std::array<uint8, 256> table{};
  for (const auto& [scanCode, rawKey] : kKeys)
    table[scanCode] = rawKey;
  return table;
}

constexpr std::array<uint8, 256> kTable = MakeTable();

}  // namespace

int32 KeyMap::RawKeyForScanCode(uint32 scanCode)
{
  if (scanCode >= kTable.size())
    return kUnknownKey;
  return kTable[scanCode];
}
