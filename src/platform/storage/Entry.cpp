/*
 * Names a file system entry by an absolute path and a status. Both forms of SetTo() meet in the
 * one taking a path, which drops the old state, checks that the entry or at least its directory
 * exists, and stores the path only on success. The type tests ask the file system afresh on each
 * call, so their answers can change while the entry stays the same. Rename() moves the stored path
 * along, and Remove() leaves the entry unset.
 */
#include "Entry.h"

#include <sys/stat.h>
#include <cstdio>
#include <cstring>

#include "Path.h"
#include "PathUtil.h"

namespace {

// Looks at the link itself, so a link whose target has gone still counts; a missing path gives
// false.
bool IsLink(const std::string& path)
{
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The path of a missing entry whose directory exists, with the directory's
// links resolved.
status_t ResolveAbstract(const std::string& absolutePath, std::string* resolved)
{
  const std::string leaf = storage::Leaf(absolutePath);
  std::string directory;
  // None of these can name a new file: "." and ".." stand for directories.
  if (leaf.empty() || leaf == "." || leaf == "..")
    return B_ENTRY_NOT_FOUND;
  const status_t status = storage::Resolve(storage::Parent(absolutePath), &directory);
  if (status != B_OK)
    return status;
  struct stat info;
  if (stat(directory.c_str(), &info) != 0)
    return StatusFromErrno(errno);
  // The root needs a case of its own: "/" and "new" give "/new", not "//new", while "/tmp" and
  // "new" give "/tmp/new".
  if (!S_ISDIR(info.st_mode))
    return B_NOT_A_DIRECTORY;
  *resolved = directory == "/" ? "/" + leaf : directory + "/" + leaf;
  return B_OK;
}

}  // namespace

BEntry::BEntry(const char* path, bool traverse) { SetTo(path, traverse); }

BEntry::BEntry(const entry_ref* ref, bool traverse) { SetTo(ref, traverse); }

status_t BEntry::SetTo(const char* path, bool traverse)
{
  // Clears fPath before path is read, so path must not point into this entry's own AbsolutePath().
  Unset();
  if (path == nullptr || path[0] == '\0')
    return fStatus = B_ENTRY_NOT_FOUND;
  std::string absolute = storage::Absolute(path);
  if (absolute.empty())
    return fStatus = B_ENTRY_NOT_FOUND;

  if (traverse) {
    std::string resolved;
    status_t status = storage::Resolve(absolute, &resolved);
    // A name not yet taken in an existing directory is still an entry, as
    // a file about to be created is; a dangling link is not.
    if (status == B_ENTRY_NOT_FOUND && !IsLink(absolute))
      status = ResolveAbstract(absolute, &resolved);
    if (status != B_OK)
      return fStatus = status;
    absolute = resolved;
  } else {
    // Without traverse the path is stored as named, links in its directories included; the
    // resolved form only proves that the directory of a missing entry exists.
    struct stat info;
    if (lstat(absolute.c_str(), &info) != 0) {
      std::string resolved;
      const status_t status = ResolveAbstract(absolute, &resolved);
      if (status != B_OK)
        return fStatus = status;
    }
  }
  fPath = absolute;
  return fStatus = B_OK;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse)
{
  if (ref == nullptr) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str(), traverse);
}

void BEntry::Unset()
{
  fPath.clear();
  fStatus = B_NO_INIT;
}

bool BEntry::Exists() const
{
  struct stat info;
  // As lstat does not follow a final link, a dangling link exists, and a link to a file is a link
  // and not a file.
  return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0;
}

bool BEntry::IsFile() const
{
  struct stat info;
  return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool BEntry::IsDirectory() const
{
  struct stat info;
  return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool BEntry::IsSymLink() const
{
  struct stat info;
  return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

status_t BEntry::GetRef(entry_ref* ref) const
{
  if (ref == nullptr)
    return B_BAD_VALUE;
  if (fStatus != B_OK)
    return fStatus;
  ref->path = fPath;
  return B_OK;
}

status_t BEntry::GetPath(BPath* path) const
{
  if (path == nullptr)
    return B_BAD_VALUE;
  if (fStatus != B_OK) {
    path->Unset();
    return fStatus;
  }
  return path->SetTo(fPath.c_str());
}

status_t BEntry::GetParent(BEntry* parent) const
{
  if (parent == nullptr)
    return B_BAD_VALUE;
  if (fStatus != B_OK)
    return fStatus;
  // Copied first: the parent may be this very entry.
  const std::string directory = storage::Parent(fPath);
  if (directory.empty())
    return B_ENTRY_NOT_FOUND;
  return parent->SetTo(directory.c_str(), false);
}

status_t BEntry::Rename(const char* path, bool clobber)
{
  if (fStatus != B_OK)
    return fStatus;
  if (path == nullptr || path[0] == '\0')
    return B_BAD_VALUE;
  const std::string target = storage::Absolute(path);
  struct stat info;
  // A dangling link at the target counts as existing too.
  if (!clobber && lstat(target.c_str(), &info) == 0)
    return B_FILE_EXISTS;
  // A link at either end is itself renamed or replaced, not what it points to. On failure fPath
  // still names the old place.
  if (std::rename(fPath.c_str(), target.c_str()) != 0)
    return StatusFromErrno(errno);
  fPath = target;
  return B_OK;
}

status_t BEntry::Remove()
{
  if (fStatus != B_OK)
    return fStatus;
  // Takes a file, a link itself or an empty directory; a directory with entries in it fails, and
  // the entry stays set.
  if (std::remove(fPath.c_str()) != 0)
    return StatusFromErrno(errno);
  Unset();
  return B_OK;
}
