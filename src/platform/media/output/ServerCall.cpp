/*
 * Counts, per server library, the abandoned calls and ending streams, and fits calls without a
 * result into MakeWithin.
 */
#include "ServerCall.h"

#include <signal.h>

namespace ServerCall {

namespace {

// Indexed by the Server value, so another enumerator needs another element.
std::atomic<int32> gOutstanding[2] = {0, 0};

std::atomic<int32>& Count(Server server) { return gOutstanding[static_cast<int>(server)]; }

}  // namespace

int32 Outstanding(Server server) { return Count(server).load(); }

void BlockBrokenPipes()
{
  sigset_t pipes;
  sigemptyset(&pipes);
  sigaddset(&pipes, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipes, nullptr);
}

void CountStarted(Server server) { Count(server).fetch_add(1); }

void CountEnded(Server server) { Count(server).fetch_sub(1); }

bool RunWithin(Server server, std::chrono::milliseconds limit, std::function<void()> call)
{
  struct Done {};
  // The closure owns call, which may still run after a time-out has returned false; whatever it
  // captures by reference must outlive it.
  auto made = MakeWithin<Done>(server, limit, [call = std::move(call)] {
    call();
    return std::make_unique<Done>();
  });
  return made != nullptr;
}

}  // namespace ServerCall
