#pragma once

#include <string>

#include "EntryRef.h"
#include "StorageDefs.h"

class BPath;

// An entry of the file system, found by path or by reference. InitCheck()
// gives B_OK for an entry that exists, and also for a name not yet taken in
// an existing directory (Exists() tells them apart). With traverse set, a
// symbolic link as the last component (and any link it leads to) is followed
// to its target.
class BEntry {
public:
  BEntry() = default;
  BEntry(const char* path, bool traverse = false);
  BEntry(const entry_ref* ref, bool traverse = false);

  status_t SetTo(const char* path, bool traverse = false);
  status_t SetTo(const entry_ref* ref, bool traverse = false);
  void Unset();

  status_t InitCheck() const { return fStatus; }
  bool Exists() const;
  bool IsFile() const;
  bool IsDirectory() const;
  bool IsSymLink() const;

  status_t GetRef(entry_ref* ref) const;
  status_t GetPath(BPath* path) const;
  // Works with the entry itself as the argument: it then names its directory.
  status_t GetParent(BEntry* parent) const;

  // Renames within or across directories; without clobber an existing target
  // makes it fail with B_FILE_EXISTS. The entry then names the new path.
  status_t Rename(const char* path, bool clobber = false);
  status_t Remove();

  // The absolute path, empty when unset.
  const std::string& AbsolutePath() const { return fPath; }

private:
  std::string fPath;
  status_t fStatus = B_NO_INIT;
};
