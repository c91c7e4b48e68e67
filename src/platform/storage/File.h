#pragma once

#include <sys/types.h>

struct stat;

#include "StorageDefs.h"

class BEntry;

// A file opened for reading or writing. The descriptor is closed when the
// object goes; a file that failed to open makes Read and Write fail.
class BFile {
public:
  BFile() = default;
  BFile(const BEntry* entry, uint32 openMode);
  BFile(const char* path, uint32 openMode);
  ~BFile();

  BFile(const BFile&) = delete;
  BFile& operator=(const BFile&) = delete;

  status_t SetTo(const char* path, uint32 openMode);
  void Unset();

  status_t InitCheck() const { return fStatus; }
  // Whether the open file is a regular file (not a FIFO, device or directory).
  bool IsRegularFile() const;

  // Bytes read or written, or a negative status.
  ssize_t Read(void* buffer, size_t size);
  ssize_t Write(const void* buffer, size_t size);

  status_t Sync();
  status_t GetPermissions(mode_t* permissions) const;
  status_t SetPermissions(mode_t permissions);

private:
  status_t Stat(struct stat* info) const;

  int fFd = -1;
  status_t fStatus = B_NO_INIT;
};
