/*
 * Pins down the drumset text format from both sides: what ParseSet makes of a file's bytes, what
 * FormatSet writes, and where a round trip through the two changes a path. The parsing cases run
 * from one table through a single parameterised test. The last test covers SetContentComplete,
 * which PadthumpWindow::LoadSet hands to its file reader to decide when to stop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Drumset.h"

namespace {

const std::string kHeader = std::string(DRUMSET_HEADER) + "\n";
const std::string kApp = "/apps/pads";

DrumsetPaths Paths(std::vector<std::string> given)
{
  // Pads past the given list stay empty, and entries past the last pad are dropped, so a case
  // lists only the paths it cares about.
  DrumsetPaths paths;
  for (size_t i = 0; i < given.size() && i < paths.size(); ++i)
    paths[i] = given[i];
  return paths;
}

struct ParseCase {
  const char* name;
  std::string content;
  SetOutcome outcome;
  std::vector<std::string> paths;  // pads beyond these are empty
};

class ParseSetTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSetTest, GivesOutcomeAndPaths)
{
  const ParseCase& c = GetParam();
  const ParsedSet parsed = ParseSet(c.content, kApp);
  EXPECT_EQ(parsed.outcome, c.outcome);
  EXPECT_EQ(parsed.paths, Paths(c.paths));
}

std::vector<std::string> TenTimes(const std::string& path)
{
  return std::vector<std::string>(10, path);
}

// Strings holding a NUL are built with an explicit length, because a plain literal would end at
// it: 12 + 1 + 12 + 1 + 7 = 33 bytes for NulInsideHeader. An empty line is an empty relative path
// and becomes "/apps/pads/", while a pad with no line at all stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSetTest,
    testing::Values(
        ParseCase{"Empty", "", SET_EMPTY, {}},
        ParseCase{"HeaderOnlyWithLineFeed", kHeader, SET_VALID, {}},
        ParseCase{"HeaderOnlyWithoutLineFeed", std::string(DRUMSET_HEADER), SET_VALID, {}},
        ParseCase{"CarriageReturnInHeader",
                  std::string(DRUMSET_HEADER) + "\r\n/a.wav\r\n",
                  SET_INVALID,
                  {}},
        ParseCase{"OtherVersion", "Padthump 2.1 drumset file\n/a.wav\n", SET_INVALID, {}},
        ParseCase{"BlankAfterHeader", std::string(DRUMSET_HEADER) + " \n/a.wav\n", SET_INVALID, {}},
        ParseCase{"ShortFirstLine", "Padthump\n", SET_INVALID, {}},
        ParseCase{"OneLineFeed", "\n", SET_INVALID, {}},
        ParseCase{"ThreeLinesLastWithoutLineFeed",
                  kHeader + "/a.wav\n/b.wav\n/c.wav",
                  SET_VALID,
                  {"/a.wav", "/b.wav", "/c.wav"}},
        ParseCase{"TwelveLinesTakeTen",
                  kHeader + "/0\n/1\n/2\n/3\n/4\n/5\n/6\n/7\n/8\n/9\n/10\n/11\n",
                  SET_VALID,
                  {"/0", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"}},
        ParseCase{"EmptyLineBetween",
                  kHeader + "/a.wav\n\n/c.wav\n",
                  SET_VALID,
                  {"/a.wav", "/apps/pads/", "/c.wav"}},
        ParseCase{"RelativeAndAbsolute",
                  kHeader + "kick.wav\n/sounds/kick.wav\nsub/snare.wav\n",
                  SET_VALID,
                  {"/apps/pads/kick.wav", "/sounds/kick.wav", "/apps/pads/sub/snare.wav"}},
        ParseCase{"NulInsideHeader",
                  std::string("Padthump 2.0\0drumset file\n/a.wav\n", 33),
                  SET_INVALID,
                  {}},
        ParseCase{"NulKeptInPath",
                  kHeader + std::string("/a\0b.wav\n", 9),
                  SET_VALID,
                  {std::string("/a\0b.wav", 8)}},
        ParseCase{"BlanksAndTabsKept",
                  kHeader + " /a.wav\n/b.wav \n\t/c\r\n",
                  SET_VALID,
                  {"/apps/pads/ /a.wav", "/b.wav ", "/apps/pads/\t/c\r"}},
        ParseCase{"TenEmptyLines", kHeader + std::string(10, '\n'), SET_VALID,
                  TenTimes("/apps/pads/")}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(FormatSet, WritesHeaderAndOneLinePerPad)
{
  const DrumsetPaths paths = Paths({"/a.wav", "", "/c d.wav"});
  // Three paths are given, so the other seven pads add a bare line feed each.
  const std::string expected = kHeader + "/a.wav\n\n/c d.wav\n" + std::string(7, '\n');
  EXPECT_EQ(FormatSet(paths), expected);
  // 26 bytes of header line, then each path and its line feed.
  EXPECT_EQ(FormatSet(paths).size(), 26u + 6 + 1 + 1 + 8 + 1 + 7);
}

TEST(FormatSet, RoundTripsAbsolutePathsWhateverTheDirectory)
{
  DrumsetPaths paths;
  for (size_t i = 0; i < paths.size(); ++i)
    paths[i] = "/sounds/pad " + std::to_string(i) + ".wav";
  // The paths are absolute, so no directory, not even an empty one or the root, may be put before
  // them.
  for (const char* app : {"", "/", "/elsewhere", "/apps/pads"}) {
    const ParsedSet parsed = ParseSet(FormatSet(paths), app);
    EXPECT_EQ(parsed.outcome, SET_VALID);
    EXPECT_EQ(parsed.paths, paths) << "app directory " << app;
  }
}

// Saving and loading is not symmetrical for a silent pad: its blank line reads back as a relative
// path, yet it still holds its place, so pad 5 keeps its own.
TEST(FormatSet, EmptyPathReadsBackAsTheAppDirectory)
{
  DrumsetPaths paths = Paths(TenTimes("/s.wav"));
  paths[4].clear();
  const ParsedSet parsed = ParseSet(FormatSet(paths), kApp);
  EXPECT_EQ(parsed.paths[4], "/apps/pads/");
  EXPECT_EQ(parsed.paths[5], "/s.wav");
}

TEST(FormatSet, LineFeedInAPathShiftsLaterPadsAndIsNotStorable)
{
  DrumsetPaths paths;
  for (size_t i = 0; i < paths.size(); ++i)
    paths[i] = "/" + std::to_string(i);
  // The break makes two lines of pad 2, eleven in all. "halves" is taken as a relative path for
  // pad 3, "/3" moves to pad 4 and "/8" to pad 9, and "/9" falls off the end.
  paths[2] = "/two\nhalves";
  EXPECT_FALSE(SetIsStorable(paths));
  const ParsedSet parsed = ParseSet(FormatSet(paths), kApp);
  EXPECT_EQ(parsed.paths[2], "/two");
  EXPECT_EQ(parsed.paths[3], "/apps/pads/halves");
  EXPECT_EQ(parsed.paths[4], "/3");
  EXPECT_EQ(parsed.paths[9], "/8");

  paths[2] = "/two halves";
  EXPECT_TRUE(SetIsStorable(paths));
}

TEST(SetContentComplete, StopsOnlyWhenMoreBytesCannotChangeTheResult)
{
  // 26 bytes of header line and ten lines of 3 bytes make 56. Even at 55 the answer must be false:
  // without its line feed the tenth path could still grow, "/a" becoming "/ab".
  const std::string full = FormatSet(Paths(TenTimes("/a")));
  for (size_t length = 0; length < full.size(); ++length) {
    const std::string prefix = full.substr(0, length);
    EXPECT_FALSE(SetContentComplete(prefix)) << "length " << length;
  }
  EXPECT_TRUE(SetContentComplete(full));
  EXPECT_TRUE(SetContentComplete(full + "/more\n"));
  // A first line that already differs from the header is settled as invalid, so there is nothing
  // to wait for, even before a line feed arrives.
  EXPECT_TRUE(SetContentComplete("not a drumset"));
  EXPECT_TRUE(SetContentComplete("Padthump 2.1"));
  EXPECT_TRUE(SetContentComplete(std::string(DRUMSET_HEADER) + "x"));
  // The bare header is still open: a line feed next would keep it valid, any other byte would not.
  EXPECT_FALSE(SetContentComplete(std::string(DRUMSET_HEADER)));
}

}  // namespace
