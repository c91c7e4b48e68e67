#pragma once

#include "StorageDefs.h"

class BPath;

// The well-known directories a program may ask for.
enum directory_which {
  // The user's home folder.
  B_USER_DIRECTORY = 3000,
};

// Sets path to the directory asked for. createIt is accepted for the API's
// sake: every directory here exists wherever a user can log in. Fails with
// B_BAD_VALUE for a directory this platform does not know and
// B_ENTRY_NOT_FOUND when the user has none.
status_t find_directory(directory_which which, BPath* path, bool createIt = false);
