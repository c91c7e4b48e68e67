#pragma once

#include <string>

#include "ChildProcess.h"

// A PulseAudio server of its own, in user mode, whose only sink is a null
// sink that plays in real time into its monitor source.
class PulseServer {
public:
  static constexpr int kSampleRate = 48000;
  static constexpr const char* kMonitorSource = "null.monitor";

  PulseServer() = default;
  ~PulseServer() = default;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // dir holds the server's socket and state; home and runtimeDir are its
  // HOME and XDG_RUNTIME_DIR. False, with the reason in Error(), unless a
  // client can record from the null sink. Called again after Kill() with
  // the same dir, it brings the server back on the same socket.
  bool Start(const std::string& dir, const std::string& home, const std::string& runtimeDir,
             const std::string& logPath);
  // Kills the server at once, as a crash would.
  void Kill() { fProcess.Kill(); }
  // The PULSE_SERVER value for clients.
  const std::string& Address() const { return fAddress; }
  const std::string& Error() const { return fError; }

private:
  ChildProcess fProcess;
  std::string fAddress;
  std::string fError;
};
