/*
 * Builds a runnable copy of a program by copying the executable and linking to the modules beside
 * the original.
 */
#include "ProgramCopy.h"

#include <filesystem>
#include <system_error>

bool CopyProgram(const std::string& executable, const std::string& directory)
{
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  std::filesystem::copy_file(executable, directory + "/Padthump",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error)
    return false;
  // A link: the modules are the build's, and a copy would go stale.
  const std::filesystem::path modules = std::filesystem::path(executable).parent_path() / "modules";
  // Absolute, because a relative target would be resolved from the link's own directory.
  std::filesystem::create_directory_symlink(std::filesystem::absolute(modules, error),
                                            directory + "/modules", error);
  return !error;
}
