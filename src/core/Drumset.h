#pragma once

#include <array>
#include <string>
#include <string_view>

#include "Pads.h"

// The drumset file: a header line, then one sound path per pad, every line
// ended by a line feed. Only the line feed and a leading '/' mean anything;
// every other byte belongs to the path.
inline constexpr std::string_view DRUMSET_HEADER = "Padthump 2.0 drumset file";

using DrumsetPaths = std::array<std::string, kPadCount>;

enum SetOutcome {
  SET_EMPTY,    // no content at all: no paths
  SET_INVALID,  // the first line is not the header: ten empty paths
  SET_VALID,    // ten resolved paths, empty where the file has no line
};

struct ParsedSet {
  SetOutcome outcome = SET_EMPTY;
  DrumsetPaths paths;
};

// Lines not starting with '/' are taken relative to appDirectory.
ParsedSet ParseSet(std::string_view content, std::string_view appDirectory);

std::string FormatSet(const DrumsetPaths& paths);

// True once content holds everything ParseSet reads: a wrong header, or the
// header and ten complete pad lines. A reader can stop there, since whatever
// follows cannot change the result.
bool SetContentComplete(std::string_view content);

// False when a path holds a line feed: it would be read back as two entries.
bool SetIsStorable(const DrumsetPaths& paths);
