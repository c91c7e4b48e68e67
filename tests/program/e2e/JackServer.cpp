#include "JackServer.h"

#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kPollStep = std::chrono::milliseconds(20);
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

bool JackServer::Start(const std::string& name, const std::string& logPath)
{
  ChildProcess::Options options;
  options.argv = {"jackd", "-n", name, "-d", "dummy", "-r", std::to_string(kSampleRate),
                  "-p", kPeriod, "-m"};
  options.setEnv = {{"JACK_NO_START_SERVER", "1"}};
  options.outputPath = logPath;
  if (!fProcess.Start(options)) {
    fError = "cannot start jackd: " + fProcess.Error();
    return false;
  }
  // Each failed try until the server is up would print several lines.
  jack_set_error_function(&Quiet);
  jack_set_info_function(&Quiet);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool accepted = false;
  while (!(accepted = Accepts(name)) && fProcess.Running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollStep);
  jack_set_error_function(&PrintError);
  jack_set_info_function(&Quiet);
  if (!accepted) {
    fError = "jackd did not come up; see " + logPath;
    fProcess.Stop();
    return false;
  }
  fName = name;
  return true;
}
