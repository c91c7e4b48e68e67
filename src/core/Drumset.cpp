/*
 * Converts between drumset text and pad paths. ParseSet walks the content with a position that
 * NextLine advances and Resolve turns each line into a path, while FormatSet writes that layout
 * back. FormatSet does not check for line feeds, so SetIsStorable has to pass first.
 */
#include "Drumset.h"

namespace {

// The line starting at position, without its line feed; position moves past it.
std::string_view NextLine(std::string_view content, size_t& position)
{
  const size_t end = content.find('\n', position);
  const size_t stop = end == std::string_view::npos ? content.size() : end;
  const std::string_view line = content.substr(position, stop - position);
  // A last line without a line feed leaves position at content.size(), which ends ParseSet's loop.
  position = end == std::string_view::npos ? content.size() : end + 1;
  return line;
}

std::string Resolve(std::string_view line, std::string_view appDirectory)
{
  if (!line.empty() && line.front() == '/')
    return std::string(line);
  std::string path(appDirectory);
  path += '/';
  path += line;
  return path;
}

}  // namespace

ParsedSet ParseSet(std::string_view content, std::string_view appDirectory)
{
  ParsedSet result;
  if (content.empty())
    return result;

  size_t position = 0;
  if (NextLine(content, position) != DRUMSET_HEADER) {
    result.outcome = SET_INVALID;
    return result;
  }
  for (size_t pad = 0; pad < result.paths.size() && position < content.size(); ++pad)
    result.paths[pad] = Resolve(NextLine(content, position), appDirectory);
  result.outcome = SET_VALID;
  return result;
}

std::string FormatSet(const DrumsetPaths& paths)
{
  std::string content(DRUMSET_HEADER);
  content += '\n';
  for (const std::string& path : paths) {
    content += path;
    content += '\n';
  }
  return content;
}

bool SetContentComplete(std::string_view content)
{
  const size_t headerEnd = content.find('\n');
  // With no line feed yet, "Padthump 2" may still grow into the header, so more is needed;
  // "Paddle", or text longer than the header, can no longer match.
  if (headerEnd == std::string_view::npos)
    return content.size() > DRUMSET_HEADER.size() || !DRUMSET_HEADER.starts_with(content);
  if (content.substr(0, headerEnd) != DRUMSET_HEADER)
    return true;
  size_t lines = 0;
  for (size_t position = headerEnd + 1; lines < static_cast<size_t>(kPadCount); ++lines) {
    const size_t end = content.find('\n', position);
    // An unended line is incomplete even as the tenth, since later bytes could still lengthen its
    // path.
    if (end == std::string_view::npos)
      return false;
    position = end + 1;
  }
  return true;
}

bool SetIsStorable(const DrumsetPaths& paths)
{
  for (const std::string& path : paths) {
    if (path.find('\n') != std::string::npos)
      return false;
  }
  return true;
}
