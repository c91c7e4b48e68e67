#include "KitArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "FileUtil.h"
#include "KitFile.h"

namespace storage {

namespace {

constexpr std::string_view kArchiveExtension = ".h2drumkit";
constexpr const char* kCompleteMark = ".padthump-unpacked";
// Debian's largest kit has a few hundred files; a million empty members
// would fill the file system's table long before its space.
constexpr size_t kMaxMembers = 100'000;

status_t LastError() { return StatusFromErrno(errno); }

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

class FileCloser {
public:
  explicit FileCloser(int fd) : fFd(fd) {}
  ~FileCloser()
  {
    if (fFd >= 0)
      close(fFd);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  int Get() const { return fFd; }

private:
  int fFd;
};

std::vector<std::string_view> Components(std::string_view path)
{
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".")
      parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

// A member's path, or a link's target, that can only lead below the folder
// it is taken from: relative and without "..". Any link kept to that rule
// points below its own folder, so following links never leads out either.
bool StaysInside(const char* path)
{
  if (path == nullptr || path[0] == '\0' || path[0] == '/')
    return false;
  const std::vector<std::string_view> parts = Components(path);
  return std::none_of(parts.begin(), parts.end(),
                      [](std::string_view part) { return part == ".."; });
}

std::string Join(const std::string& folder, std::string_view member)
{
  std::string path = folder;
  for (const std::string_view part : Components(member)) {
    path += '/';
    path += part;
  }
  return path;
}

// The folders of path below root, made where missing.
status_t MakeParents(const std::string& root, std::string_view member)
{
  const std::vector<std::string_view> parts = Components(member);
  std::string path = root;
  for (size_t index = 0; index + 1 < parts.size(); ++index) {
    path += '/';
    path += parts[index];
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      return LastError();
  }
  return B_OK;
}

// The member's data, written at its offsets; every byte up to the file's
// end counts against the limit, holes too, as the unpacked kit takes them.
status_t WriteData(archive* reader, int fd, uint64 maxBytes, uint64* total)
{
  uint64 end = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int result = archive_read_data_block(reader, &block, &size, &offset);
    if (result == ARCHIVE_EOF)
      return B_OK;
    if (result < ARCHIVE_WARN || offset < 0)
      return B_BAD_VALUE;
    const uint64 blockEnd = static_cast<uint64>(offset) + size;
    if (blockEnd > end) {
      *total += blockEnd - end;
      end = blockEnd;
    }
    if (*total > maxBytes)
      return B_FILE_TOO_LARGE;
    const char* bytes = static_cast<const char*>(block);
    size_t done = 0;
    while (done < size) {
      const ssize_t written = pwrite(fd, bytes + done, size - done, offset + done);
      if (written < 0)
        return LastError();
      done += static_cast<size_t>(written);
    }
  }
}

status_t ExtractMember(archive* reader, archive_entry* entry, const std::string& root,
                       uint64 maxBytes, uint64* total)
{
  const char* member = archive_entry_pathname(entry);
  if (!StaysInside(member))
    return B_NOT_ALLOWED;
  if (Components(member).empty())
    return B_OK;  // the archive's own top folder, "."
  const std::string path = Join(root, member);
  const status_t parents = MakeParents(root, member);
  if (parents != B_OK)
    return parents;

  if (const char* target = archive_entry_hardlink(entry)) {
    if (!StaysInside(target))
      return B_NOT_ALLOWED;
    return link(Join(root, target).c_str(), path.c_str()) == 0 ? B_OK : LastError();
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST ? B_OK : LastError();
    case AE_IFLNK:
      if (!StaysInside(archive_entry_symlink(entry)))
        return B_NOT_ALLOWED;
      return symlink(archive_entry_symlink(entry), path.c_str()) == 0 ? B_OK : LastError();
    case AE_IFREG: {
      // Never through a link or over a file an earlier member made.
      const FileCloser file(
          open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (file.Get() < 0)
        return LastError();
      return WriteData(reader, file.Get(), maxBytes, total);
    }
    default:
      // Devices and FIFOs have no place in a kit; they are left out.
      return B_OK;
  }
}

status_t Extract(const char* archivePath, const std::string& root, uint64 maxBytes)
{
  const ArchiveReader reader(archive_read_new());
  if (!reader)
    return B_NO_MEMORY;
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath, 1 << 16) != ARCHIVE_OK)
    return B_BAD_VALUE;
  uint64 total = 0;
  size_t members = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(reader.get(), &entry);
    if (result == ARCHIVE_EOF)
      return members > 0 ? B_OK : B_BAD_VALUE;
    if (result < ARCHIVE_WARN)
      return B_BAD_VALUE;
    if (++members > kMaxMembers)
      return B_FILE_TOO_LARGE;
    const status_t status = ExtractMember(reader.get(), entry, root, maxBytes, &total);
    if (status != B_OK)
      return status;
  }
}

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

  const status_t made = MakeDirectories(cacheDirectory);
  if (made != B_OK)
    return made;
  std::string temp = cacheDirectory + "/." + CacheName(archivePath) + ".XXXXXX";
  if (mkdtemp(temp.data()) == nullptr)
    return LastError();
  status_t status = Extract(archivePath, temp, maxBytes);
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
