#pragma once

#include <string_view>
#include <vector>

#include "KitFile.h"
#include "SupportDefs.h"

// Reading a kit's description, with pugixml: built into the kit readers'
// module (KitReaders.h) and into the fuzz targets, never into the kit itself.
namespace storage::KitFileParser {

// storage::ParseKitFile (KitFile.h).
status_t Parse(std::string_view content, std::string_view folder,
               std::vector<KitFileInstrument>* instruments);

}  // namespace storage::KitFileParser
