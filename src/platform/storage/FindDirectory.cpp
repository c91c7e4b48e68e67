#include "FindDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Path.h"

namespace {

// HOME first, as every program of the desktop takes it; the password
// database only when it is unset or not a path.
std::string HomeDirectory()
{
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return home;
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return {};
  return found->pw_dir;
}

}  // namespace

status_t find_directory(directory_which which, BPath* path, bool /*createIt*/)
{
  if (path == nullptr)
    return B_BAD_VALUE;
  if (which != B_USER_DIRECTORY) {
    path->Unset();
    return B_BAD_VALUE;
  }
  const std::string home = HomeDirectory();
  if (home.empty()) {
    path->Unset();
    return B_ENTRY_NOT_FOUND;
  }
  return path->SetTo(home.c_str());
}
