/*
 * Keeps an absolute path together with a status: SetTo resets both before it checks its arguments,
 * so a failed call leaves no earlier path behind, and Leaf gives null until one succeeds.
 */
#include "Path.h"

#include "PathUtil.h"

BPath::BPath(const char* path, const char* leaf) { SetTo(path, leaf); }

status_t BPath::SetTo(const char* path, const char* leaf)
{
  Unset();
  if (path == nullptr || path[0] == '\0')
    return fStatus = B_BAD_VALUE;
  std::string absolute = storage::Absolute(path);
  if (absolute.empty())
    return fStatus = B_ENTRY_NOT_FOUND;
  if (leaf != nullptr && leaf[0] != '\0') {
    if (leaf[0] == '/')
      return fStatus = B_BAD_VALUE;
    // Keeps the root's slash from doubling: "/" with "tmp" gives "/tmp".
    if (absolute.back() != '/')
      absolute += '/';
    absolute += leaf;
  }
  fPath = absolute;
  return fStatus = B_OK;
}

void BPath::Unset()
{
  fPath.clear();
  fStatus = B_NO_INIT;
}

const char* BPath::Leaf() const
{
  if (fStatus != B_OK)
    return nullptr;
  const size_t slash = fPath.rfind('/');
  return fPath.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}
