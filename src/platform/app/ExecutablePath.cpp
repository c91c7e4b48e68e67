/*
 * Gives the path of the running executable, or the override while one is set; setting an empty
 * path restores the platform's answer.
 */
#include "ExecutablePath.h"

#include <mutex>

#include <PlatformModule.h>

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
  return PlatformModule::ExecutableFile();
}

void SetExecutablePathOverride(const std::string& path)
{
  const std::lock_guard<std::mutex> lock(gOverrideLock);
  gOverride = path;
}
