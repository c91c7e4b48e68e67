#pragma once

#include <string>

// The platform's own modules: libraries a kit opens only when it needs
// them, so that a start that does not need them maps none of what they
// link. A module is looked for in the folder "modules" in the directory of
// the running executable, where the program's build and its package put it,
// and nowhere else: no search path and no environment can make the process
// load another file.
// A module once opened stays open to the process's end; its libraries may
// have threads and exit handlers of their own.
namespace PlatformModule {

// The entry point named symbol of the module fileName in that folder, opened with
// RTLD_NOW | RTLD_LOCAL at the first call; null when the module or the
// symbol cannot be had, with *error set to what failed (the loader's text).
// Any thread.
void* FindEntry(const char* fileName, const char* symbol, std::string* error);

// The same, saying on standard error "padthump: <unavailable>: <what
// failed>" when it gives null.
void* FindEntryOrSay(const char* fileName, const char* symbol, const char* unavailable);

// The running executable's file, with every symbolic link on the way
// resolved; empty when it cannot be read.
std::string ExecutableFile();

}  // namespace PlatformModule
