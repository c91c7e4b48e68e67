#include "ExecutablePath.h"

#include <unistd.h>

#include <mutex>

namespace {

std::mutex gOverrideLock;
std::string gOverride;

}  // namespace

std::string ExecutablePath()
{
  {
    const std::lock_guard<std::mutex> lock(gOverrideLock);
    if (!gOverride.empty())
      return gOverride;
  }
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0)
    return {};
  path.resize(static_cast<size_t>(length));
  return path;
}

void SetExecutablePathOverride(const std::string& path)
{
  const std::lock_guard<std::mutex> lock(gOverrideLock);
  gOverride = path;
}
