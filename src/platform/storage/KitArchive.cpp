#include "KitArchive.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "FileUtil.h"
#include "KitFile.h"
#include "KitReaders.h"

namespace storage {

namespace {

constexpr std::string_view kArchiveExtension = ".h2drumkit";
constexpr const char* kCompleteMark = ".padthump-unpacked";

status_t LastError() { return StatusFromErrno(errno); }

// What the mark of a complete unpack says about its archive.
std::string ArchiveStamp(const struct stat& info)
{
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%lld %lld.%09ld\n", static_cast<long long>(info.st_size),
                static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec);
  return stamp;
}

bool IsCompleteFor(const std::string& folder, const std::string& stamp)
{
  std::string mark;
  return ReadRegularFile((folder + "/" + kCompleteMark).c_str(), 256, &mark) == B_OK &&
         mark == stamp;
}

// The kit description at the top of the unpacked folder, or in the first of
// its folders (by name) that holds one: archives hold the kit's own folder.
status_t FindKitFile(const std::string& folder, std::string* kitFile)
{
  struct stat info;
  const std::string top = folder + "/" + kKitFileName;
  if (stat(top.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    *kitFile = top;
    return B_OK;
  }
  std::vector<std::string> candidates;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string inner = entry.path().string() + "/" + kKitFileName;
    if (stat(inner.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      candidates.push_back(inner);
  }
  if (candidates.empty())
    return B_NAME_NOT_FOUND;
  *kitFile = *std::min_element(candidates.begin(), candidates.end());
  return B_OK;
}

// The archive's name without its extension, as one harmless file name.
std::string CacheName(std::string_view archivePath)
{
  std::string name(archivePath.substr(archivePath.rfind('/') + 1));
  if (name.size() >= kArchiveExtension.size()) {
    std::string tail = name.substr(name.size() - kArchiveExtension.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (tail == kArchiveExtension)
      name.resize(name.size() - kArchiveExtension.size());
  }
  // Hidden names are the unpacks in progress, and "." and ".." no names.
  if (name.empty() || name.front() == '.')
    name.insert(0, "_");
  return name;
}

status_t MakeDirectories(const std::string& path)
{
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error)
    return StatusFromErrno(error.value());
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

void RemoveTree(const std::string& path)
{
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

// Puts the complete unpack in temp at final. An earlier unpack there (of
// another archive of the same name, or unmarked) is swapped out in one step
// and removed, so the name never holds half a kit.
status_t PutInPlace(const std::string& temp, const std::string& final, const std::string& stamp)
{
  if (rename(temp.c_str(), final.c_str()) == 0)
    return B_OK;
  if (errno != EEXIST && errno != ENOTEMPTY)
    return LastError();
  // Another run may have put the same archive there meanwhile.
  if (IsCompleteFor(final, stamp)) {
    RemoveTree(temp);
    return B_OK;
  }
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) != 0)
    return LastError();
  RemoveTree(temp);
  return B_OK;
}

}  // namespace

std::string KitCacheDirectory()
{
  std::string cache;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* user = getpwuid(getuid());
      home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
      return "";
    cache = std::string(home) + "/.cache";
  }
  return cache + "/padthump/kits";
}

status_t UnpackKitArchive(const char* archivePath, const std::string& cacheDirectory,
                          uint64 maxBytes, std::string* kitFile)
{
  if (archivePath == nullptr || kitFile == nullptr || cacheDirectory.empty())
    return B_BAD_VALUE;
  struct stat info;
  if (stat(archivePath, &info) != 0)
    return LastError();
  if (!S_ISREG(info.st_mode))
    return B_BAD_TYPE;
  const std::string stamp = ArchiveStamp(info);
  const std::string final = cacheDirectory + "/" + CacheName(archivePath);
  if (IsCompleteFor(final, stamp))
    return FindKitFile(final, kitFile);

  const KitReaders::Entries* const readers = KitReaders::Find();
  if (readers == nullptr)
    return B_UNSUPPORTED;
  const status_t made = MakeDirectories(cacheDirectory);
  if (made != B_OK)
    return made;
  std::string temp = cacheDirectory + "/." + CacheName(archivePath) + ".XXXXXX";
  if (mkdtemp(temp.data()) == nullptr)
    return LastError();
  status_t status = readers->extract(archivePath, temp.c_str(), maxBytes);
  std::string unpackedKit;
  if (status == B_OK)
    status = FindKitFile(temp, &unpackedKit);
  if (status == B_OK)
    status = ReplaceFile((temp + "/" + kCompleteMark).c_str(), stamp);
  if (status != B_OK) {
    RemoveTree(temp);
    return status;
  }
  status = PutInPlace(temp, final, stamp);
  if (status != B_OK) {
    RemoveTree(temp);
    return status;
  }
  return FindKitFile(final, kitFile);
}

}  // namespace storage
