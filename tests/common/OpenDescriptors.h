#pragma once

#include <dirent.h>

// How many file descriptors this process holds open, for tests that check
// nothing is left open.
inline int OpenDescriptors()
{
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr)
    count++;
  if (dir != nullptr)
    closedir(dir);
  return count;
}
