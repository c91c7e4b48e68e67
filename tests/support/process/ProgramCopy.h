#pragma once

#include <string>

// Puts a copy of the program at directory/Padthump, with the modules it
// loads from beside itself (those of the copied executable's own
// directory), so that the copy plays on every server the original does.
// Gives false when either cannot be made.
bool CopyProgram(const std::string& executable, const std::string& directory);
