/*
 * Checks how drum kit instruments find their pads, in two steps: one name on its own through
 * PadForInstrumentName, then a whole kit through PadsForKit. The name cases sit in one table and
 * run as parameterised tests. The kit cases compare the complete list of sample paths, so a path
 * on the wrong pad fails just as a missing one does.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitPads.h"

namespace {

constexpr KitMatch S = KIT_MATCH_STRONG;
constexpr KitMatch W = KIT_MATCH_WEAK;
constexpr KitMatch N = KIT_MATCH_NONE;

// A name that fits no pad is written as pad -1 together with N; a weak match still carries the pad
// it leans to.
struct NameCase {
  const char* name;
  int32_t pad;
  KitMatch match;
};

// Names as kits in the wild spell them.
const NameCase kNames[] = {
    {"Kick", 0, S},
    {"BD", 0, S},
    {"bd_01", 0, S},
    {"BassDrum", 0, S},
    {"c3 - bass drum 1", 0, S},
    {"Kick (Tama Superstar 22\")", 0, S},
    {"Snare", 1, S},
    {"Snare1", 1, S},
    {"sd", 1, S},
    {"Snare Rimshot (Pearl)", 2, S},
    {"Pearl Side Stick", 2, S},
    {"c#3 - stick", 2, S},
    {"Rim Click", 2, S},
    {"Hand Clap", 3, S},
    {"d#3 - clap", 3, S},
    {"Tom Low", 4, S},
    {"Pearl Tom Floor", 4, S},
    {"Floor Tom", 4, S},
    {"c4 - middle tom", 5, S},
    {"Tom Mid", 5, S},
    {"Tom", 5, W},
    {"Pearl Tom 2", 5, W},
    {"Tom Hi", 6, S},
    {"d4 - high tom", 6, S},
    {"Closed HH", 7, S},
    {"CH", 7, S},
    {"Hi-Hat Closed (Paiste)", 7, S},
    {"VariBreaks Hat 1 Cl", 7, S},
    {"Pedal HH", 7, W},
    {"Hat Low", 7, W},
    {"Open HH", 8, S},
    {"OH", 8, S},
    {"Side OHH", 8, S},
    {"Hi Hat Opened", 8, S},
    {"Hat Op Dirty", 8, S},
    {"Sabian Hat Semi-Open", 8, W},
    {"Crash", 9, S},
    {"crash16inch", 9, S},
    {"Crash/Ride (Paiste)", 9, S},
    {"Ride Jazz", 9, W},
    {"China (Paiste Alpha 18\")", 9, W},
    {"Zildjian Splash", 9, W},
    // Only whole words: these name no pad.
    {"Kickdrum", -1, N},
    {"tomhi2", -1, N},
    {"Shihat", -1, N},
    {"Cowbell", -1, N},
    {"Djembe1 Bass", -1, N},
    {"Sidestep", -1, N},
    {"", -1, N},
    {"\xc3\x9f\xe2\x82\xac", -1, N},
};

class NameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameTest, NamesItsPad)
{
  const NameCase& c = GetParam();
  const KitPadMatch match = PadForInstrumentName(c.name);
  EXPECT_EQ(match.pad, c.pad);
  EXPECT_EQ(match.match, c.match);
}

// Makes a test of its own from each row, so one failing name does not hide the rows after it.
INSTANTIATE_TEST_SUITE_P(Names, NameTest, testing::ValuesIn(kNames));

// Builds an expected result from the front: pads without a given path keep their default value, so
// Paths({}) describes a kit that filled nothing. Paths beyond the last pad are ignored.
DrumsetPaths Paths(std::vector<std::string> given)
{
  DrumsetPaths paths;
  for (size_t i = 0; i < given.size() && i < paths.size(); ++i)
    paths[i] = given[i];
  return paths;
}

TEST(PadsForKitTest, NamedInstrumentsTakeTheirPadsAndTheRestFillInKitOrder)
{
  // Strong names settle pads 0, 1, 4, 7 and 9. The free pads 2, 3, 5, 6 and 8 then go in kit order
  // to Cowbell, Pedal HH, Snare Rock, Shaker and Tambourine, which leaves none for Triangle.
  const std::vector<KitInstrument> kit = {
      {"Cowbell", "/k/cowbell.wav"},  {"Pedal HH", "/k/pedal.wav"},
      {"Snare Jazz", "/k/snare.wav"}, {"Closed HH", "/k/closed.wav"},
      {"Kick", "/k/kick.wav"},        {"Snare Rock", "/k/snare2.wav"},
      {"Shaker", "/k/shaker.wav"},    {"Empty", ""},
      {"Tom Low", "/k/tomlow.wav"},   {"Crash", "/k/crash.wav"},
      {"Tambourine", "/k/tamb.wav"},  {"Triangle", "/k/triangle.wav"},
  };
  // The closed hi-hat is the strong name though the pedal comes first; the
  // second snare is left over, the one without a sample takes nothing.
  EXPECT_EQ(PadsForKit(kit), Paths({"/k/kick.wav", "/k/snare.wav", "/k/cowbell.wav", "/k/pedal.wav",
                                    "/k/tomlow.wav", "/k/snare2.wav", "/k/shaker.wav",
                                    "/k/closed.wav", "/k/tamb.wav", "/k/crash.wav"}));
}

TEST(PadsForKitTest, SmallLargeAndNamelessKits)
{
  EXPECT_EQ(PadsForKit({}), Paths({}));
  // The named snare keeps pad 1, so the unnamed second instrument goes back to fill pad 0.
  const std::vector<KitInstrument> two = {{"Snare", "/s.wav"}, {"Thing", "/t.wav"}};
  EXPECT_EQ(PadsForKit(two), Paths({"/t.wav", "/s.wav"}));
  // A matching name without a sample path claims nothing, so this kit ends like the empty one.
  const std::vector<KitInstrument> silent = {{"Kick", ""}, {"Snare", ""}};
  EXPECT_EQ(PadsForKit(silent), Paths({}));

  std::vector<KitInstrument> many;
  for (int i = 0; i < 200; ++i)
    many.push_back({std::to_string(i), "/" + std::to_string(i) + ".wav"});
  // Names made of digits match no pad, so entry 150 is the one named instrument. It gets pad 0
  // although it stands far behind the first ten, and entries 0 to 8 fill pads 1 to 9.
  many[150].name = "Kick";
  EXPECT_EQ(PadsForKit(many), Paths({"/150.wav", "/0.wav", "/1.wav", "/2.wav", "/3.wav", "/4.wav",
                                     "/5.wav", "/6.wav", "/7.wav", "/8.wav"}));
}

}  // namespace
