#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A program started by a test, stopped by its destructor at the latest.
class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] (searched on PATH) with this process's environment plus
  // the "NAME=value" entries given, which win. Its standard output and error
  // go to logPath, or nowhere when it is empty.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
             const std::string& logPath = "");
  bool Running();
  pid_t Pid() const { return fPid; }
  void Signal(int signal);
  // Waits for the program to end by itself; gives its exit status, or -1 on
  // timeout.
  int Wait(std::chrono::milliseconds timeout);
  // Sends the signal, waits up to the grace time, then kills it.
  void Stop(int signal = 15, std::chrono::milliseconds grace = std::chrono::seconds(3));

  // Runs a program to its end; gives its exit status, or -1.
  static int Run(const std::vector<std::string>& args,
                 const std::vector<std::string>& environment = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
  pid_t fPid = -1;
  int fStatus = -1;
};
