#pragma once

#include <chrono>
#include <map>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

// A PulseAudio server of its own for a test, in user mode in a temporary
// directory (HOME and XDG_RUNTIME_DIR point there), with one null sink
// "null" at 48 kHz stereo float, reached through a socket in that directory.
// Everything it started is stopped when it goes, also when the test fails.
//
//   PulseTestServer pulse;
//   ASSERT_TRUE(pulse.Start());
//   pulse.UseInThisProcess();                // before the first player
//   ASSERT_TRUE(pulse.StartRecording(pulse.Dir() / "out.raw"));
//   ... play ...
//   pulse.StopRecording();                   // raw float32le stereo frames
class PulseTestServer {
public:
  PulseTestServer();
  ~PulseTestServer();
  PulseTestServer(const PulseTestServer&) = delete;
  PulseTestServer& operator=(const PulseTestServer&) = delete;

  // Starts the server and waits until it answers; may be called again after
  // Kill() to bring it back on the same socket.
  bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Kills the server at once, as a crash would.
  void Kill();
  // SIGSTOP and SIGCONT, for a server that hangs.
  void Suspend();
  void Resume();

  const TempDir& Dir() const { return fDir; }
  // "unix:<dir>/pulse.sock"
  std::string Address() const;
  // PULSE_SERVER for clients.
  std::map<std::string, std::string> ClientEnvironment() const;
  void UseInThisProcess() const;

  // Records the null sink's monitor as raw float32le stereo at 48 kHz;
  // returns once the recorder is connected.
  bool StartRecording(const std::string& path);
  void StopRecording();

private:
  std::map<std::string, std::string> ToolEnvironment() const;
  bool Answers();
  bool Recording();

  TempDir fDir;
  ChildProcess fServer;
  ChildProcess fRecorder;
  bool fSuspended = false;
};
