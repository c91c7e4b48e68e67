#pragma once

#include <string>

#include "SupportDefs.h"

// The part of unpacking a kit's archive that reads the archive, with
// libarchive: built into the kit readers' module (KitReaders.h) and into the
// fuzz targets, never into the kit itself.
namespace storage::KitArchiveReader {

// Writes the members of the archive at archivePath below the folder root.
// A member whose path is absolute or climbs out with "..", or a link that
// could lead out, fails with B_NOT_ALLOWED; more than maxBytes (holes
// counted) or too many members with B_FILE_TOO_LARGE; a file that is no
// readable tar (compressed or not), or one without members, with
// B_BAD_VALUE. What was written before a failure stays for the caller to
// remove.
status_t Extract(const char* archivePath, const std::string& root, uint64 maxBytes);

}  // namespace storage::KitArchiveReader
