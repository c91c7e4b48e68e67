#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileUtil.h"
#include "TempDir.h"

namespace {

std::vector<std::string> Names(const std::string& directory)
{
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr)
    return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

mode_t ModeOf(const std::string& path, bool follow = true)
{
  struct stat info {};
  const int result = follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
  return result == 0 ? info.st_mode : 0;
}

// Runs the rest of a test from another working directory.
class Chdir {
public:
  explicit Chdir(const std::string& to) : fFrom(getcwd(nullptr, 0))
  {
    EXPECT_EQ(chdir(to.c_str()), 0) << to;
  }
  ~Chdir()
  {
    if (fFrom != nullptr) {
      EXPECT_EQ(chdir(fFrom), 0);
    }
    std::free(fFrom);
  }
  Chdir(const Chdir&) = delete;
  Chdir& operator=(const Chdir&) = delete;

private:
  char* fFrom;
};

bool EndsAtFirstLine(std::string_view content)
{
  return content.find('\n') != std::string_view::npos;
}

class FileUtilTest : public testing::Test {
protected:
  TempDir dir;
};

TEST_F(FileUtilTest, ReadStopsAtTheLimitOrWhenComplete)
{
  constexpr size_t kLimit = 10000;
  struct Case {
    const char* what;
    std::string bytes;
    storage::ContentComplete complete;
    status_t status;
    size_t size;
  } cases[] = {
      {"empty", "", nullptr, B_OK, 0},
      {"exactly the limit", std::string(kLimit, 'a'), nullptr, B_OK, kLimit},
      {"one byte over", std::string(kLimit + 1, 'a'), nullptr, B_FILE_TOO_LARGE, kLimit + 1},
      // Complete in the first block: the rest is never read.
      {"complete early", "line\n" + std::string(3 * kLimit, 'a'), EndsAtFirstLine, B_OK, 4096},
      {"never complete", std::string(3 * kLimit, 'a'), EndsAtFirstLine, B_FILE_TOO_LARGE, 3 * 4096},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("file", c.bytes);
    std::string content;
    EXPECT_EQ(storage::ReadRegularFile(path.c_str(), kLimit, &content, c.complete), c.status)
        << c.what;
    EXPECT_EQ(content.size(), c.size) << c.what;
    EXPECT_EQ(content, c.bytes.substr(0, content.size())) << c.what;
  }
}

TEST_F(FileUtilTest, ReadRefusesWhatIsNoRegularFile)
{
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "to-device").c_str()), 0);
  struct Case {
    std::string path;
    status_t status;
  } cases[] = {
      {fifo, B_BAD_TYPE},  // no writer: reading would block
      {"/dev/zero", B_BAD_TYPE},
      {dir / "to-device", B_BAD_TYPE},
      {dir / "sub", B_BAD_TYPE},
      {dir / "missing", B_ENTRY_NOT_FOUND},
      {dir / "missing/deeper", B_ENTRY_NOT_FOUND},
  };
  for (const Case& c : cases) {
    std::string content;
    EXPECT_EQ(storage::ReadRegularFile(c.path.c_str(), 1 << 20, &content), c.status) << c.path;
    EXPECT_TRUE(content.empty()) << c.path;
  }
}

TEST_F(FileUtilTest, ReadFollowsLinks)
{
  const std::string file = dir.Write("file", "bytes");
  ASSERT_EQ(symlink(file.c_str(), (dir / "link").c_str()), 0);
  std::string content;
  EXPECT_EQ(storage::ReadRegularFile((dir / "link").c_str(), 100, &content), B_OK);
  EXPECT_EQ(content, "bytes");
}

TEST_F(FileUtilTest, ReplaceCreatesOrReplacesAndLeavesNothingBeside)
{
  const std::string fresh = dir / "fresh";
  EXPECT_EQ(storage::ReplaceFile(fresh.c_str(), "new"), B_OK);
  EXPECT_EQ(TempDir::Read(fresh), "new");

  const std::string old = dir.Write("old", "a much longer old content");
  EXPECT_EQ(storage::ReplaceFile(old.c_str(), "short"), B_OK);
  EXPECT_EQ(TempDir::Read(old), "short");

  // As long a name as the file system allows still has room for the new
  // file beside it.
  const std::string longest = dir / std::string(255, 'n');
  EXPECT_EQ(storage::ReplaceFile(longest.c_str(), "long"), B_OK);
  EXPECT_EQ(TempDir::Read(longest), "long");
  EXPECT_EQ(storage::ReplaceFile(longest.c_str(), "again"), B_OK);
  EXPECT_EQ(TempDir::Read(longest), "again");

  std::vector<std::string> names = Names(dir.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fresh", std::string(255, 'n'), "old"}));
}

TEST_F(FileUtilTest, ReplaceKeepsPermissions)
{
  const std::string file = dir.Write("file", "old");
  ASSERT_EQ(chmod(file.c_str(), 0604), 0);
  ASSERT_EQ(storage::ReplaceFile(file.c_str(), "new"), B_OK);
  EXPECT_EQ(TempDir::Read(file), "new");
  EXPECT_EQ(ModeOf(file) & 07777, 0604u);
}

TEST_F(FileUtilTest, ReplaceWritesThroughALink)
{
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  const std::string file = dir.Write("real/file", "old");
  const std::string link = dir / "link";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(storage::ReplaceFile(link.c_str(), "new"), B_OK);
  EXPECT_TRUE(S_ISLNK(ModeOf(link, false)));
  EXPECT_EQ(TempDir::Read(file), "new");
  // The new file was made beside the target, not beside the link.
  EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{"file"});
}

