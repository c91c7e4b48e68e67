/*
 * Counts calls started and ended, blocks SIGPIPE for a thread and runs a function under a time
 * limit.
 */
#include "ServerCall.h"

#include <signal.h>

namespace ServerCall {

namespace {

std::atomic<int32> gOutstanding{0};

}  // namespace

int32 Outstanding() { return gOutstanding.load(); }

void BlockBrokenPipes()
{
  // The mask covers the calling thread and threads it creates later, not those already running.
  sigset_t pipes;
  sigemptyset(&pipes);
  sigaddset(&pipes, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipes, nullptr);
}

void CountStarted() { gOutstanding.fetch_add(1); }

void CountEnded() { gOutstanding.fetch_sub(1); }

bool RunWithin(std::chrono::milliseconds limit, std::function<void()> call)
{
  // Done carries no data; a non-null pointer to it just says that the call ended in time.
  struct Done {};
  auto made = MakeWithin<Done>(limit, [call = std::move(call)] {
    call();
    return std::make_unique<Done>();
  });
  return made != nullptr;
}

}  // namespace ServerCall
