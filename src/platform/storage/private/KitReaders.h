#pragma once

#include <string_view>
#include <vector>

#include "SupportDefs.h"

namespace storage {
struct KitFileInstrument;
}

// The readers of other drum programs' kits (libarchive for their archives,
// pugixml for their descriptions) live in a module of their own,
// kKitReadersModule in the modules folder beside the executable
// (PlatformModule.h), which the first kit that needs reading loads. A
// process that opens no such kit maps none of their libraries.
inline constexpr char kKitReadersModule[] = "padthump-kits.so";

// The module's entry points: KitArchiveReader::Extract and
// KitFileParser::Parse (kits/).
extern "C" status_t padthump_extract_kit_archive(const char* archivePath, const char* root,
                                                 uint64 maxBytes);
extern "C" status_t padthump_parse_kit_file(std::string_view content, std::string_view folder,
                                            std::vector<storage::KitFileInstrument>* instruments);

namespace storage::KitReaders {

struct Entries {
  decltype(&padthump_extract_kit_archive) extract;
  decltype(&padthump_parse_kit_file) parse;
};

// Any thread. The module's entry points, loading the module at the first
// call; null when it cannot be loaded, which is said once on standard error
// and holds for the rest of the process: no kit of another program opens
// then.
const Entries* Find();

}  // namespace storage::KitReaders
