#pragma once

#include <SupportDefs.h>

// Test support for the application kit; the program never uses it.
namespace AppTesting {

// Makes GetAppInfo() name this file as the running executable, so a test can
// run a program "installed" in a temporary directory. Null restores the real
// executable. Call before the code under test asks.
status_t SetExecutablePath(const char* path);

}  // namespace AppTesting
