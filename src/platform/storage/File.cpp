/*
 * Wraps one POSIX descriptor, held from a successful SetTo() until Unset(), the next SetTo() or
 * the destructor. fFd is -1 whenever nothing is open, and fStatus then tells why, which Read() and
 * Write() hand back. Questions about the file go through the descriptor and not the path, so they
 * concern the file that was opened even if its name has since moved to another.
 */
#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Entry.h"

namespace {

int OpenFlags(uint32 openMode)
{
  // Keeps the descriptor from leaking into programs this process executes.
  int flags = O_CLOEXEC;
  // The two low bits choose the access and the rest add to it: B_WRITE_ONLY | B_CREATE_FILE |
  // B_FAIL_IF_EXISTS gives O_WRONLY | O_CREAT | O_EXCL, which fails on a name already taken.
  switch (openMode & 0x3) {
    case B_WRITE_ONLY:
      flags |= O_WRONLY;
      break;
    case B_READ_WRITE:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  if (openMode & B_CREATE_FILE)
    flags |= O_CREAT;
  if (openMode & B_FAIL_IF_EXISTS)
    flags |= O_EXCL;
  if (openMode & B_ERASE_FILE)
    flags |= O_TRUNC;
  if (openMode & B_OPEN_AT_END)
    flags |= O_APPEND;
  return flags;
}

}  // namespace

BFile::BFile(const BEntry* entry, uint32 openMode)
{
  // A bad entry passes its own status on, and no open is tried.
  if (entry == nullptr || entry->InitCheck() != B_OK)
    fStatus = entry == nullptr ? B_BAD_VALUE : entry->InitCheck();
  else
    SetTo(entry->AbsolutePath().c_str(), openMode);
}

BFile::BFile(const char* path, uint32 openMode) { SetTo(path, openMode); }

BFile::~BFile() { Unset(); }

status_t BFile::SetTo(const char* path, uint32 openMode)
{
  Unset();
  if (path == nullptr || path[0] == '\0')
    return fStatus = B_ENTRY_NOT_FOUND;
  // Opened without blocking: opening a FIFO that has no writer (or no
  // reader) would otherwise wait forever. Blocking is restored for reads.
  fFd = open(path, OpenFlags(openMode) | O_NONBLOCK, 0666);
  // A FIFO opened only for writing while it has no reader ends here with an error instead of
  // waiting.
  if (fFd < 0)
    return fStatus = StatusFromErrno(errno);
  // F_SETFL sets the whole group of status flags, so they are read first; otherwise O_APPEND would
  // be lost along with O_NONBLOCK.
  const int flags = fcntl(fFd, F_GETFL);
  if (flags >= 0)
    fcntl(fFd, F_SETFL, flags & ~O_NONBLOCK);
  return fStatus = B_OK;
}

void BFile::Unset()
{
  if (fFd >= 0)
    close(fFd);
  fFd = -1;
  fStatus = B_NO_INIT;
}

bool BFile::IsRegularFile() const
{
  struct stat info;
  return Stat(&info) == B_OK && S_ISREG(info.st_mode);
}

status_t BFile::Stat(struct stat* info) const
{
  if (fFd < 0)
    return B_NO_INIT;
  return fstat(fFd, info) == 0 ? B_OK : StatusFromErrno(errno);
}

ssize_t BFile::Read(void* buffer, size_t size)
{
  if (fFd < 0)
    return fStatus == B_OK ? B_FILE_ERROR : fStatus;
  for (;;) {
    // Gives what one read delivers, which may be less than size, and 0 at the end of the file;
    // only a signal's interruption repeats it.
    const ssize_t count = read(fFd, buffer, size);
    if (count >= 0)
      return count;
    if (errno != EINTR)
      return StatusFromErrno(errno);
  }
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
  if (fFd < 0)
    return fStatus == B_OK ? B_FILE_ERROR : fStatus;
  const char* bytes = static_cast<const char*>(buffer);
  size_t written = 0;
  // Goes on after a short write: if 4 of 10 bytes were taken, the next call offers the 6 from
  // offset 4. An error part way returns only the status, though earlier bytes are already written.
  while (written < size) {
    const ssize_t count = write(fFd, bytes + written, size - written);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return StatusFromErrno(errno);
    written += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(written);
}

status_t BFile::Sync()
{
  if (fFd < 0)
    return B_NO_INIT;
  return fsync(fFd) == 0 ? B_OK : StatusFromErrno(errno);
}

status_t BFile::GetPermissions(mode_t* permissions) const
{
  struct stat info;
  if (permissions == nullptr)
    return B_BAD_VALUE;
  const status_t status = Stat(&info);
  // Drops the file type and keeps the permission bits with set-user-ID, set-group-ID and sticky.
  if (status == B_OK)
    *permissions = info.st_mode & 07777;
  return status;
}

status_t BFile::SetPermissions(mode_t permissions)
{
  if (fFd < 0)
    return B_NO_INIT;
  // Unlike the mode given at creation, this one is not cut by the umask.
  return fchmod(fFd, permissions) == 0 ? B_OK : StatusFromErrno(errno);
}
