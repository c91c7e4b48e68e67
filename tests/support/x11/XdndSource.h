#pragma once

#include <chrono>
#include <string>
#include <vector>

// Drops files on a window the way a file manager does: the source side of
// the X drag-and-drop protocol (XDND), on a connection of its own.
namespace XdndSource {

// Drags the files' URIs (text/uri-list) to x, y inside window, in its own
// coordinates, drops them there and waits until the window says it has
// taken them. Gives the empty string then, or says what went wrong.
std::string DropFiles(const std::string& display, unsigned long window, int x, int y,
                      const std::vector<std::string>& paths, std::chrono::milliseconds timeout);

}  // namespace XdndSource
