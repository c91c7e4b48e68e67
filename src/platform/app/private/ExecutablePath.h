#pragma once

#include <string>

// The running program's file, with links resolved: the kernel's link names
// the real program even when it was started through a symbolic link, so a
// launcher elsewhere still finds the program's own files.
std::string ExecutablePath();

// Replaces what ExecutablePath() gives; empty restores the real one.
void SetExecutablePathOverride(const std::string& path);
