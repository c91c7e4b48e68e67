#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A private X server (Xvfb) for one test process, on a display number no
// other server uses, so tests can run in parallel. Started with -noreset so
// that keyboard state such as NumLock survives clients coming and going.
class XServer {
public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer();

  // Starts the server and waits until it answers; false with a reason if it
  // could not. Does not touch this process's DISPLAY.
  bool Start(std::string* error);
  void Stop();

  bool IsRunning() const { return fPid > 0; }
  // ":N"
  std::string DisplayName() const;

  // Runs a program against this server; gives its exit status and, if asked,
  // what it wrote to standard output.
  int Run(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

private:
  bool WaitUntilAnswering(int timeoutMs) const;

  pid_t fPid = -1;
  int fDisplay = -1;
};
