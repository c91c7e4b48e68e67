#pragma once

#include <string>

#include "SupportDefs.h"

// Archives of drum kits (".h2drumkit": a gzip'd tar of a kit's folder),
// unpacked once into the user's cache and opened from there.
namespace storage {

// What an archive may unpack to at most; a larger one is refused.
inline constexpr uint64 kMaxKitUnpackedBytes = uint64{2} << 30;

// Where archives are unpacked: padthump/kits in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache); empty when the user has no home.
std::string KitCacheDirectory();

// Gives in kitFile the kit description of the archive at archivePath,
// unpacked into cacheDirectory under the archive's name without its
// extension. An earlier complete unpack of the same archive (same size and
// modification time) is used as it is. Otherwise the archive is unpacked
// into a new folder beside that one, marked complete and then renamed into
// place, so an interrupted unpack is never taken for a kit.
//
// Nothing is written outside cacheDirectory: an archive with a member whose
// path is absolute or climbs out with "..", or with a link (symbolic or
// hard) that could lead out, fails with B_NOT_ALLOWED, and one that unpacks
// to more than maxBytes (holes counted) with B_FILE_TOO_LARGE; neither
// leaves anything behind. A file that is no readable archive fails with
// B_BAD_VALUE, one without a kit description with B_NAME_NOT_FOUND. An
// archive not yet unpacked fails with B_UNSUPPORTED when the kit readers'
// module cannot be loaded.
status_t UnpackKitArchive(const char* archivePath, const std::string& cacheDirectory,
                          uint64 maxBytes, std::string* kitFile);

}  // namespace storage
