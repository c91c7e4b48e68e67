/*
 * Holds at most one exclusive flock at a time, on a file in the temporary directory named after
 * the lock.
 */
#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

FileLock::~FileLock()
{
  Unlock();
}

bool FileLock::Lock(const std::string& name)
{
  return Take(name, true);
}

bool FileLock::TryLock(const std::string& name)
{
  return Take(name, false);
}

void FileLock::Unlock()
{
  if (fFd >= 0)
    close(fFd);
  fFd = -1;
}

bool FileLock::Take(const std::string& name, bool wait)
{
  Unlock();
  const std::string path = (std::filesystem::temp_directory_path() / (name + ".lock")).string();
  // Close-on-exec keeps programs started meanwhile from inheriting the descriptor, which would
  // hold the lock beyond Unlock.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  int result;
  do {
    result = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return false;
  }
  fFd = fd;
  return true;
}
