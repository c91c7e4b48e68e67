/*
 * Builds small kit archives in a temporary folder, has storage::UnpackKitArchive unpack them into
 * a cache folder, and checks the status, the returned path of the kit description and the files
 * left behind. Each archive gets a folder in the cache named after its file, and a mark file in
 * there tells a finished unpack from one cut short. Tests go through the fixture's Unpack, which
 * checks the status itself. A refused archive must leave the cache empty and everything around it
 * as it was.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KitArchive.h"
#include "TempDir.h"
#include "TestKits.h"

namespace {

using TestKits::File;
using TestKits::Folder;
using TestKits::HardLink;
using TestKits::Member;
using TestKits::Symlink;

const std::string kKitXml = TestKits::KitXml({{"Kick", "kick.wav"}});

// ASSERT_TRUE needs a function returning void and leaves only this helper: after a failed write
// the calling test still goes on.
void Archive(const std::string& path, const std::vector<Member>& members)
{
  ASSERT_TRUE(TestKits::WriteArchive(path, members)) << path;
}

class KitArchiveTest : public testing::Test {
protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a string. The result
  // stays empty unless UnpackKitArchive fills it in, so tests of refusals ignore it.
  std::string Unpack(const std::string& archive, status_t expected,
                     uint64 limit = storage::kMaxKitUnpackedBytes)
  {
    std::string kitFile;
    EXPECT_EQ(storage::UnpackKitArchive(archive.c_str(), cache, limit, &kitFile), expected);
    return kitFile;
  }

  // Must stay above `cache`, whose initializer uses it: members are set up in the order of their
  // declaration.
  TempDir dir;
  const std::string cache = dir / "cache/padthump/kits";
};

TEST_F(KitArchiveTest, UnpacksOnceAndAgainOnlyForAnotherOrUnfinishedArchive)
{
  const std::string archive = dir / "My Kit.h2drumkit";
  // No member stands for "sub" or "sub/deeper", so unpacking has to create missing parent folders.
  // The archive's own top folder is kept below the one named after the file, hence "My Kit/My Kit"
  // in the paths below.
  Archive(archive, {Folder("My Kit"), File("My Kit/drumkit.xml", kKitXml),
                    File("My Kit/kick.wav", "RIFF"), File("My Kit/sub/deeper/snare.wav", "RIFF2")});
  const std::string kitFile = Unpack(archive, B_OK);
  EXPECT_EQ(kitFile, cache + "/My Kit/My Kit/drumkit.xml");
  EXPECT_EQ(TempDir::Read(kitFile), kKitXml);
  EXPECT_EQ(TempDir::Read(cache + "/My Kit/My Kit/sub/deeper/snare.wav"), "RIFF2");

  // Used as it is the next time: what was added there stays.
  const std::string added = cache + "/My Kit/added";
  TempDir::Read(dir.Write("cache/padthump/kits/My Kit/added", "x"));
  EXPECT_EQ(Unpack(archive, B_OK), kitFile);
  EXPECT_TRUE(std::filesystem::exists(added));

  // A changed archive of the same name is unpacked anew.
  ASSERT_EQ(truncate(archive.c_str(), 0), 0);
  // Same path, other contents: the name alone cannot tell that the unpacked folder is out of date.
  Archive(archive, {File("My Kit/drumkit.xml", kKitXml), File("My Kit/kick.wav", "RIFF-new")});
  EXPECT_EQ(Unpack(archive, B_OK), kitFile);
  EXPECT_FALSE(std::filesystem::exists(added));
  EXPECT_EQ(TempDir::Read(cache + "/My Kit/My Kit/kick.wav"), "RIFF-new");

  // An unpack that never got its mark, as one cut short, is not taken.
  std::filesystem::remove(cache + "/My Kit/.padthump-unpacked");
  dir.Write("cache/padthump/kits/My Kit/My Kit/kick.wav.part", "half");
  EXPECT_EQ(Unpack(archive, B_OK), kitFile);
  EXPECT_FALSE(std::filesystem::exists(cache + "/My Kit/My Kit/kick.wav.part"));
  // The whole tree is compared, so this also shows that the mark is back and that snare.wav from
  // the first archive did not survive: the folder is replaced, not merged into.
  EXPECT_EQ(TestKits::Tree(cache),
            (std::set<std::string>{"My Kit", "My Kit/.padthump-unpacked", "My Kit/My Kit",
                                   "My Kit/My Kit/drumkit.xml", "My Kit/My Kit/kick.wav"}));
}

TEST_F(KitArchiveTest, KitFileAtTheTopAndNamesThatAreNoNames)
{
  const std::vector<Member> flat = {File("./drumkit.xml", kKitXml), File("./kick.wav", "RIFF")};
  // The suffix is cut off whatever its case. What is left must be usable as a folder name:
  // ".h2drumkit" leaves nothing and becomes "_", while "...h2drumkit" leaves "..", which would
  // mean the parent folder, and becomes "_..".
  const struct {
    const char* archive;
    const char* folder;
  } cases[] = {{"flat.H2DRUMKIT", "flat"}, {".h2drumkit", "_"}, {"...h2drumkit", "_.."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    Archive(dir / c.archive, flat);
    EXPECT_EQ(Unpack(dir / c.archive, B_OK), cache + "/" + c.folder + "/drumkit.xml");
  }
}

TEST_F(KitArchiveTest, RefusesArchivesThatWouldWriteOutsideOrTooMuch)
{
  ASSERT_EQ(mkdir((dir / "outside").c_str(), 0755), 0);
  const std::string outside = dir / "outside";
  // 1 MiB of zeros, far over the limit of 100,000 bytes used below although it packs into very
  // little.
  const std::string zeros(1 << 20, '\0');
  const Member xml = File("Kit/drumkit.xml", kKitXml);
  // Most cases start with a valid description, so that the bad member alone is the reason for the
  // refusal; without one the status would be B_NAME_NOT_FOUND. The three files of 40,000 bytes
  // each fit the limit, and so do two of them with 80,000, but all three make 120,000: the limit
  // counts the sum.
  const struct {
    const char* name;
    std::vector<Member> members;
    status_t status;
  } cases[] = {
      {"dot-dot", {xml, File("../../../outside/evil", "x")}, B_NOT_ALLOWED},
      {"dot-dot inside", {xml, File("Kit/../../../../outside/evil", "x")}, B_NOT_ALLOWED},
      {"absolute", {xml, File(outside + "/evil", "x")}, B_NOT_ALLOWED},
      {"link out, then through it",
       {xml, Symlink("Kit/out", "../../../../outside"), File("Kit/out/evil", "x")},
       B_NOT_ALLOWED},
      {"absolute link",
       {xml, Symlink("Kit/out", outside), File("Kit/out/evil", "x")},
       B_NOT_ALLOWED},
      {"hard link out", {xml, HardLink("Kit/hard", "../../../../outside/file")}, B_NOT_ALLOWED},
      {"absolute hard link", {xml, HardLink("Kit/hard", outside + "/file")}, B_NOT_ALLOWED},
      {"twice the same file", {xml, File("Kit/a.wav", "1"), File("Kit/a.wav", "2")}, B_FILE_EXISTS},
      {"a member over the limit", {xml, File("Kit/bomb.wav", zeros)}, B_FILE_TOO_LARGE},
      {"members over the limit",
       {xml, File("Kit/1.wav", zeros.substr(0, 40000)), File("Kit/2.wav", zeros.substr(0, 40000)),
        File("Kit/3.wav", zeros.substr(0, 40000))},
       B_FILE_TOO_LARGE},
      {"no kit description", {File("Kit/kick.wav", "RIFF")}, B_NAME_NOT_FOUND},
      {"no members", {}, B_BAD_VALUE},
  };
  dir.Write("outside/file", "precious");
  // An empty placeholder, so that the archive's name is already in `before`; each case then puts
  // its own archive under the same name and the set of names stays equal.
  const std::string archive = dir.Write("hostile.h2drumkit", "");
  std::filesystem::create_directories(cache);
  const std::set<std::string> before = TestKits::Tree(dir.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(archive);
    Archive(archive, c.members);
    // The limit is small, so the bombs stay small too.
    Unpack(archive, c.status, 100'000);
    EXPECT_EQ(TestKits::Tree(cache), std::set<std::string>{});
    EXPECT_EQ(TestKits::Tree(dir.Path()), before);
    // The trees compare names only, so a file overwritten in place shows up only by its contents.
    EXPECT_EQ(TempDir::Read(outside + "/file"), "precious");
  }
}

TEST_F(KitArchiveTest, RefusesWhatIsNoArchive)
{
  const std::string kit = dir.Write("kit.h2drumkit", kKitXml);
  Unpack(kit, B_BAD_VALUE);
  const std::string empty = dir.Write("empty.h2drumkit", "");
  Unpack(empty, B_BAD_VALUE);
  std::string truncated(1, '\0');
  // Cut in half below: the start is that of a real archive, and the missing rest must be an error,
  // not a shorter kit.
  Archive(dir / "whole.h2drumkit", {File("Kit/drumkit.xml", kKitXml + std::string(5000, ' '))});
  truncated = TempDir::Read(dir / "whole.h2drumkit");
  Unpack(dir.Write("cut.h2drumkit", truncated.substr(0, truncated.size() / 2)), B_BAD_VALUE);
  Unpack(dir / "missing.h2drumkit", B_ENTRY_NOT_FOUND);
  Unpack(dir.Path(), B_BAD_TYPE);
  EXPECT_EQ(TestKits::Tree(cache), std::set<std::string>{});
}

}  // namespace
