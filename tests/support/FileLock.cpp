/*
 * Makes a named lock between processes out of an exclusive flock on a file in the temporary
 * directory, where the open descriptor is the lock and closing it lets go.
 */
#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

FileLock::~FileLock()
{
  Unlock();
}

bool FileLock::Lock(const std::string& name, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!TryLock(name)) {
    // Looked at only after a failed try, so even a zero timeout gets one attempt.
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void FileLock::Unlock()
{
  if (fFd >= 0)
    close(fFd);
  fFd = -1;
}

bool FileLock::TryLock(const std::string& name)
{
  Unlock();
  const std::string path = (std::filesystem::temp_directory_path() / (name + ".lock")).string();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return false;
  }
  fFd = fd;
  return true;
}
