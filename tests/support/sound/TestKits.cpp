/*
 * Makes drum kit descriptions and gzipped tar archives for tests, and lists what lies in a folder.
 * Small builders describe members as files, folders, symlinks or hard links; WriteArchive stores a
 * given list in order, while ArchiveFolder makes the members from a folder on disk. Both go
 * through Writer, whose destructor finishes the archive.
 */
#include "TestKits.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace TestKits {

const char* const kDebianKitsFolder = "/usr/share/hydrogen/data/drumkits";

// Instruments get ids 0, 1, 2 in the order given, each with one layer over the full range 0 to 1.
// Names go in unescaped, so they must hold no XML markup.
std::string KitXml(const std::vector<std::pair<std::string, std::string>>& instruments)
{
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<drumkit_info xmlns=\"http://www.hydrogen-music.org/drumkit\">\n"
      "  <name>Test Kit</name>\n  <instrumentList>\n";
  int id = 0;
  for (const auto& [name, file] : instruments) {
    xml += "    <instrument><id>" + std::to_string(id++) + "</id><name>" + name +
           "</name><layer><filename>" + file +
           "</filename><min>0</min><max>1</max></layer></instrument>\n";
  }
  return xml + "  </instrumentList>\n</drumkit_info>\n";
}

Member File(const std::string& path, const std::string& data)
{
  Member member;
  member.path = path;
  member.data = data;
  return member;
}

Member Folder(const std::string& path)
{
  Member member;
  member.path = path;
  member.type = S_IFDIR;
  return member;
}

Member Symlink(const std::string& path, const std::string& target)
{
  Member member;
  member.path = path;
  member.type = S_IFLNK;
  member.link = target;
  return member;
}

Member HardLink(const std::string& path, const std::string& linked)
{
  Member member;
  member.path = path;
  member.link = linked;
  member.hard = true;
  return member;
}

namespace {

// Wraps a libarchive writer. The constructor cannot return a failed open, so it is remembered and
// every Add then gives false.
class Writer {
public:
  explicit Writer(const std::string& path) : fArchive(archive_write_new())
  {
    archive_write_add_filter_gzip(fArchive);
    archive_write_set_format_pax_restricted(fArchive);
    fOpen = archive_write_open_filename(fArchive, path.c_str()) == ARCHIVE_OK;
  }
  ~Writer()
  {
    // Closing writes the end of the archive, so the file is complete only once the Writer is gone,
    // as it is when the functions below have returned.
    archive_write_close(fArchive);
    archive_write_free(fArchive);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool Add(const Member& member)
  {
    if (!fOpen)
      return false;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.path.c_str());
    archive_entry_set_perm(entry, 0644);
    // A hard link is written as a regular file that has a link target and no size of its own.
    archive_entry_set_filetype(entry, member.hard ? AE_IFREG : member.type);
    if (member.hard)
      archive_entry_set_hardlink(entry, member.link.c_str());
    else if (member.type == AE_IFLNK)
      archive_entry_set_symlink(entry, member.link.c_str());
    else if (member.type == AE_IFREG)
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
    // The tar header carries the size, which is why it is set before this call and the data
    // follows after.
    bool written = archive_write_header(fArchive, entry) == ARCHIVE_OK;
    if (written && !member.data.empty())
      written = archive_write_data(fArchive, member.data.data(), member.data.size()) ==
                static_cast<la_ssize_t>(member.data.size());
    archive_entry_free(entry);
    return written;
  }

private:
  archive* fArchive;
  bool fOpen = false;
};

std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool WriteArchive(const std::string& path, const std::vector<Member>& members)
{
  Writer writer(path);
  for (const Member& member : members) {
    if (!writer.Add(member))
      return false;
  }
  return true;
}

bool ArchiveFolder(const std::string& archive, const std::string& folder)
{
  const std::filesystem::path root(folder);
  // The last part of the path: /tmp/kits/Rock/kick.wav is stored as Rock/kick.wav. A folder given
  // with a slash at its end would make this empty.
  const std::filesystem::path name = root.filename();
  Writer writer(archive);
  if (!writer.Add(Folder(name.string())))
    return false;
  std::error_code error;
  // With error given, a root that cannot be opened yields no entries instead of throwing; the
  // check at the end turns that into false.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    const std::string member = (name / std::filesystem::relative(entry.path(), root)).string();
    const bool added = entry.is_directory() ? writer.Add(Folder(member))
                                            : writer.Add(File(member, ReadFile(entry.path())));
    if (!added)
      return false;
  }
  return !error;
}

std::set<std::string> Tree(const std::string& root)
{
  std::set<std::string> paths;
  std::error_code error;
  // A range-for could not pass the error code to each step. A failed step ends the walk, and a
  // missing root gives an empty set.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    paths.insert(std::filesystem::relative(it->path(), root).string());
  return paths;
}

}  // namespace TestKits
