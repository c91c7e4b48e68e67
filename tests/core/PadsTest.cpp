/*
 * Pins down the lookups that turn key codes, button commands and notes into pad indexes, and
 * velocities into levels. Valid codes are listed in small tables, and loops over a wider range
 * check that a code outside the table gives -1. Where a lookup has a counterpart in the other
 * direction, both are checked against each other.
 */
#include <gtest/gtest.h>

#include <map>

#include "Pads.h"

TEST(PadForKey, MapsEveryCodeFromMinusOneTo255)
{
  const std::map<int32_t, int32_t> keypad = {
      {100, 0}, {88, 1}, {89, 2}, {90, 3}, {72, 4}, {73, 5}, {74, 6}, {55, 7}, {56, 8}, {57, 9},
  };
  // The range runs one past each end of a byte, so codes with no entry in the map are checked as
  // well as the ten that have one.
  for (int32_t code = -1; code <= 255; ++code) {
    const auto found = keypad.find(code);
    EXPECT_EQ(PadForKey(code), found == keypad.end() ? -1 : found->second) << "code " << code;
  }
}

TEST(PadForKey, FarCodesNameNoPad)
{
  // 0x10064 is 65536 + 100, so a lookup that cut the code to 16 bits would take it for key 100 and
  // answer pad 0.
  for (const int32_t code : {INT32_MIN, -100, 256, 0x10064, INT32_MAX})
    EXPECT_EQ(PadForKey(code), -1) << "code " << code;
}

TEST(PadForKey, IsTheInverseOfKeyForPad)
{
  for (int32_t pad = 0; pad < kPadCount; ++pad)
    EXPECT_EQ(PadForKey(KeyForPad(pad)), pad);
  EXPECT_EQ(KeyForPad(-1), -1);
  EXPECT_EQ(KeyForPad(kPadCount), -1);
}

TEST(PadTarget, AcceptsTheDrumsetAndEveryPadOnly)
{
  EXPECT_TRUE(IsPadTarget(kDrumsetTarget));
  for (int32_t pad = 0; pad < kPadCount; ++pad)
    EXPECT_TRUE(IsPadTarget(pad));
  EXPECT_FALSE(IsPadTarget(-2));
  EXPECT_FALSE(IsPadTarget(kPadCount));
}

#include "Commands.h"

TEST(Commands, PadButtonCodesAreThreeCharacters)
{
  // Only the middle byte changes with the pad, from 0x30 for pad 0 up to 0x39 for pad 9.
  const uint32_t expected[kPadCount] = {0x423043, 0x423143, 0x423243, 0x423343, 0x423443,
                                        0x423543, 0x423643, 0x423743, 0x423843, 0x423943};
  for (int32_t pad = 0; pad < kPadCount; ++pad) {
    EXPECT_EQ(PadButtonCommand(pad), expected[pad]);
    EXPECT_EQ(PadForCommand(expected[pad]), pad);
  }
  // Two of these, 0x422F43 and 0x423A43, have a middle byte just below and just above the range
  // used by the pads.
  for (const uint32_t other :
       {uint32_t(MENU_LOAD_SET), uint32_t(MENU_SAVE_SET), uint32_t(MENU_ABOUT),
        uint32_t(OPEN_PANEL_RESULT), uint32_t(SAVE_PANEL_RESULT), 0x423A43u, 0x422F43u, 0u})
    EXPECT_EQ(PadForCommand(other), -1) << std::hex << other;
  EXPECT_EQ(uint32_t(MENU_LOAD_SET), 0x4C4F4D45u);
  EXPECT_EQ(uint32_t(SAVE_PANEL_RESULT), 0x53415645u);
}

TEST(PadForNote, FollowsTheDrumMapForEveryNote)
{
  const std::map<int32_t, int32_t> drumMap = {
      {35, 0}, {36, 0}, {38, 1}, {40, 1}, {37, 2}, {39, 3}, {41, 4}, {43, 4}, {45, 5},
      {47, 5}, {48, 6}, {50, 6}, {42, 7}, {44, 7}, {46, 8}, {49, 9}, {57, 9},
  };
  for (int32_t note = -1; note <= 128; ++note) {
    const auto found = drumMap.find(note);
    EXPECT_EQ(PadForNote(note), found == drumMap.end() ? -1 : found->second) << "note " << note;
  }
  // 35 + 256 has the low byte 35 and 36 + 128 the low seven bits 36, so masking the note instead
  // of checking its range would wrongly give pad 0.
  for (const int32_t note : {INT32_MIN, 35 + 256, 36 + 128, INT32_MAX})
    EXPECT_EQ(PadForNote(note), -1) << "note " << note;
}

TEST(LevelForVelocity, IsTheSquareOfTheVelocityShare)
{
  struct Case {
    int32_t velocity;
    float level;
  };
  // The level is (velocity / 127) squared, so 64 gives about 0.254. Velocities outside 0 to 127
  // are held to the nearest end: 1000 gives 1 and -1 gives 0.
  const Case cases[] = {
      {127, 1.0f},
      {0, 0.0f},
      {1, 1.0f / (127.0f * 127.0f)},
      {64, (64.0f / 127.0f) * (64.0f / 127.0f)},
      {100, (100.0f / 127.0f) * (100.0f / 127.0f)},
      {128, 1.0f},
      {1000, 1.0f},
      {-1, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(LevelForVelocity(c.velocity), c.level) << "velocity " << c.velocity;
  // Compared exactly, since EXPECT_FLOAT_EQ above would let a value a few rounding steps below 1
  // pass.
  EXPECT_EQ(LevelForVelocity(127), 1.0f) << "a full hit must play exactly as a key press";
  for (int32_t velocity = 1; velocity <= 127; ++velocity)
    EXPECT_LT(LevelForVelocity(velocity - 1), LevelForVelocity(velocity)) << velocity;
}
