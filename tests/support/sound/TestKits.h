#pragma once

#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

// Drum kits of another drum program for tests: descriptions and archives.
namespace TestKits {

// The Debian package's kits, one folder each.
extern const char* const kDebianKitsFolder;

// A kit description whose instruments have one layer each: a name and the
// layer's file as the description would name it.
std::string KitXml(const std::vector<std::pair<std::string, std::string>>& instruments);

// One member of an archive: a file, a folder, a symbolic link or a hard link.
struct Member {
  std::string path;
  std::string data;
  mode_t type = S_IFREG;
  std::string link;  // a symbolic link's target, or a hard link's member
  bool hard = false;
};

Member File(const std::string& path, const std::string& data);
Member Folder(const std::string& path);
Member Symlink(const std::string& path, const std::string& target);
Member HardLink(const std::string& path, const std::string& member);

// Writes a gzip'd tar of the members, as kits are shared; gives false when
// the archive cannot be written.
bool WriteArchive(const std::string& path, const std::vector<Member>& members);

// Writes a gzip'd tar of the folder at path with everything in it, under its
// own name, as the drum program exports a kit.
bool ArchiveFolder(const std::string& archive, const std::string& folder);

// Every path under root, relative to it: what an unpack wrote, or did not.
std::set<std::string> Tree(const std::string& root);

}  // namespace TestKits
