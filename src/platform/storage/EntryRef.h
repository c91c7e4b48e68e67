#pragma once

#include <string>

#include "StorageDefs.h"

// A reference to a file system entry. Here it holds the entry's absolute path;
// the last component is kept as named, so a reference to a symbolic link names
// the link and not its target.
struct entry_ref {
  entry_ref() = default;
  explicit entry_ref(const char* absolutePath);

  const char* Path() const { return path.c_str(); }
  bool IsSet() const { return !path.empty(); }

  bool operator==(const entry_ref& other) const { return path == other.path; }
  bool operator!=(const entry_ref& other) const { return path != other.path; }

  std::string path;
};
