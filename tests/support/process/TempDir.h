#pragma once

#include <string>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return fPath; }
  // Path of a name inside the directory.
  std::string operator/(const std::string& name) const { return fPath + "/" + name; }

  // Writes bytes to a file inside the directory and gives its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  static std::string Read(const std::string& path);

private:
  std::string fPath;
};
