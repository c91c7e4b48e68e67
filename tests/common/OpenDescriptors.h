#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <string>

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

// The same without directories: a window's file panel has the toolkit scan
// folders on a thread of its own whenever it likes, so their descriptors
// come and go.
inline int OpenNonDirectories()
{
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    struct stat info;
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    if (entry->d_name[0] != '.' && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
      count++;
  }
  if (dir != nullptr)
    closedir(dir);
  return count;
}
