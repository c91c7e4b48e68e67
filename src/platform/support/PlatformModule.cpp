#include "PlatformModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <limits.h>
#include <unistd.h>

namespace PlatformModule {

namespace {

// The folder beside the executable that holds the modules (the build's
// PADTHUMP_APP_MODULE_DIR).
const char* const kFolder = "modules";

std::string ExecutableDirectory()
{
  const std::string file = ExecutableFile();
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace

std::string ExecutableFile()
{
  // The kernel's link resolves every symbolic link on the way, so a program
  // started through a launcher on the PATH finds its own directory.
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return {};
  return std::string(path, static_cast<size_t>(length));
}

void* FindEntry(const char* fileName, const char* symbol, std::string* error)
{
  const std::string directory = ExecutableDirectory();
  if (directory.empty()) {
    *error = std::string(fileName) + ": the program's own directory is unknown";
    return nullptr;
  }
  // A path with a slash is opened as it is, never looked up.
  const std::string path = directory + "/" + kFolder + "/" + fileName;
  // Never closed: see the header.
  void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* const text = dlerror();
    *error = text != nullptr ? text : path + ": cannot be opened";
    return nullptr;
  }
  dlerror();
  void* const entry = dlsym(handle, symbol);
  if (entry == nullptr) {
    const char* const text = dlerror();
    *error = text != nullptr ? text : path + ": no " + symbol;
  }
  return entry;
}

void* FindEntryOrSay(const char* fileName, const char* symbol, const char* unavailable)
{
  std::string error;
  void* const entry = FindEntry(fileName, symbol, &error);
  if (entry == nullptr)
    std::fprintf(stderr, "padthump: %s: %s\n", unavailable, error.c_str());
  return entry;
}

}  // namespace PlatformModule
