/*
 * Runs a private jackd as a child process and drives it from a test, with two JACK command-line
 * tools as helpers. Start() claims a name through a file lock, launches the server under it, then
 * polls a port listing until the playback port shows up. The claimed name feeds the client
 * environment, so clients, the port lister and the recorder all need Start() to have come first.
 * The lock is held until destruction, which lets a killed server come back under the same name.
 */
#include "JackTestServer.h"

#include "Poll.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

constexpr int kNamePool = 4;

}  // namespace

JackTestServer::JackTestServer(unsigned rate, unsigned period) : fRate(rate), fPeriod(period) {}

JackTestServer::~JackTestServer() {
  // A stopped process cannot shut down cleanly, so it is continued before anything else.
  Resume();
  fRecorder.Kill();
  if (fKilled && !fServer.Running())
    Start();
  fServer.Stop(std::chrono::seconds(10));
  if (fNameLock >= 0)
    close(fNameLock);
}

bool JackTestServer::ClaimName() {
  if (fNameLock >= 0)
    return true;
  const std::string base = std::filesystem::temp_directory_path() / "padthump-test-jack-";
  for (int slot = 0; slot < kNamePool; slot++) {
    const std::string lockPath = base + std::to_string(slot) + ".lock";
    // The lock lives as long as this descriptor; close-on-exec keeps a child that outlives the
    // test from holding the name.
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
      continue;
    // Non-blocking, so a taken slot is skipped: with slot 0 held elsewhere, slot 1 gives
    // "padthump-test-jack-1".
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fNameLock = fd;
      fName = "padthump-test-jack-" + std::to_string(slot);
      return true;
    }
    close(fd);
  }
  return false;
}

std::map<std::string, std::string> JackTestServer::ClientEnvironment() const {
  return {{"JACK_DEFAULT_SERVER", fName}, {"JACK_NO_START_SERVER", "1"}};
}

void JackTestServer::UseInThisProcess() const {
  setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
}

bool JackTestServer::ClientListed(const std::string& port) {
  const std::string listing = fDir / "ports.txt";
  ChildProcess lister;
  if (!lister.Start({.argv = {"jack_lsp"}, .setEnv = ClientEnvironment(), .outputPath = listing}))
    return false;
  lister.WaitForExit(std::chrono::seconds(5));
  // Ends a lister still waiting on a server that does not answer.
  lister.Kill();
  const std::string ports = TempDir::Read(listing);
  unlink(listing.c_str());
  return ports.find(port) != std::string::npos;
}

bool JackTestServer::Start(std::chrono::milliseconds timeout) {
  if (fServer.Running())
    return true;
  // Other tests may hold every name for a while.
  if (!PollUntil(std::chrono::seconds(60), [this] { return ClaimName(); }))
    return false;
  fKilled = false;
  const bool started = fServer.Start(
      {.argv = {"jackd", "-n", fName, "-d", "dummy", "-r", std::to_string(fRate), "-p",
                std::to_string(fPeriod), "-m"},
       .setEnv = {{"JACK_NO_START_SERVER", "1"}},
       .outputPath = fDir / "jackd.log"});
  if (!started)
    return false;
  // The timeout covers only this wait, not the one for a name.
  return PollUntil(timeout, [this] {
    return fServer.Running() && ClientListed("system:playback_1");
  });
}

void JackTestServer::Kill() {
  Resume();
  fServer.Kill();
  fKilled = true;
}

void JackTestServer::Suspend() {
  if (fServer.Running() && kill(fServer.Pid(), SIGSTOP) == 0)
    fSuspended = true;
}

void JackTestServer::Resume() {
  if (fSuspended)
    kill(fServer.Pid(), SIGCONT);
  fSuspended = false;
}

bool JackTestServer::StartRecording(const std::string& path, double seconds) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f", seconds);
  if (!fRecorder.Start({.argv = {"jack_rec", "-f", path, "-d", duration, "-b", "32",
                                 "system:monitor_1", "system:monitor_2"},
                        .setEnv = ClientEnvironment(),
                        .outputPath = fDir / "jack_rec.log"}))
    return false;
  return PollUntil(std::chrono::seconds(10), [this] {
    return fRecorder.Running() && ClientListed("jackrec:input1");
  });
}

bool JackTestServer::WaitForRecording(std::chrono::milliseconds timeout) {
  // An empty result, from a timeout or a signal, does not equal 0 and so gives false.
  return fRecorder.WaitForExit(timeout) == 0;
}
