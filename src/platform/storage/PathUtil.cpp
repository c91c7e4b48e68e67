/*
 * Cuts and joins paths as plain strings, leaving "." and ".." as they stand; only Resolve follows
 * links. Parent and Leaf drop trailing slashes first, so "/a/b/" and "/a/b" give the same results.
 * Where the string helpers have no answer they return an empty string.
 */
#include "PathUtil.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <memory>

namespace storage {

namespace {

std::string WithoutTrailingSlashes(std::string path)
{
  // The last character stays, so "//" ends as "/" and not as an empty path.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

}  // namespace

std::string Absolute(const std::string& path)
{
  if (path.empty())
    return {};
  if (path.front() == '/')
    return path;
  // Given a null buffer, glibc allocates the result itself, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd)
    return {};
  std::string base = cwd.get();
  if (base.back() != '/')
    base += '/';
  return base + path;
}

std::string Parent(const std::string& absolutePath)
{
  const std::string path = WithoutTrailingSlashes(absolutePath);
  if (path == "/" || path.empty())
    return {};
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {};
  if (slash == 0)
    return "/";
  // Repeated slashes can remain at the cut: "/a//b" is cut to "/a/", then trimmed to "/a".
  return WithoutTrailingSlashes(path.substr(0, slash));
}

std::string Leaf(const std::string& absolutePath)
{
  const std::string path = WithoutTrailingSlashes(absolutePath);
  if (path == "/")
    return {};
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

status_t Resolve(const std::string& absolutePath, std::string* resolved)
{
  std::unique_ptr<char, decltype(&std::free)> real(realpath(absolutePath.c_str(), nullptr),
                                                   &std::free);
  if (!real)
    return StatusFromErrno(errno);
  *resolved = real.get();
  return B_OK;
}

}  // namespace storage
