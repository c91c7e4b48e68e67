#pragma once

#include <string>

#include "SupportDefs.h"

// Path helpers shared by the storage classes. Lexical only: nothing here
// touches the file system except Absolute (which reads the working directory)
// and Resolve.
namespace storage {

// The path made absolute against the working directory; empty on failure.
std::string Absolute(const std::string& path);
// The parent directory of an absolute path; "/" has none and gives "".
std::string Parent(const std::string& absolutePath);
// The last component of an absolute path.
std::string Leaf(const std::string& absolutePath);
// Every symbolic link resolved; fails when the entry does not exist.
status_t Resolve(const std::string& absolutePath, std::string* resolved);

}  // namespace storage
