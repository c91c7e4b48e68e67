/*
 * Maps clock, thread id and priority calls onto Linux. set_thread_priority splits at
 * B_REAL_TIME_DISPLAY_PRIORITY: from there up a thread gets a SCHED_FIFO level, below it
 * SCHED_OTHER with a niceness. Failures of the scheduling calls come back through Status.
 */
#include "OS.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Real-time levels 1 to 5 of SCHED_FIFO: JACK's threads run at 10 and up.
int RealTimeLevel(int32 priority)
{
  // Five units of priority make one level, capped at the top: 100 gives 1, 110 gives 3, 120 and
  // more give 5.
  return 1 + (std::min<int32>(priority, B_REAL_TIME_PRIORITY) - B_REAL_TIME_DISPLAY_PRIORITY) / 5;
}

// Two steps of priority to one of niceness, around B_NORMAL_PRIORITY.
int Niceness(int32 priority) { return std::clamp((B_NORMAL_PRIORITY - priority) / 2, -20, 19); }

status_t Status(int error) { return error == ESRCH ? B_BAD_THREAD_ID : StatusFromErrno(error); }

}  // namespace

bigtime_t system_time()
{
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

thread_id find_thread(const char* name)
{
  if (name != nullptr)
    return B_NAME_NOT_FOUND;
  return static_cast<thread_id>(::syscall(SYS_gettid));
}

status_t set_thread_priority(thread_id thread, int32 priority)
{
  // Zero would mean the calling thread to the system calls below, so it is refused here.
  if (thread <= 0)
    return B_BAD_THREAD_ID;
  sched_param param = {};
  if (priority >= B_REAL_TIME_DISPLAY_PRIORITY) {
    param.sched_priority = RealTimeLevel(priority);
    return sched_setscheduler(thread, SCHED_FIFO, &param) == 0 ? B_OK : Status(errno);
  }
  // SCHED_OTHER requires the zero sched_priority still in param. This step comes first because
  // niceness has no effect on a thread while it runs under SCHED_FIFO.
  if (sched_setscheduler(thread, SCHED_OTHER, &param) != 0)
    return Status(errno);
  return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), Niceness(priority)) == 0
             ? B_OK
             : Status(errno);
}
