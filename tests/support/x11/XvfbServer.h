#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

// A virtual X server on a display number it picks itself, so that tests
// running side by side never share one. Started with -noreset, so that the
// keyboard's lock state (NumLock) survives clients coming and going.
//
//   XvfbServer x;
//   ASSERT_TRUE(x.Start()) << x.Error();
//   ASSERT_EQ(x.Run({"xdotool", "key", "84"}), 0);
class XvfbServer {
public:
  XvfbServer() = default;
  ~XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  static constexpr std::chrono::seconds kStartTimeout{30};
  static constexpr std::chrono::seconds kRunTimeout{20};

  // False, with the reason in Error(), unless the server accepts clients.
  bool Start(std::chrono::milliseconds timeout = kStartTimeout);
  // The DISPLAY value of the running server, like ":12".
  const std::string& Display() const { return fDisplay; }
  const std::string& Error() const { return fError; }
  // Holds the server's log, xvfb.log.
  const TempDir& Dir() const { return fDir; }

  // Runs an X tool against this server to its end; gives its exit code, or
  // -1 if it could not start, was killed or ran past the timeout. What it
  // writes goes to output when one is given.
  int Run(const std::vector<std::string>& argv, std::string* output = nullptr,
          std::chrono::milliseconds timeout = kRunTimeout) const;

private:
  TempDir fDir;
  ChildProcess fProcess;
  std::string fDisplay;
  std::string fError;
};
