#pragma once

#include <string>

#include "ChildProcess.h"

// A virtual X server on a display number it picks itself, so that tests
// running side by side never share one.
class XvfbServer {
public:
  XvfbServer() = default;
  ~XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // False, with the reason in Error(), unless the server accepts clients.
  bool Start(const std::string& logPath);
  // The DISPLAY value of the running server, like ":12".
  const std::string& Display() const { return fDisplay; }
  const std::string& Error() const { return fError; }

private:
  ChildProcess fProcess;
  std::string fDisplay;
  std::string fError;
};
