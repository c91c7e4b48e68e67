#include "JackServer.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "JackRegistry.h"

namespace {

// The size of JACK's machine-wide registry of servers.
constexpr int kNamePool = 8;
constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr auto kRetryStep = std::chrono::milliseconds(250);
constexpr auto kLongWait = std::chrono::seconds(5);

std::atomic<int> gClientCount{0};

// In a process of its own: see JackProbe.cpp.
bool Accepts(const std::string& name)
{
  return RunToEnd({.argv = {PADTHUMP_JACK_PROBE, name}}, std::chrono::seconds(10)) == 0;
}

// An open that answers "no such server" takes milliseconds even on a busy
// machine; one that waits on the store never ends.
constexpr auto kStoreProbeLimit = std::chrono::seconds(5);

}  // namespace

bool JackServer::StoreWedged()
{
  return !RunToEnd({.argv = {PADTHUMP_JACK_PROBE, "padthump-no-such-server"}}, kStoreProbeLimit)
              .has_value();
}

std::string JackServer::UniqueClientName(const std::string& role)
{
  return "t-" + role + "-" + std::to_string(getpid()) + "-" + std::to_string(++gClientCount);
}

JackServer::JackServer(unsigned rate, unsigned period) : fRate(rate), fPeriod(period) {}

// A killed server stays dead: the next server of its name takes its place in
// the registry back.
JackServer::~JackServer()
{
  Resume();
  fProcess.Stop(std::chrono::seconds(10));
}

bool JackServer::ClaimName()
{
  for (int tried = 0; tried < kNamePool; ++tried) {
    const int slot = (fFirstSlot + tried) % kNamePool;
    const std::string name = "padthump-jack-" + std::to_string(slot);
    if (fNameLock.TryLock(name)) {
      fName = name;
      fSlot = slot;
      return true;
    }
  }
  return false;
}

// One try: false if the server ended or did not answer by the deadline.
bool JackServer::Launch(std::chrono::steady_clock::time_point deadline)
{
  // The name is ours and no server of it runs, ours killed or another's
  // before: what it and its clients left is of no use to anyone.
  JackRegistry::RemoveSemaphores(fName);
  const std::string log = fDir / "jackd.log";
  if (!fProcess.Start({.argv = {"jackd", "-n", fName, "-d", "dummy", "-r", std::to_string(fRate),
                                "-p", std::to_string(fPeriod), "-m"},
                       .setEnv = {{"JACK_NO_START_SERVER", "1"}},
                       .outputPath = log})) {
    fError = "cannot start jackd: " + fProcess.Error();
    return false;
  }
  bool accepted = false;
  while (!(accepted = Accepts(fName)) && fProcess.Running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollStep);
  if (!accepted) {
    fError = "jackd " + fName + " did not accept a client; see " + log;
    fProcess.Stop();
    // It is no use waiting for another name then: every JACK open hangs.
    if (StoreWedged()) {
      fError += ". libjack's metadata store /dev/shm/jack_db-" + std::to_string(getuid()) +
                " is wedged (a process stopped or killed while it held its lock): every JACK "
                "open on the machine hangs, even of a server that does not exist. Remove that "
                "folder once no JACK server or client of the user is running";
      fWedged = true;
    }
  }
  return accepted;
}

bool JackServer::Start(std::chrono::milliseconds timeout)
{
  if (fProcess.Running())
    return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const bool comingBack = !fName.empty();
  fWedged = false;
  for (;;) {
    // A place a killed server left, whatever its name, is free again before
    // the registry is found full.
    JackRegistry::ForgetDeadServers();
    if (fName.empty() && !ClaimName()) {
      fError = "every JACK server name of the tests was held by others";
    } else if (Launch(deadline)) {
      fError.clear();
      const auto waited = std::chrono::steady_clock::now() - (deadline - timeout);
      // Other tests on the machine hold the names and places; a long wait
      // explains a slow test.
      if (waited > kLongWait)
        std::fprintf(stderr, "JACK server %s came up after %.1f s\n", fName.c_str(),
                     std::chrono::duration<double>(waited).count());
      return true;
    } else if (!comingBack) {
      // A server that finds the registry full ends at once; one whose name
      // a stray server of another's still uses, too. The name is given back
      // and the next ones are tried first.
      fNameLock.Unlock();
      fName.clear();
      fFirstSlot = (fSlot + 1) % kNamePool;
    }
    if (fWedged || std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(kRetryStep);
  }
}

void JackServer::Kill() { fProcess.Kill(); }

void JackServer::Suspend()
{
  if (fProcess.Running())
    kill(-fProcess.Pid(), SIGSTOP);
}

void JackServer::Resume()
{
  if (fProcess.Running())
    kill(-fProcess.Pid(), SIGCONT);
}

std::map<std::string, std::string> JackServer::ClientEnvironment() const
{
  return {{"JACK_DEFAULT_SERVER", fName}, {"JACK_NO_START_SERVER", "1"}};
}

void JackServer::UseInThisProcess() const
{
  setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
}