// A link whose file has gone (a drumset moved away, a link made before its
// file) gets the file back where it points; the links stay links. The test
// runs from another directory, so relative links are seen to be taken from
// their own.
TEST_F(FileUtilTest, ReplaceWritesThroughADanglingLinkToTheFileItNames)
{
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "links").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it reads
    std::string file;                                        // made by the save, relative to dir
  } cases[] = {
      {"absolute", {{"links/absolute", dir / "real/absolute"}}, "real/absolute"},
      {"relative", {{"links/relative", "../real/relative"}}, "real/relative"},
      {"relative, in its own directory", {{"links/beside", "beside-file"}}, "links/beside-file"},
      {"a chain",
       {{"links/first", "second"},
        {"links/second", dir / "links/third"},
        {"links/third", "../real/chained"}},
       "real/chained"},
  };
  const Chdir elsewhere(dir / "elsewhere");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, text] : c.links)
      ASSERT_EQ(symlink(text.c_str(), (dir / name).c_str()), 0) << name;
    const std::string saved = dir / c.links.front().first;
    ASSERT_EQ(storage::ReplaceFile(saved.c_str(), "new"), B_OK);
    EXPECT_EQ(TempDir::Read(dir / c.file), "new");
    EXPECT_TRUE(S_ISREG(ModeOf(dir / c.file, false)));
    for (const auto& [name, text] : c.links)
      EXPECT_TRUE(S_ISLNK(ModeOf(dir / name, false))) << name;
    // Saved again, the same file is replaced through the same links.
    ASSERT_EQ(storage::ReplaceFile(saved.c_str(), "again"), B_OK);
    EXPECT_EQ(TempDir::Read(dir / c.file), "again");
  }
  EXPECT_TRUE(Names(dir / "elsewhere").empty());
}

// What a dangling link cannot lead to is refused, and the link left alone.
TEST_F(FileUtilTest, ReplaceRefusesADanglingLinkItCannotFollow)
{
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;
  } cases[] = {
      {"its file's directory is missing", {{"into-nothing", dir / "no-such-dir/file"}}},
      {"relative, its file's directory is missing", {{"relative-nothing", "gone/file"}}},
      {"a loop", {{"loop-a", "loop-b"}, {"loop-b", "loop-a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, text] : c.links)
      ASSERT_EQ(symlink(text.c_str(), (dir / name).c_str()), 0) << name;
    EXPECT_NE(storage::ReplaceFile((dir / c.links.front().first).c_str(), "new"), B_OK);
    for (const auto& [name, text] : c.links)
      EXPECT_TRUE(S_ISLNK(ModeOf(dir / name, false))) << name;
  }
  EXPECT_EQ(Names(dir.Path()).size(), 4u);
}

TEST_F(FileUtilTest, ReplaceRefusesATargetItMayNotReplace)
{
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  const std::string readOnly = dir.Write("read-only", "kept");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  struct Case {
    std::string path;
    status_t status;
  } cases[] = {
      {fifo, B_BAD_TYPE},
      {dir / "sub", B_BAD_TYPE},
      // Refused by its mode bits, so also for root, who could open it.
      {readOnly, B_NOT_ALLOWED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(storage::ReplaceFile(c.path.c_str(), "new"), c.status) << c.path;
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_TRUE(S_ISDIR(ModeOf(dir / "sub")));
  EXPECT_EQ(TempDir::Read(readOnly), "kept");
  EXPECT_NE(storage::ReplaceFile((dir / "missing/deeper").c_str(), "new"), B_OK);
  EXPECT_EQ(Names(dir.Path()).size(), 3u);
}

// The answer of check in a child process that runs as an ordinary user (the
// ids of nobody) when this one is root, so that root's freedom to write
// anywhere hides nothing: -1 when the child could not be made or changed.
int AsOrdinaryUser(bool (*check)(const std::string&), const std::string& path)
{
  if (geteuid() != 0)
    return check(path) ? 1 : 0;
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
      _exit(2);
    _exit(check(path) ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) > 1)
    return -1;
  return WEXITSTATUS(status);
}

bool MayCreate(const std::string& path) { return storage::MayCreateIn(path.c_str()); }

// In a child of its own, so the mount goes with it: the directory mounted
// read only, where even root makes nothing. -1 where no mount can be made.
int OnReadOnlyMount(const std::string& path)
{
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(2);
    _exit(MayCreate(path) ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) > 1)
    return -1;
  return WEXITSTATUS(status);
}

// What an installed program's directory is to its users: theirs to read,
// not to write.
TEST_F(FileUtilTest, MayCreateInOnlyADirectoryTheUserMayWrite)
{
  // Open to all, so that an ordinary user reaches what lies inside.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "everyone").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "everyone").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "installed").c_str(), 0755), 0);
  const std::string file = dir.Write("file", "");
  ASSERT_EQ(chmod(file.c_str(), 0777), 0);
  struct Case {
    std::string path;
    bool may;
  } cases[] = {
      {dir / "everyone", true},
      // A directory of someone else's: root's, or a user's own made read only.
      {dir / "installed", false},
      {file, false},
      {dir / "missing", false},
      {"", false},
  };
  if (geteuid() != 0) {
    ASSERT_EQ(chmod((dir / "installed").c_str(), 0555), 0);
  }
  for (const Case& c : cases)
    EXPECT_EQ(AsOrdinaryUser(MayCreate, c.path), c.may ? 1 : 0) << c.path;
  EXPECT_FALSE(storage::MayCreateIn(nullptr));

  const int readOnly = OnReadOnlyMount(dir / "everyone");
  if (readOnly < 0)
    GTEST_SKIP() << "no mount of its own can be made here";
  EXPECT_EQ(readOnly, 0) << "a read-only mount counts as writable";
}

}  // namespace
