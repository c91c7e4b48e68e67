#pragma once

#include <string>

#include "StorageDefs.h"

class BEntry;
struct entry_ref;

// An absolute path. Path() gives null while no path is set.
class BPath {
public:
  BPath() = default;
  BPath(const char* path, const char* leaf = nullptr);

  status_t SetTo(const char* path, const char* leaf = nullptr);
  void Unset();

  status_t InitCheck() const { return fStatus; }
  const char* Path() const { return fStatus == B_OK ? fPath.c_str() : nullptr; }
  const char* Leaf() const;

private:
  std::string fPath;
  status_t fStatus = B_NO_INIT;
};
