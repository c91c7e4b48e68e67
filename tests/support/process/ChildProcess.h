#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One program run by the tests, in its own process group. It is killed when
// the object goes, and also when the thread that started it dies, so a test
// that crashes or times out leaves no servers behind.
class ChildProcess {
public:
  // Every member has an initializer, so a designated initializer may leave
  // any of them out.
  struct Options {
    std::vector<std::string> argv{};
    // Names set (or replaced) on top of this process's environment.
    std::map<std::string, std::string> setEnv{};
    std::vector<std::string> unsetEnv{};
    std::string workDir{};
    // Standard output and error both go here; empty means /dev/null.
    std::string outputPath{};
    // Keeps this process's standard output and error instead, for tools
    // that run a command on the user's behalf.
    bool inheritOutput = false;
    // Given to the child as file descriptor 3 when not negative.
    int passFd = -1;
  };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False, with the reason in Error(), if the process could not be started.
  bool Start(const Options& options);
  bool Running();
  pid_t Pid() const { return fPid; }
  const std::string& Error() const { return fError; }

  // The exit code once the process has ended by itself, or nothing if it is
  // still running at the timeout or was ended by a signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // How the process ended, as a wait status, once it has.
  std::optional<int> WaitStatus() const { return fStatus; }

  // Asks the process group to end with the signal, then kills it if it has
  // not within grace.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(3), int signal = SIGTERM);
  // Kills the process group at once, as a crash would, and reaps the leader.
  void Kill();

private:
  bool Reap(bool block);

  pid_t fPid = -1;
  std::optional<int> fStatus;
  std::string fError;
};

// Runs a short command to its end and gives its exit code, or nothing if it
// could not start, was killed, or ran past the timeout.
std::optional<int> RunToEnd(const ChildProcess::Options& options,
                            std::chrono::milliseconds timeout);
