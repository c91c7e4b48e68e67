#pragma once

#include "SupportDefs.h"

// Microseconds on the monotonic clock: the time base of scheduled playback
// and of events that carry a time.
bigtime_t system_time();
