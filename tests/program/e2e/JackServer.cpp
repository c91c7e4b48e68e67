/*
 * Brings up a jackd process and reports success only once a client has really connected to it.
 * Start claims a pool name through the file lock, then repeats Launch until one try works or its
 * deadline has passed. A failed Start keeps the claimed name and lock, so a later call skips the
 * claim. Launch polls the child with short-lived clients and swaps JACK's process-wide message
 * handlers around that poll.
 */
#include "JackServer.h"

#include <unistd.h>

#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <atomic>
#include <thread>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(120);
constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr auto kRetryStep = std::chrono::milliseconds(250);
constexpr int kNamePool = 16;

void Quiet(const char*) {}

void PrintError(const char* message)
{
  std::fprintf(stderr, "jack: %s\n", message);
}

std::atomic<int> gClientCount{0};

bool Accepts(const std::string& name)
{
  const std::string clientName = JackServer::UniqueClientName("probe");
  jack_status_t status;
  // JackNoStartServer keeps the probe from launching a server itself, which would make the answer
  // meaningless; JackServerName makes the call read the extra name argument.
  jack_client_t* client = jack_client_open(
      clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
      &status, name.c_str());
  if (client == nullptr)
    return false;
  jack_client_close(client);
  return true;
}

}  // namespace

std::string JackServer::UniqueClientName(const std::string& role)
{
  // The process id tells processes apart and the counter tells clients of one process apart: the
  // first call in process 4242 with role "probe" gives e2e-probe-4242-1.
  return "e2e-" + role + "-" + std::to_string(getpid()) + "-" + std::to_string(++gClientCount);
}

bool JackServer::ClaimName()
{
  for (int slot = 0; slot < kNamePool; ++slot) {
    const std::string name = "padthump-e2e-" + std::to_string(slot);
    if (fNameLock.TryLock(name)) {
      fName = name;
      return true;
    }
  }
  return false;
}

// One try: false if the server ended or did not answer in time.
bool JackServer::Launch(const std::string& logPath, int periodFrames)
{
  ChildProcess::Options options;
  options.argv = {"jackd", "-n", fName, "-d", "dummy", "-r", std::to_string(kSampleRate),
                  "-p", std::to_string(periodFrames), "-m"};
  options.setEnv = {{"JACK_NO_START_SERVER", "1"}};
  options.outputPath = logPath;
  if (!fProcess.Start(options))
    return false;
  // Each failed try until the server is up would print several lines.
  jack_set_error_function(&Quiet);
  jack_set_info_function(&Quiet);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool accepted = false;
  // A child that has ended stops the wait at once instead of using up the 30 seconds.
  while (!(accepted = Accepts(fName)) && fProcess.Running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollStep);
  // Errors reach stderr again from here on, while the info handler stays quiet.
  jack_set_error_function(&PrintError);
  if (!accepted)
    fProcess.Stop();
  return accepted;
}

bool JackServer::Start(const std::string& logPath, int periodFrames)
{
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (fName.empty() && !ClaimName()) {
    if (std::chrono::steady_clock::now() > deadline) {
      fError = "every JACK server name of the tests is in use";
      return false;
    }
    std::this_thread::sleep_for(kRetryStep);
  }
  // A server that finds all places taken ends at once; one may free up.
  while (!Launch(logPath, periodFrames)) {
    // The deadline is looked at only between tries, so a try begun after 119 seconds can still use
    // its own 30 and succeed.
    if (std::chrono::steady_clock::now() > deadline) {
      fError = "jackd did not come up; see " + logPath;
      return false;
    }
    std::this_thread::sleep_for(kRetryStep);
  }
  return true;
}
