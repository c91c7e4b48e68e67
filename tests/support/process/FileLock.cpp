/*
 * Turns flock on a file in the temporary directory into a lock with a timeout. Lock polls TryLock,
 * which keeps the descriptor in fFd only once the lock is won, and closing that descriptor
 * releases it. The file itself stays behind for the next holder.
 */
#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

FileLock::~FileLock() { Unlock(); }

bool FileLock::Lock(const std::string& name, std::chrono::milliseconds timeout)
{
  const auto start = std::chrono::steady_clock::now();
  while (!TryLock(name)) {
    if (std::chrono::steady_clock::now() > start + timeout)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Held by other tests on the machine; a long wait explains a slow test.
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  if (waited > std::chrono::seconds(5))
    std::fprintf(stderr, "had to wait %.1f s for the lock %s\n", waited.count(), name.c_str());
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
  // Close-on-exec matters: flock belongs to the open file, so a program started meanwhile would
  // inherit the descriptor and keep the lock after Unlock.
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
