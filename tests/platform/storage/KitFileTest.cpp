/*
 * Writes kit descriptions as XML files and checks what storage::ReadKitFile makes of them. Kit and
 * Layer assemble the text; KitLayoutTest runs once for each entry of kLayouts and compares names
 * and sample paths in order. The other test feeds in contents and paths that must be refused, each
 * with the status it should give, and expects no instruments from refused contents.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KitFile.h"
#include "TempDir.h"

namespace {

using storage::KitFileInstrument;

// The text goes in as it is, unescaped, so it may hold several instrument elements or none; an
// empty string gives a well-formed kit with an empty list.
std::string Kit(const std::string& instruments)
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<drumkit_info xmlns=\"http://www.hydrogen-music.org/drumkit\">\n"
         "  <name>Test Kit</name>\n"
         "  <instrumentList>\n" +
         instruments + "  </instrumentList>\n</drumkit_info>\n";
}

// The upper bound is text, so that a case can pass one that is no number, such as "loud". The
// lower bound and gain are the same for each layer, which leaves `max` and the order to decide.
std::string Layer(const std::string& file, const std::string& max)
{
  return "<layer><filename>" + file + "</filename><min>0</min><max>" + max +
         "</max><gain>1</gain></layer>";
}

struct LayoutCase {
  const char* name;
  std::string instruments;
  std::vector<KitFileInstrument> expected;  // samples relative to the kit's folder
};

class KitLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(KitLayoutTest, GivesEachInstrumentsLoudestSample)
{
  const LayoutCase& c = GetParam();
  const TempDir dir;
  ASSERT_EQ(mkdir((dir / "kit").c_str(), 0755), 0);
  // The description lies in a subfolder, so a sample resolved against anything but the
  // description's own folder gives a wrong path. None of the samples exist on disk: reading must
  // not depend on them.
  const std::string path = dir.Write("kit/drumkit.xml", Kit(c.instruments));
  std::vector<KitFileInstrument> read;
  ASSERT_EQ(storage::ReadKitFile(path.c_str(), &read), B_OK);
  // Stops here on a mismatch, as the loop indexes `expected` by the size of `read`.
  ASSERT_EQ(read.size(), c.expected.size());
  for (size_t index = 0; index < read.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(read[index].name, c.expected[index].name);
    // Empty and absolute samples are expected unchanged; "b/loud.flac" is expected as
    // "kit/b/loud.flac" below the temporary folder.
    const std::string& sample = c.expected[index].sample;
    const std::string absolute =
        sample.empty() || sample.front() == '/' ? sample : dir / ("kit/" + sample);
    EXPECT_EQ(read[index].sample, absolute);
  }
}

// The layer with the highest upper bound wins wherever it stands: of 0.3, 1 and 0.6 the second,
// and of 0.5 in one component and 0.9 and 0.2 in the next the 0.9. Between equal bounds the first
// wins. A missing bound loses to 0.1 and an unreadable one even to 0. An instrument without a
// sample keeps its place in the list with an empty path.
const LayoutCase kLayouts[] = {
    {"layers",
     "<instrument><id>0</id><name>Kick</name>" + Layer("soft.wav", "0.3") + Layer("loud.wav", "1") +
         Layer("mid.wav", "0.6") + "</instrument>",
     {{"Kick", "loud.wav"}}},
    {"components",
     "<instrument><name>Snare</name>"
     "<instrumentComponent><component_id>0</component_id>" +
         Layer("a/soft.flac", "0.5") +
         "</instrumentComponent>"
         "<instrumentComponent><component_id>1</component_id>" +
         Layer("b/loud.flac", "0.9") + Layer("b/softer.flac", "0.2") +
         "</instrumentComponent></instrument>",
     {{"Snare", "b/loud.flac"}}},
    {"one file each",
     "<instrument><id>0</id><filename>kick.flac</filename><name>Kick 1</name></instrument>"
     "<instrument><id>1</id><filename>sub/snare.flac</filename><name>Snare</name></instrument>",
     {{"Kick 1", "kick.flac"}, {"Snare", "sub/snare.flac"}}},
    {"equal bounds, unbounded and unreadable bounds",
     "<instrument><name>A</name>" + Layer("first.wav", "1") + Layer("second.wav", "1") +
         "</instrument><instrument><name>B</name>"
         "<layer><filename>nobound.wav</filename></layer>" +
         Layer("bounded.wav", "0.1") + "</instrument><instrument><name>C</name>" +
         Layer("loud-words.wav", "loud") + Layer("quiet.wav", "0") + "</instrument>",
     {{"A", "first.wav"}, {"B", "bounded.wav"}, {"C", "quiet.wav"}}},
    {"absolute paths, empty names and instruments without a sample",
     "<instrument><name>Out</name>" + Layer("/elsewhere/x.wav", "1") +
         "</instrument><instrument><name></name>" + Layer("y.wav", "1") +
         "</instrument><instrument><name>Placeholder</name></instrument>"
         "<instrument><name>Empty layer</name>" +
         Layer("", "1") + "</instrument>",
     {{"Out", "/elsewhere/x.wav"}, {"", "y.wav"}, {"Placeholder", ""}, {"Empty layer", ""}}},
};

// Test names may hold only letters, digits and underscores, so "one file each" becomes
// "one_file_each". Names must also be unique, so two cases may not differ in punctuation alone.
// The cast is needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Layouts, KitLayoutTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(KitFileTest, RefusesWhatIsNoKitWithSamples)
{
  const TempDir dir;
  const std::string kick = "<instrument><name>Kick</name>" + Layer("k.wav", "1") + "</instrument>";
  const std::string valid = Kit(kick);
  // Text that is not well-formed or has another root gives B_BAD_VALUE; a well-formed kit without
  // a list, an instrument or a single sample gives B_NAME_NOT_FOUND. The binary case passes its
  // length, 3 bytes and 15 characters, because the leading zero byte would otherwise end the
  // string at once.
  const struct {
    const char* name;
    std::string content;
    status_t status;
  } cases[] = {
      {"empty", "", B_BAD_VALUE},
      {"text", "Padthump 2.0 drumset file\n/a.wav\n", B_BAD_VALUE},
      {"truncated", valid.substr(0, valid.size() / 2), B_BAD_VALUE},
      {"unclosed", "<drumkit_info><instrumentList>" + kick, B_BAD_VALUE},
      {"mismatched", "<drumkit_info><instrumentList>" + kick + "</drumkit_info></instrumentList>",
       B_BAD_VALUE},
      {"two roots", valid + valid, B_BAD_VALUE},
      {"binary", std::string("\0\x01\x02<drumkit_info/>", 18), B_BAD_VALUE},
      {"other root", "<song><instrumentList>" + kick + "</instrumentList></song>", B_BAD_VALUE},
      {"no list", "<drumkit_info><name>x</name></drumkit_info>", B_NAME_NOT_FOUND},
      {"no instrument", Kit(""), B_NAME_NOT_FOUND},
      {"no sample", Kit("<instrument><name>Kick</name></instrument>"), B_NAME_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.content);
    // Starts with an entry in it, to show that a failed read empties the vector too.
    std::vector<KitFileInstrument> read = {{"stale", "stale"}};
    EXPECT_EQ(storage::ReadKitFile(path.c_str(), &read), c.status);
    EXPECT_TRUE(read.empty());
  }

  std::vector<KitFileInstrument> read;
  EXPECT_EQ(storage::ReadKitFile((dir / "missing").c_str(), &read), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(storage::ReadKitFile(dir.Path().c_str(), &read), B_BAD_TYPE);
  // This device never comes to an end, so it has to be refused for its type and not after reading.
  EXPECT_EQ(storage::ReadKitFile("/dev/zero", &read), B_BAD_TYPE);
  // A gigabyte hole after a valid start is refused before it is all read.
  const std::string huge = dir.Write("huge", valid.substr(0, 100));
  // Growing the file this way leaves a hole that reads as zeros and takes up next to no disk
  // space.
  ASSERT_EQ(truncate(huge.c_str(), off_t(1) << 30), 0);
  EXPECT_EQ(storage::ReadKitFile(huge.c_str(), &read), B_FILE_TOO_LARGE);
}

}  // namespace
