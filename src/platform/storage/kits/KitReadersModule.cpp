// The kit readers' module: its entry points alone are seen from outside.

#include "KitArchiveReader.h"
#include "KitFileParser.h"
#include "KitReaders.h"

extern "C" __attribute__((visibility("default"))) status_t padthump_extract_kit_archive(
    const char* archivePath, const char* root, uint64 maxBytes)
{
  return storage::KitArchiveReader::Extract(archivePath, root, maxBytes);
}

extern "C" __attribute__((visibility("default"))) status_t padthump_parse_kit_file(
    std::string_view content, std::string_view folder,
    std::vector<storage::KitFileInstrument>* instruments)
{
  return storage::KitFileParser::Parse(content, folder, instruments);
}
