#include "KitArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

namespace storage::KitArchiveReader {

namespace {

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

}  // namespace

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

}  // namespace storage::KitArchiveReader
