#pragma once

#include <EntryRef.h>
#include <SupportDefs.h>

// What the platform knows about a running application.
struct app_info {
  thread_id thread = -1;
  int32 team = -1;
  uint32 flags = 0;
  entry_ref ref;  // the running executable, with links resolved
  char signature[256] = {};
};
