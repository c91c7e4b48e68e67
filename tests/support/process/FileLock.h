#pragma once

#include <chrono>
#include <string>

// An exclusive lock that processes on this machine share by the name of a
// file in the temporary directory. The system drops it when its holder
// dies, so a crashed test never leaves it held.
class FileLock {
public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits until the lock is had; false if the file cannot be opened or
  // another holder kept it past the timeout.
  bool Lock(const std::string& name, std::chrono::milliseconds timeout);
  // Takes the lock only if no one holds it.
  bool TryLock(const std::string& name);
  void Unlock();

private:
  int fFd = -1;
};
