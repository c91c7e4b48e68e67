#include "ToolkitThreads.h"

#include <sched.h>
#include <unistd.h>

#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <string>

#include <OS.h>

namespace {

// The name the toolkit's xcb plugin gives its reader thread.
const char* const kReaderName = "QXcbEventQueue";

// The thread whose name is `name`, or -1.
thread_id ThreadNamed(const std::string& name)
{
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (std::getline(comm, taskName) && taskName == name)
      return static_cast<thread_id>(std::stol(task.path().filename().string()));
  }
  return -1;
}

// The window thread's level, and threads started from this one come up
// ordinary: the toolkit starts workers (a file panel's directory reader)
// that must not take a key's place. False where the system refuses.
bool Raise(thread_id thread)
{
  if (set_thread_priority(thread, B_REAL_TIME_DISPLAY_PRIORITY) != B_OK)
    return false;
  sched_param param = {};
  if (sched_getparam(thread, &param) == 0)
    sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
  return true;
}

}  // namespace

bool RaiseToolkitThreads()
{
  // The main thread's id is the process's.
  if (!Raise(static_cast<thread_id>(getpid())) ||
      QGuiApplication::platformName() != QLatin1String("xcb"))
    return true;
  const thread_id reader = ThreadNamed(kReaderName);
  if (reader < 0)
    return false;
  Raise(reader);
  return true;
}

bool ToolkitReadsKeys() { return QGuiApplication::platformName() != QLatin1String("xcb"); }
