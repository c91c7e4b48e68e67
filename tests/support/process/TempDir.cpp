/*
 * Makes a uniquely named directory, moves whole files in and out of strings, and deletes the tree
 * at the end.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "padthump-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary directory");
  // Resolved, so paths built here compare equal to the ones the code finds.
  fPath = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir()
{
  std::error_code ignored;
  // The overload with an error code is used because a destructor must not throw.
  std::filesystem::remove_all(fPath, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const
{
  const std::string path = *this / name;
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return path;
}

std::string TempDir::Read(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
