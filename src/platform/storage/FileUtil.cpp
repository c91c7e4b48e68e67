#include "FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>

#include "Entry.h"
#include "File.h"
#include "PathUtil.h"

namespace storage {

namespace {

// Only a regular file we may write may be replaced: the rename would
// otherwise put a file in place of a device or FIFO, or of a file its owner
// made read only. Root may open any file for writing, so a file without any
// write bit counts as read only too.
status_t MayReplace(const BEntry& existing)
{
  if (!existing.IsFile())
    return B_BAD_TYPE;
  BFile file(&existing, B_WRITE_ONLY);
  if (file.InitCheck() != B_OK)
    return file.InitCheck();
  mode_t permissions = 0;
  const status_t status = file.GetPermissions(&permissions);
  if (status != B_OK)
    return status;
  return (permissions & 0222) != 0 ? B_OK : B_NOT_ALLOWED;
}

// A name of its own, always this short, so that a target whose name is as
// long as the file system allows still has room beside it.
std::string TempLeaf(uint64_t serial)
{
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, ".padthump-%012llx",
                static_cast<unsigned long long>(serial & 0xffffffffffffULL));
  return leaf;
}

// A new, empty file beside target, with the target's permissions if it exists.
status_t CreateTempBeside(const std::string& target, BFile* file, std::string* tempPath)
{
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash);
  std::random_device seed;
  std::mt19937_64 serials((static_cast<uint64_t>(seed()) << 32) ^ seed() ^
                          static_cast<uint64_t>(getpid()));
  status_t status = B_ERROR;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *tempPath = directory + "/" + TempLeaf(serials());
    status = file->SetTo(tempPath->c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
    if (status != B_FILE_EXISTS)
      break;
  }
  if (status != B_OK) {
    tempPath->clear();
    return status;
  }
  mode_t permissions;
  BFile existing(target.c_str(), B_READ_ONLY);
  if (existing.GetPermissions(&permissions) == B_OK)
    file->SetPermissions(permissions);
  return B_OK;
}

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;

// The file a save to path writes: path itself, or the end of the chain of
// links that starts there, which need not exist yet, so that a link whose
// file has gone gets it back rather than being replaced. Its directory must
// exist: nothing is made but the file.
status_t SaveTarget(const char* path, std::string* target)
{
  std::string current = Absolute(path);
  if (current.empty())
    return B_ENTRY_NOT_FOUND;
  for (int links = 0;; ++links) {
    struct stat info;
    const bool present = lstat(current.c_str(), &info) == 0;
    if (!present && errno != ENOENT)
      return StatusFromErrno(errno);
    if (!present || !S_ISLNK(info.st_mode)) {
      // A name not yet taken gets its directory's links resolved here.
      const BEntry end(current.c_str(), true);
      if (end.InitCheck() != B_OK)
        return end.InitCheck();
      *target = end.AbsolutePath();
      return B_OK;
    }
    if (links == kMaxLinks)
      return B_LINK_LIMIT;
    char text[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), text, sizeof text);
    if (length < 0)
      return StatusFromErrno(errno);
    if (static_cast<size_t>(length) >= sizeof text)
      return B_NAME_TOO_LONG;
    const std::string next(text, static_cast<size_t>(length));
    // A relative link names a place beside the link, as the kernel takes it.
    current = next.front() == '/' ? next : Parent(current) + "/" + next;
  }
}

status_t WriteAll(BFile* file, std::string_view content)
{
  const ssize_t written = file->Write(content.data(), content.size());
  if (written < 0)
    return static_cast<status_t>(written);
  if (written != static_cast<ssize_t>(content.size()))
    return B_IO_ERROR;
  return file->Sync();
}

}  // namespace

status_t ReadRegularFile(const char* path, size_t maxSize, std::string* content,
                         ContentComplete complete)
{
  if (content == nullptr)
    return B_BAD_VALUE;
  BEntry entry(path, true);
  if (entry.InitCheck() != B_OK)
    return entry.InitCheck();
  if (!entry.Exists())
    return B_ENTRY_NOT_FOUND;
  if (!entry.IsFile())
    return B_BAD_TYPE;
  // Checked again on the open file: a FIFO or device put there meanwhile
  // would block or never end.
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK)
    return file.InitCheck();
  if (!file.IsRegularFile())
    return B_BAD_TYPE;
  char block[4096];
  for (;;) {
    const ssize_t count = file.Read(block, sizeof block);
    if (count < 1)
      return B_OK;
    content->append(block, static_cast<size_t>(count));
    if (complete != nullptr && complete(*content))
      return B_OK;
    if (content->size() > maxSize)
      return B_FILE_TOO_LARGE;
  }
}

status_t ReplaceFile(const char* path, std::string_view content)
{
  if (path == nullptr)
    return B_BAD_VALUE;
  std::string target;
  status_t status = SaveTarget(path, &target);
  if (status != B_OK)
    return status;
  const BEntry entry(target.c_str(), false);
  if (entry.Exists()) {
    status = MayReplace(entry);
    if (status != B_OK)
      return status;
  }
  BFile file;
  std::string tempPath;
  status = CreateTempBeside(target, &file, &tempPath);
  if (status != B_OK)
    return status;
  status = WriteAll(&file, content);
  file.Unset();
  BEntry temp(tempPath.c_str(), false);
  if (status == B_OK)
    status = temp.Rename(target.c_str(), true);
  if (status != B_OK)
    temp.Remove();
  return status;
}

bool MayCreateIn(const char* directory)
{
  struct stat info;
  if (directory == nullptr || directory[0] == '\0' || stat(directory, &info) != 0 ||
      !S_ISDIR(info.st_mode))
    return false;
  // As the effective user, who makes the file; access() alone would ask for
  // the real one.
  return faccessat(AT_FDCWD, directory, W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace storage
