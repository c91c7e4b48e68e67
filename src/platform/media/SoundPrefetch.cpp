#include "SoundPrefetch.h"

#include <string>
#include <vector>

#include <Entry.h>

#include "EarlyOpens.h"

BSoundPrefetch::BSoundPrefetch(const char* const* paths, int32 count)
{
  std::vector<std::string> resolved;
  for (int32 i = 0; i < count; i++) {
    // Resolved as a sound's maker resolves them, so that the sound finds its
    // early open by the path its entry_ref holds.
    entry_ref ref;
    const BEntry entry(paths[i] != nullptr ? paths[i] : "", true);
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
