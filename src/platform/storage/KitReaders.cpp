#include "KitReaders.h"

#include <cstdio>
#include <string>

#include "PlatformModule.h"

namespace storage::KitReaders {

namespace {

// Both entry points or none: a module that has only one is not this
// program's.
bool Load(Entries* entries, std::string* error)
{
  void* const extract =
      PlatformModule::FindEntry(kKitReadersModule, "padthump_extract_kit_archive", error);
  if (extract == nullptr)
    return false;
  void* const parse =
      PlatformModule::FindEntry(kKitReadersModule, "padthump_parse_kit_file", error);
  if (parse == nullptr)
    return false;
  entries->extract = reinterpret_cast<decltype(Entries::extract)>(extract);
  entries->parse = reinterpret_cast<decltype(Entries::parse)>(parse);
  return true;
}

}  // namespace

const Entries* Find()
{
  // Looked for once: a module that failed to load would fail the same way
  // on every look, and say so every time.
  static Entries entries;
  static const bool loaded = [] {
    std::string error;
    if (Load(&entries, &error))
      return true;
    std::fprintf(stderr, "padthump: kits of other drum programs cannot be read: %s\n",
                 error.c_str());
    return false;
  }();
  return loaded ? &entries : nullptr;
}

}  // namespace storage::KitReaders
