#include <gtest/gtest.h>

#include <map>

#include "Pads.h"

TEST(PadForKey, MapsEveryCodeFromMinusOneTo255)
{
  const std::map<int32_t, int32_t> keypad = {
      {100, 0}, {88, 1}, {89, 2}, {90, 3}, {72, 4},
      {73, 5},  {74, 6}, {55, 7}, {56, 8}, {57, 9},
  };
  for (int32_t code = -1; code <= 255; ++code) {
    const auto found = keypad.find(code);
    EXPECT_EQ(PadForKey(code), found == keypad.end() ? -1 : found->second) << "code " << code;
  }
}

TEST(PadForKey, FarCodesNameNoPad)
{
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
