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

namespace {

struct Member {
  std::string path;
  std::string data;
  mode_t type = AE_IFREG;
  std::string link;  // a symbolic link's target, or a hard link's member
  bool hard = false;
};

const std::string kKitXml =
    "<drumkit_info><instrumentList><instrument><name>Kick</name>"
    "<layer><filename>kick.wav</filename><max>1</max></layer>"
    "</instrument></instrumentList></drumkit_info>\n";

// A gzip'd tar of the members, as kits are shared.
void WriteArchive(const std::string& path, const std::vector<Member>& members)
{
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.path.c_str());
    archive_entry_set_perm(entry, 0644);
    if (member.hard) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, member.link.c_str());
    } else {
      archive_entry_set_filetype(entry, member.type);
      if (member.type == AE_IFLNK)
        archive_entry_set_symlink(entry, member.link.c_str());
      if (member.type == AE_IFREG)
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
    }
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << member.path;
    if (!member.data.empty())
      archive_write_data(writer, member.data.data(), member.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// Every path under root, relative to it.
std::set<std::string> Tree(const std::string& root)
{
  std::set<std::string> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    paths.insert(std::filesystem::relative(it->path(), root).string());
  return paths;
}

class KitArchiveTest : public testing::Test {
protected:
  std::string Unpack(const std::string& archive, status_t expected,
                     uint64 limit = storage::kMaxKitUnpackedBytes)
  {
    std::string kitFile;
    EXPECT_EQ(storage::UnpackKitArchive(archive.c_str(), cache, limit, &kitFile), expected);
    return kitFile;
  }

  TempDir dir;
  const std::string cache = dir / "cache/padthump/kits";
};

TEST_F(KitArchiveTest, UnpacksOnceAndAgainOnlyForAnotherOrUnfinishedArchive)
{
  const std::string archive = dir / "My Kit.h2drumkit";
  WriteArchive(archive, {{"My Kit", "", AE_IFDIR},
                         {"My Kit/drumkit.xml", kKitXml},
                         {"My Kit/kick.wav", "RIFF"},
                         {"My Kit/sub/deeper/snare.wav", "RIFF2"}});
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
  WriteArchive(archive, {{"My Kit/drumkit.xml", kKitXml}, {"My Kit/kick.wav", "RIFF-new"}});
  EXPECT_EQ(Unpack(archive, B_OK), kitFile);
  EXPECT_FALSE(std::filesystem::exists(added));
  EXPECT_EQ(TempDir::Read(cache + "/My Kit/My Kit/kick.wav"), "RIFF-new");

  // An unpack that never got its mark, as one cut short, is not taken.
  std::filesystem::remove(cache + "/My Kit/.padthump-unpacked");
  dir.Write("cache/padthump/kits/My Kit/My Kit/kick.wav.part", "half");
  EXPECT_EQ(Unpack(archive, B_OK), kitFile);
  EXPECT_FALSE(std::filesystem::exists(cache + "/My Kit/My Kit/kick.wav.part"));
  EXPECT_EQ(Tree(cache), (std::set<std::string>{"My Kit", "My Kit/.padthump-unpacked",
                                                "My Kit/My Kit", "My Kit/My Kit/drumkit.xml",
                                                "My Kit/My Kit/kick.wav"}));
}

TEST_F(KitArchiveTest, KitFileAtTheTopAndNamesThatAreNoNames)
{
  const std::vector<Member> flat = {{"./drumkit.xml", kKitXml}, {"./kick.wav", "RIFF"}};
  const struct {
    const char* archive;
    const char* folder;
  } cases[] = {{"flat.H2DRUMKIT", "flat"}, {".h2drumkit", "_"}, {"...h2drumkit", "_.."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    WriteArchive(dir / c.archive, flat);
    EXPECT_EQ(Unpack(dir / c.archive, B_OK), cache + "/" + c.folder + "/drumkit.xml");
  }
}

TEST_F(KitArchiveTest, RefusesArchivesThatWouldWriteOutsideOrTooMuch)
{
  ASSERT_EQ(mkdir((dir / "outside").c_str(), 0755), 0);
  const std::string outside = dir / "outside";
  const std::string zeros(1 << 20, '\0');
  const Member xml = {"Kit/drumkit.xml", kKitXml};
  const struct {
    const char* name;
    std::vector<Member> members;
    status_t status;
  } cases[] = {
      {"dot-dot", {xml, {"../../../outside/evil", "x"}}, B_NOT_ALLOWED},
      {"dot-dot inside", {xml, {"Kit/../../../../outside/evil", "x"}}, B_NOT_ALLOWED},
      {"absolute", {xml, {outside + "/evil", "x"}}, B_NOT_ALLOWED},
      {"link out, then through it",
       {xml, {"Kit/out", "", AE_IFLNK, "../../../../outside"}, {"Kit/out/evil", "x"}},
       B_NOT_ALLOWED},
      {"absolute link", {xml, {"Kit/out", "", AE_IFLNK, outside}, {"Kit/out/evil", "x"}},
       B_NOT_ALLOWED},
      {"hard link out", {xml, {"Kit/hard", "", AE_IFREG, "../../../../outside/file", true}},
       B_NOT_ALLOWED},
      {"absolute hard link", {xml, {"Kit/hard", "", AE_IFREG, outside + "/file", true}},
       B_NOT_ALLOWED},
      {"twice the same file", {xml, {"Kit/a.wav", "1"}, {"Kit/a.wav", "2"}}, B_FILE_EXISTS},
      {"a member over the limit", {xml, {"Kit/bomb.wav", zeros}}, B_FILE_TOO_LARGE},
      {"members over the limit",
       {xml, {"Kit/1.wav", zeros.substr(0, 40000)}, {"Kit/2.wav", zeros.substr(0, 40000)},
        {"Kit/3.wav", zeros.substr(0, 40000)}},
       B_FILE_TOO_LARGE},
      {"no kit description", {{"Kit/kick.wav", "RIFF"}}, B_NAME_NOT_FOUND},
      {"no members", {}, B_BAD_VALUE},
  };
  dir.Write("outside/file", "precious");
  const std::string archive = dir.Write("hostile.h2drumkit", "");
  std::filesystem::create_directories(cache);
  const std::set<std::string> before = Tree(dir.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(archive);
    WriteArchive(archive, c.members);
    // The limit is small, so the bombs stay small too.
    Unpack(archive, c.status, 100'000);
    EXPECT_EQ(Tree(cache), std::set<std::string>{});
    EXPECT_EQ(Tree(dir.Path()), before);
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
  WriteArchive(dir / "whole.h2drumkit", {{"Kit/drumkit.xml", kKitXml + std::string(5000, ' ')}});
  truncated = TempDir::Read(dir / "whole.h2drumkit");
  Unpack(dir.Write("cut.h2drumkit", truncated.substr(0, truncated.size() / 2)), B_BAD_VALUE);
  Unpack(dir / "missing.h2drumkit", B_ENTRY_NOT_FOUND);
  Unpack(dir.Path(), B_BAD_TYPE);
  EXPECT_EQ(Tree(cache), std::set<std::string>{});
}

}  // namespace
