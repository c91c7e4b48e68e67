#pragma once

#include "SupportDefs.h"

// Microseconds on the monotonic clock: the time base of scheduled playback
// and of events that carry a time.
bigtime_t system_time();

// Thread priorities. Those from B_REAL_TIME_DISPLAY_PRIORITY up are real
// time: the thread runs ahead of every ordinary one, at low real-time levels
// that stay below a sound server's own threads.
enum {
  B_LOW_PRIORITY = 5,
  B_NORMAL_PRIORITY = 10,
  B_DISPLAY_PRIORITY = 15,
  B_URGENT_DISPLAY_PRIORITY = 20,
  B_REAL_TIME_DISPLAY_PRIORITY = 100,
  B_URGENT_PRIORITY = 110,
  B_REAL_TIME_PRIORITY = 120,
};

// The calling thread's id when name is null; names are not looked up.
thread_id find_thread(const char* name);
// B_OK, B_NOT_ALLOWED where the system keeps the process from raising its
// threads (real time needs a real-time limit, as audio users have), or
// B_BAD_THREAD_ID.
status_t set_thread_priority(thread_id thread, int32 priority);
