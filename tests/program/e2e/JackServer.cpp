#include "JackServer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(120);
constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr auto kRetryStep = std::chrono::milliseconds(250);
constexpr int kNamePool = 16;
// Shorter periods gave hundreds of xruns when the machine was busy.
constexpr const char* kPeriod = "256";

void Quiet(const char*) {}

void PrintError(const char* message)
{
  std::fprintf(stderr, "jack: %s\n", message);
}

bool Accepts(const std::string& name)
{
  jack_status_t status;
  jack_client_t* client =
      jack_client_open("padthump-probe", static_cast<jack_options_t>(JackNoStartServer |
                                                                    JackServerName),
                       &status, name.c_str());
  if (client == nullptr)
    return false;
  jack_client_close(client);
  return true;
}

}  // namespace

JackServer::~JackServer()
{
  // The server goes before the lock that keeps its name.
  fProcess.Stop();
  if (fLockFd >= 0)
    close(fLockFd);
}

bool JackServer::ClaimName()
{
  const std::filesystem::path locks = std::filesystem::temp_directory_path();
  for (int slot = 0; slot < kNamePool; ++slot) {
    const std::string name = "padthump-e2e-" + std::to_string(slot);
    const std::string lockPath = (locks / (name + ".lock")).string();
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fLockFd = fd;
      fName = name;
      return true;
    }
    close(fd);
  }
  return false;
}

// One try: false if the server ended or did not answer in time.
bool JackServer::Launch(const std::string& logPath)
{
  ChildProcess::Options options;
  options.argv = {"jackd", "-n", fName, "-d", "dummy", "-r", std::to_string(kSampleRate),
                  "-p", kPeriod, "-m"};
  options.setEnv = {{"JACK_NO_START_SERVER", "1"}};
  options.outputPath = logPath;
  if (!fProcess.Start(options))
    return false;
  // Each failed try until the server is up would print several lines.
  jack_set_error_function(&Quiet);
  jack_set_info_function(&Quiet);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool accepted = false;
  while (!(accepted = Accepts(fName)) && fProcess.Running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollStep);
  jack_set_error_function(&PrintError);
  if (!accepted)
    fProcess.Stop();
  return accepted;
}

bool JackServer::Start(const std::string& logPath)
{
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!ClaimName()) {
    if (std::chrono::steady_clock::now() > deadline) {
      fError = "every JACK server name of the tests is in use";
      return false;
    }
    std::this_thread::sleep_for(kRetryStep);
  }
  // A server that finds all places taken ends at once; one may free up.
  while (!Launch(logPath)) {
    if (std::chrono::steady_clock::now() > deadline) {
      fError = "jackd did not come up; see " + logPath;
      return false;
    }
    std::this_thread::sleep_for(kRetryStep);
  }
  return true;
}
