#pragma once

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <string>

// How many file descriptors this process holds open on files under dir (a
// directory the test owns), for tests that check nothing is left open.
// Descriptors elsewhere are not counted: the toolkit and the libraries below
// it open and close files of their own (the MIME database, fonts, sockets)
// whenever they like.
inline int OpenDescriptorsUnder(const std::string& dir)
{
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr)
    return -1;
  while (const dirent* entry = readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
      continue;
    target[length] = '\0';
    const std::string path(target);
    if (path == dir || path.rfind(prefix, 0) == 0)
      count++;
  }
  closedir(fds);
  return count;
}
