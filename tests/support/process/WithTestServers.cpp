// Runs one command with servers of its own, the way the tests start them, so
// that scripts share the tests' name policy for JACK and never pick an X
// display by hand:
//
//   with-test-servers [--x] [--jack] [--pulse] -- COMMAND [ARGUMENT...]
//
// The command gets DISPLAY, JACK_DEFAULT_SERVER and JACK_NO_START_SERVER,
// and PULSE_SERVER for the servers asked for. Its exit code is ours; the
// servers are stopped when it ends or when we are asked to end.

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "JackServer.h"
#include "PulseServer.h"
#include "XvfbServer.h"

namespace {

std::atomic<bool> gAskedToEnd{false};

void AskToEnd(int) { gAskedToEnd.store(true); }

int Usage()
{
  std::fprintf(stderr, "usage: with-test-servers [--x] [--jack] [--pulse] -- COMMAND...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv)
{
  bool wantX = false, wantJack = false, wantPulse = false;
  int first = 1;
  for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
    const std::string option = argv[first];
    if (option == "--x")
      wantX = true;
    else if (option == "--jack")
      wantJack = true;
    else if (option == "--pulse")
      wantPulse = true;
    else
      return Usage();
  }
  if (first + 1 >= argc)
    return Usage();

  struct sigaction action = {};
  action.sa_handler = &AskToEnd;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  ChildProcess::Options options{.argv = {argv + first + 1, argv + argc}};
  std::unique_ptr<XvfbServer> x;
  std::unique_ptr<JackServer> jack;
  std::unique_ptr<PulseServer> pulse;
  if (wantX) {
    x = std::make_unique<XvfbServer>();
    if (!x->Start()) {
      std::fprintf(stderr, "with-test-servers: %s\n", x->Error().c_str());
      return 1;
    }
    options.setEnv["DISPLAY"] = x->Display();
  }
  if (wantJack) {
    jack = std::make_unique<JackServer>();
    if (!jack->Start()) {
      std::fprintf(stderr, "with-test-servers: %s\n", jack->Error().c_str());
      return 1;
    }
    options.setEnv.merge(jack->ClientEnvironment());
  }
  if (wantPulse) {
    pulse = std::make_unique<PulseServer>();
    if (!pulse->Start()) {
      std::fprintf(stderr, "with-test-servers: %s\n", pulse->Error().c_str());
      return 1;
    }
    options.setEnv.merge(pulse->ClientEnvironment());
  }

  // The command's output is ours, as a script expects.
  options.inheritOutput = true;
  ChildProcess command;
  if (!command.Start(options)) {
    std::fprintf(stderr, "with-test-servers: %s\n", command.Error().c_str());
    return 1;
  }
  while (command.Running() && !gAskedToEnd.load())
    command.WaitForExit(std::chrono::milliseconds(100));
  if (gAskedToEnd.load()) {
    command.Stop();
    return 130;
  }
  const std::optional<int> status = command.WaitStatus();
  if (status && WIFEXITED(*status))
    return WEXITSTATUS(*status);
  return 1;
}
