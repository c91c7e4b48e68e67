#include "SoundPrefetch.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <Entry.h>

#include "EarlyOpens.h"

namespace {

// Only files named as FLAC or Ogg are opened early: a PCM file opens in
// about 20 us, less than waking another thread for it costs, and ten MP3
// files of a drum hit's length opened early took as long as opened in turn.
// A file named otherwise is only opened later, by its sound.
bool NamedCompressed(const char* path)
{
  constexpr const char* kExtensions[] = {".flac", ".ogg", ".oga", ".opus"};
  const std::string_view name(path);
  for (const std::string_view extension : kExtensions) {
    if (name.size() > extension.size() &&
        std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return true;
  }
  return false;
}

}  // namespace

BSoundPrefetch::BSoundPrefetch(const char* const* paths, int32 count)
{
  std::vector<std::string> resolved;
  for (int32 i = 0; i < count; i++) {
    if (paths[i] == nullptr || !NamedCompressed(paths[i]))
      continue;
    // Resolved as a sound's maker resolves them, so that the sound finds its
    // early open by the path its entry_ref holds.
    entry_ref ref;
    const BEntry entry(paths[i], true);
    if (entry.InitCheck() == B_OK && entry.GetRef(&ref) == B_OK)
      resolved.push_back(ref.path);
  }
  if (resolved.empty())
    return;
  fOpens = std::make_shared<EarlyOpens>(std::move(resolved));
  EarlyOpens::Register(fOpens);
}

BSoundPrefetch::~BSoundPrefetch()
{
  if (fOpens != nullptr)
    EarlyOpens::Unregister(fOpens.get());
}
