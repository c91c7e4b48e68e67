#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "SupportDefs.h"

// Whole-file operations for callers that keep their own documents: a read
// that never blocks on a FIFO or device nor grows without bound, and a
// replacement that never leaves a file half written.
namespace storage {

// Whether the content read so far is all the caller needs.
using ContentComplete = bool (*)(std::string_view content);

// Reads the regular file at path, links followed, into content. Reading ends
// at the end of the file, at a read error (the content then ends where it
// happened), or as soon as complete says so. Fails with B_ENTRY_NOT_FOUND
// when nothing is there, B_BAD_TYPE for anything but a regular file, and
// B_FILE_TOO_LARGE once more than maxSize bytes were read before that.
status_t ReadRegularFile(const char* path, size_t maxSize, std::string* content,
                         ContentComplete complete = nullptr);

// Puts content in place of the file at path: written to a new file beside it
// under a short name of its own, synced, then renamed over it, so a failure
// leaves the old file as it was. A link is written through to its target,
// along a chain of links, relative ones taken from the link's directory; a
// target that does not exist yet is made, so a link whose file has gone stays
// a link, but only in a directory that exists. An existing target keeps its
// permissions. Fails with B_BAD_TYPE when the target is no regular file,
// B_NOT_ALLOWED when it is read only, B_LINK_LIMIT for a loop of links.
status_t ReplaceFile(const char* path, std::string_view content);

// Whether a file may be made in the directory: it exists, and the effective
// user may write there, on a file system mounted for writing. Root may write
// anywhere but on such a mount.
bool MayCreateIn(const char* directory);

}  // namespace storage
