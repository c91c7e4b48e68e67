/*
 * Runs BEntry, BPath, BFile, entry_ref and find_directory against real files, folders, links and a
 * fifo in a temporary folder made anew for each test. A test typically builds an entry or file
 * from a path, then checks its status, its path through PathOf, or the bytes on disk. The working
 * directory and HOME belong to the whole process, so the tests that change them put them back at
 * their end.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Entry.h"
#include "File.h"
#include "FindDirectory.h"
#include "Path.h"
#include "TempDir.h"

namespace {

// The status of GetPath is not looked at: an entry without a path gives "", as building a string
// from a null pointer is undefined.
std::string PathOf(const BEntry& entry)
{
  BPath path;
  entry.GetPath(&path);
  return path.Path() != nullptr ? path.Path() : "";
}

class StorageTest : public testing::Test {
protected:
  TempDir dir;
};

TEST_F(StorageTest, EntryStatusesForWhatAPathNames)
{
  const std::string file = dir.Write("file.wav", "data");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(file.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);

  // An entry is usable when the folder holding it exists, even if the last name does not:
  // "missing" is fine, "missing/deeper" is not. A dangling link is an entry in its own right, but
  // following it fails.
  struct Case {
    std::string path;
    bool traverse;
    status_t status;
  } cases[] = {
      {file, true, B_OK},
      {dir / "sub", true, B_OK},
      {dir / "missing", true, B_OK},
      {dir / "missing", false, B_OK},
      {dir / "missing/deeper", true, B_ENTRY_NOT_FOUND},
      {dir / "missing/deeper", false, B_ENTRY_NOT_FOUND},
      {dir / "file.wav/inside", false, B_NOT_A_DIRECTORY},
      {"", true, B_ENTRY_NOT_FOUND},
      {dir / "dangling", true, B_ENTRY_NOT_FOUND},
      {dir / "dangling", false, B_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BEntry(c.path.c_str(), c.traverse).InitCheck(), c.status) << c.path;
  // The cast picks the constructor that takes a path, since a bare nullptr would fit the one
  // taking an entry_ref as well.
  EXPECT_EQ(BEntry(static_cast<const char*>(nullptr), true).InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST_F(StorageTest, MissingNameInAnExistingDirectoryIsAnEntryThatDoesNotExist)
{
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // The link is in the folder part of the path. It must be resolved although the last name does
  // not exist, so "via/new.set" comes out as "sub/new.set".
  ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "via").c_str()), 0);
  BEntry missing((dir / "via/new.set").c_str(), true);
  ASSERT_EQ(missing.InitCheck(), B_OK);
  EXPECT_FALSE(missing.Exists());
  EXPECT_FALSE(missing.IsFile());
  EXPECT_EQ(PathOf(missing), dir / "sub/new.set");
  entry_ref ref;
  EXPECT_EQ(missing.GetRef(&ref), B_OK);

  // Directly below the root, folder and name must be joined without a second slash.
  BEntry rootLeaf("/no-such-entry-here", true);
  EXPECT_EQ(PathOf(rootLeaf), "/no-such-entry-here");
}

TEST_F(StorageTest, SymbolicLinkFollowedOnlyWhenTraversing)
{
  const std::string file = dir.Write("kick.wav", "data");
  const std::string link = dir / "kick-link.wav";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

  // The same path is opened twice, here and below; only the flag decides whether the target or the
  // link itself is meant.
  BEntry followed(link.c_str(), true);
  EXPECT_EQ(PathOf(followed), file);
  EXPECT_TRUE(followed.IsFile());

  BEntry named(link.c_str(), false);
  EXPECT_EQ(PathOf(named), link);
  EXPECT_TRUE(named.IsSymLink());

  // A reference keeps the link; a traversing entry made from it follows it.
  entry_ref ref;
  ASSERT_EQ(named.GetRef(&ref), B_OK);
  EXPECT_EQ(std::string(ref.Path()), link);
  EXPECT_EQ(PathOf(BEntry(&ref, false)), link);
  EXPECT_EQ(PathOf(BEntry(&ref, true)), file);
}

TEST_F(StorageTest, GetRefFailsForAnUnusableEntry)
{
  entry_ref ref;
  EXPECT_NE(BEntry((dir / "missing/deeper").c_str(), true).GetRef(&ref), B_OK);
  // A failed GetRef must not leave a half-filled reference behind.
  EXPECT_FALSE(ref.IsSet());
  EXPECT_EQ(BEntry().GetRef(&ref), B_NO_INIT);
}

TEST_F(StorageTest, ParentIntoTheEntryItselfNamesItsDirectory)
{
  const std::string file = dir.Write("Padthump", "binary");
  BEntry entry(file.c_str(), false);
  // The entry is both source and target, so GetParent must be done with the entry's own path
  // before it overwrites it.
  ASSERT_EQ(entry.GetParent(&entry), B_OK);
  EXPECT_EQ(PathOf(entry), dir.Path());
  EXPECT_TRUE(entry.IsDirectory());

  BEntry root("/", false);
  EXPECT_EQ(PathOf(root), "/");
  BEntry parent;
  EXPECT_NE(root.GetParent(&parent), B_OK);
  BEntry top("/tmp", false);
  // Cutting the name off "/tmp" must leave "/", not an empty path.
  ASSERT_EQ(top.GetParent(&parent), B_OK);
  EXPECT_EQ(PathOf(parent), "/");
}

TEST_F(StorageTest, RelativePathsAreTakenFromTheWorkingDirectory)
{
  dir.Write("here.wav", "x");
  // Given null and 0, getcwd allocates a buffer of the right size, which has to be freed here.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  EXPECT_EQ(PathOf(BEntry("here.wav", true)), dir / "here.wav");
  EXPECT_STREQ(BPath("here.wav").Path(), (dir / "here.wav").c_str());
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
}

TEST_F(StorageTest, PathIsNullUntilSet)
{
  BPath path;
  EXPECT_EQ(path.Path(), nullptr);
  EXPECT_EQ(path.InitCheck(), B_NO_INIT);
  path.SetTo("/a/b", "c.wav");
  EXPECT_STREQ(path.Path(), "/a/b/c.wav");
  EXPECT_STREQ(path.Leaf(), "c.wav");
}

TEST_F(StorageTest, ReadGivesEveryByteThenZero)
{
  // The length is passed because the bytes include a zero, which would otherwise end the string
  // after "a".
  const std::string bytes("a\0b\nc", 5);
  const std::string file = dir.Write("set", bytes);
  BEntry entry(file.c_str(), true);
  BFile in(&entry, B_READ_ONLY);
  ASSERT_EQ(in.InitCheck(), B_OK);
  EXPECT_TRUE(in.IsRegularFile());
  std::string read;
  char byte;
  // The loop ends at the end of the file and on an error alike; the extra Read below must give 0,
  // which tells the two apart.
  while (in.Read(&byte, 1) == 1)
    read += byte;
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(in.Read(&byte, 1), 0);
}

TEST_F(StorageTest, ReadFailsForWhatCannotBeRead)
{
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  char byte;
  BEntry missing((dir / "missing").c_str(), true);
  // Below 1 allows both an error and an empty read; what matters is that no byte is delivered.
  EXPECT_LT(BFile(&missing, B_READ_ONLY).Read(&byte, 1), 1);
  BEntry directory((dir / "sub").c_str(), true);
  BFile dirFile(&directory, B_READ_ONLY);
  EXPECT_FALSE(dirFile.IsRegularFile());
  EXPECT_LT(dirFile.Read(&byte, 1), 1);
}

TEST_F(StorageTest, OpeningAFifoNeverBlocks)
{
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  BEntry entry(fifo.c_str(), true);
  BFile in(&entry, B_READ_ONLY);  // would hang with a blocking open
  EXPECT_EQ(in.InitCheck(), B_OK);
  EXPECT_FALSE(in.IsRegularFile());
  // No reader: opening for writing fails at once instead of waiting.
  BFile out(fifo.c_str(), B_WRITE_ONLY);
  EXPECT_EQ(out.InitCheck(), B_OK);  // `in` is the reader
  // Closes the only reader. Opening a fifo for writing without blocking fails when nobody reads
  // it, so the next open must fail where the one before succeeded.
  in.Unset();
  BFile lonely(fifo.c_str(), B_WRITE_ONLY);
  EXPECT_NE(lonely.InitCheck(), B_OK);
}

TEST_F(StorageTest, WriteCreatesAndErases)
{
  const uint32 mode = B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE;
  // Pins the numeric value of the combined flags: 1537 is 1024 + 512 + 1, so each flag has a bit
  // of its own.
  ASSERT_EQ(mode, 1537u);
  const std::string file = dir / "out";
  {
    // The inner block ends the life of `out` before the file is read back.
    BFile out(file.c_str(), mode);
    ASSERT_EQ(out.InitCheck(), B_OK);
    EXPECT_EQ(out.Write("first line\n", 11), 11);
    EXPECT_EQ(out.Write("second\n", 7), 7);
  }
  EXPECT_EQ(TempDir::Read(file), "first line\nsecond\n");
  {
    // Opening again must erase the 18 bytes written before; otherwise the "x" would only replace
    // the first of them.
    BFile out(file.c_str(), mode);
    EXPECT_EQ(out.Write("x", 1), 1);
  }
  EXPECT_EQ(TempDir::Read(file), "x");

  // The create flag makes the file but not a missing folder. Writing to the unopened file then
  // gives a negative result, not 0 bytes written.
  BFile nowhere((dir / "missing/out").c_str(), mode);
  EXPECT_NE(nowhere.InitCheck(), B_OK);
  EXPECT_LT(nowhere.Write("x", 1), 0);
}

TEST_F(StorageTest, RenameReplacesOnlyWhenAskedTo)
{
  const std::string from = dir.Write("new", "new");
  const std::string to = dir.Write("old", "old");
  BEntry entry(from.c_str(), false);
  EXPECT_EQ(entry.Rename(to.c_str(), false), B_FILE_EXISTS);
  // The refused rename must leave the target's contents alone.
  EXPECT_EQ(TempDir::Read(to), "old");
  EXPECT_EQ(entry.Rename(to.c_str(), true), B_OK);
  EXPECT_EQ(TempDir::Read(to), "new");
  // The entry follows the file to its new name, so the Remove below deletes the renamed file.
  EXPECT_EQ(PathOf(entry), to);
  EXPECT_EQ(entry.Remove(), B_OK);
  EXPECT_FALSE(BEntry(to.c_str(), false).Exists());
}

// The home folder is HOME, as for every program of the desktop; where HOME is
// unset or no absolute path, the user's entry in the password database.
TEST_F(StorageTest, UserDirectoryIsHomeOrElseThePasswordDatabasesEntry)
{
  const char* const formerHome = std::getenv("HOME");
  // A copy, because setenv and unsetenv may invalidate the text getenv returned; after that
  // `formerHome` is only compared with null.
  const std::string kept = formerHome != nullptr ? formerHome : "";
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  // Copied as well, since getpwuid returns static storage that a later lookup may overwrite.
  const std::string database = user->pw_dir;
  struct Case {
    const char* home;  // null: unset
    std::string found;
  } cases[] = {
      {dir.Path().c_str(), dir.Path()},
      {nullptr, database},
      {"relative/home", database},
      {"", database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home != nullptr ? c.home : "(unset)");
    if (c.home != nullptr)
      ASSERT_EQ(setenv("HOME", c.home, 1), 0);
    else
      ASSERT_EQ(unsetenv("HOME"), 0);
    BPath path;
    ASSERT_EQ(find_directory(B_USER_DIRECTORY, &path), B_OK);
    EXPECT_STREQ(path.Path(), c.found.c_str());
  }
  // Starts out set, to show that a failed lookup clears the path instead of leaving the old one to
  // be used.
  BPath path("/left/over");
  EXPECT_EQ(find_directory(static_cast<directory_which>(0), &path), B_BAD_VALUE);
  EXPECT_EQ(path.Path(), nullptr);
  EXPECT_EQ(find_directory(B_USER_DIRECTORY, nullptr), B_BAD_VALUE);
  // An unset HOME is restored as unset, which is not the same as an empty one.
  if (formerHome != nullptr)
    setenv("HOME", kept.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
