#include "KitFile.h"

#include <string>

#include "FileUtil.h"
#include "KitReaders.h"

namespace storage {

namespace {

// The largest description Debian's kits have is about 100 KB; one a hundred
// times that is no kit, and parsing it would only take memory.
constexpr size_t kMaxKitFileSize = 16 << 20;

std::string FolderOf(std::string_view path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

}  // namespace

status_t ReadKitFile(const char* path, std::vector<KitFileInstrument>* instruments)
{
  if (path == nullptr || instruments == nullptr)
    return B_BAD_VALUE;
  instruments->clear();
  std::string content;
  const status_t read = ReadRegularFile(path, kMaxKitFileSize, &content);
  if (read != B_OK)
    return read;
  return ParseKitFile(content, FolderOf(path), instruments);
}

status_t ParseKitFile(std::string_view content, std::string_view folder,
                      std::vector<KitFileInstrument>* instruments)
{
  if (instruments == nullptr)
    return B_BAD_VALUE;
  instruments->clear();
  const KitReaders::Entries* const readers = KitReaders::Find();
  if (readers == nullptr)
    return B_UNSUPPORTED;
  return readers->parse(content, folder, instruments);
}

}  // namespace storage
