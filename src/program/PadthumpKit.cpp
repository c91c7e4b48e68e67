/*
 * Recognises drum kits by path and turns them into drumsets. KindOf sorts the path into a kind,
 * KitFileOf turns that kind into the path of a description file, unpacking an archive into the
 * cache first, and KitAsSet reads the description and has PadsForKit spread its instruments over
 * the pads. OpensAsDrumset relies on the same KindOf, so a dropped file is judged as loading will
 * judge it.
 */
#include "PadthumpKit.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <Entry.h>
#include <FileUtil.h>
#include <KitArchive.h>
#include <KitFile.h>

#include "KitPads.h"

namespace {

constexpr std::string_view kArchiveExtension = ".h2drumkit";

enum KitKind {
  KIT_NONE,
  KIT_FILE,
  KIT_FOLDER,
  KIT_ARCHIVE,
};

std::string_view LeafOf(std::string_view path)
{
  // "/kits/rock/" gives "rock"; a name without a slash comes back whole, since npos + 1 is 0.
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  return path.substr(path.rfind('/') + 1);
}

bool EndsWithArchiveExtension(std::string_view leaf)
{
  // A name that is nothing but the extension is no archive.
  if (leaf.size() <= kArchiveExtension.size())
    return false;
  const std::string_view tail = leaf.substr(leaf.size() - kArchiveExtension.size());
  return std::equal(tail.begin(), tail.end(), kArchiveExtension.begin(), [](char a, char b) {
    // Only the path's side is lowered, so the constant must stay in lower case. The cast matters
    // because tolower is undefined for negative char values.
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

std::string InFolder(const char* folder)
{
  std::string path(folder);
  if (!path.ends_with('/'))
    path += '/';
  return path + storage::kKitFileName;
}

KitKind KindOf(const char* path)
{
  const BEntry entry(path, true);
  // Folders are settled first, so one named "x.h2drumkit" counts by its contents, not its name.
  if (entry.IsDirectory()) {
    const BEntry inside(InFolder(path).c_str(), true);
    return inside.IsFile() ? KIT_FOLDER : KIT_NONE;
  }
  const std::string_view leaf = LeafOf(path);
  if (leaf == storage::kKitFileName)
    return KIT_FILE;
  return EndsWithArchiveExtension(leaf) ? KIT_ARCHIVE : KIT_NONE;
}

// The kit description to read, or an empty path when there is none.
std::string KitFileOf(const char* path, KitKind kind)
{
  switch (kind) {
    case KIT_FILE:
      return path;
    case KIT_FOLDER:
      return InFolder(path);
    case KIT_ARCHIVE: {
      const std::string cache = storage::KitCacheDirectory();
      std::string kitFile;
      if (cache.empty() ||
          storage::UnpackKitArchive(path, cache, storage::kMaxKitUnpackedBytes, &kitFile) != B_OK)
        return "";
      return kitFile;
    }
    case KIT_NONE:
      break;
  }
  return "";
}

}  // namespace

bool OpensAsDrumset(const char* path)
{
  if (KindOf(path) != KIT_NONE)
    return true;
  // Only the header line is needed to tell.
  std::string content;
  // One byte past the header takes in its line feed, or the extra character that makes the line
  // differ.
  storage::ReadRegularFile(path, DRUMSET_HEADER.size() + 1, &content,
                           [](std::string_view read) { return read.find('\n') != read.npos; });
  return std::string_view(content).substr(0, content.find('\n')) == DRUMSET_HEADER;
}

ParsedSet KitAsSet(const char* path, ParsedSet set)
{
  const KitKind kind = KindOf(path);
  if (kind == KIT_NONE)
    return set;
  // Kept apart from set, so that a kit that fails hands back none of set's paths.
  ParsedSet kit;
  const std::string kitFile = KitFileOf(path, kind);
  std::vector<storage::KitFileInstrument> read;
  if (kitFile.empty() || storage::ReadKitFile(kitFile.c_str(), &read) != B_OK)
    return kit;
  std::vector<KitInstrument> instruments;
  instruments.reserve(read.size());
  for (storage::KitFileInstrument& instrument : read)
    instruments.push_back({std::move(instrument.name), std::move(instrument.sample)});
  kit.paths = PadsForKit(instruments);
  kit.outcome = SET_VALID;
  return kit;
}
