#pragma once

#include <chrono>
#include <map>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

// A PulseAudio server of its own for a test or benchmark, in user mode, its
// HOME and XDG_RUNTIME_DIR in a private directory, reached through a socket
// there. Its only sink is a null sink "null" at 48 kHz stereo float that
// plays in real time into its monitor source. Everything it started is
// stopped when it goes, also when the test fails.
//
//   PulseServer pulse;
//   ASSERT_TRUE(pulse.Start()) << pulse.Error();
//   pulse.UseInThisProcess();             // before the first player opens
//   PulseRecorder recorder;               // see PulseRecorder.h
//   ASSERT_TRUE(recorder.Start(pulse.Address(), 2.0)) << recorder.Error();
class PulseServer {
public:
  static constexpr unsigned kSampleRate = 48000;
  static constexpr const char* kMonitorSource = "null.monitor";
  static constexpr std::chrono::seconds kStartTimeout{30};

  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server and waits until a client can record from the null
  // sink; false, with the reason in Error(), if it did not in time. Called
  // again after Kill(), it brings the server back on the same socket.
  bool Start(std::chrono::milliseconds timeout = kStartTimeout);
  // Kills the server at once, as a crash would.
  void Kill() { fProcess.Kill(); }
  // SIGSTOP and SIGCONT: a hung server keeps its socket, so clients wait.
  void Suspend();
  void Resume();

  // The PULSE_SERVER value for clients, "unix:<dir>/pulse.sock"; known
  // before the server starts.
  std::string Address() const;
  const std::string& Error() const { return fError; }
  // Holds the socket and the log, pulseaudio.log; free for the test's own
  // files.
  const TempDir& Dir() const { return fDir; }
  // PULSE_SERVER for clients.
  std::map<std::string, std::string> ClientEnvironment() const;
  // Whether a client named application plays into the server now (asked
  // with pactl); false also when the server cannot be asked.
  bool HasPlaybackFrom(const std::string& application) const;
  void UseInThisProcess() const;

private:
  TempDir fDir;
  ChildProcess fProcess;
  std::string fError;
};
