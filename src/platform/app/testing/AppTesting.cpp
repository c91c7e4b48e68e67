/*
 * Rejects relative paths, the empty one included, with B_BAD_VALUE before setting the override.
 */
#include "AppTesting.h"

#include "ExecutablePath.h"

namespace AppTesting {

status_t SetExecutablePath(const char* path)
{
  if (path != nullptr && path[0] != '/')
    return B_BAD_VALUE;
  SetExecutablePathOverride(path != nullptr ? path : "");
  return B_OK;
}

}  // namespace AppTesting
