#pragma once

#include <chrono>
#include <map>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

// A JACK server of its own for a test: the dummy driver, paced in real time,
// under a name no other running test uses, with system:monitor_1/2 carrying
// the mix. Everything it started is stopped when it goes, also when the test
// fails.
//
// JACK keeps its servers in a machine-wide registry of eight entries, and a
// server that is killed leaves its entry behind until a server of the same
// name starts again. So names come from a small pool, each held through a
// lock file while in use, and a server killed by Kill() is started and
// stopped cleanly once more when the object goes.
//
//   JackTestServer jack;
//   ASSERT_TRUE(jack.Start());
//   jack.UseInThisProcess();                 // before the first player
//   ASSERT_TRUE(jack.StartRecording(jack.Dir() / "out.wav", 2.0));
//   ... play ...
//   ASSERT_TRUE(jack.WaitForRecording());    // then read out.wav
//
// A program run as a child gets the server with ClientEnvironment().
class JackTestServer {
public:
  explicit JackTestServer(unsigned rate = 48000, unsigned period = 256);
  ~JackTestServer();
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  // Starts the server and waits until its ports are there; may be called
  // again after Kill() to bring the same server back.
  // Waits up to a minute for a free pool name; gives false when none came
  // free or the server does not come up.
  bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Kills the server at once, as a crash would.
  void Kill();
  // SIGSTOP and SIGCONT: a hung server keeps its socket and shared memory,
  // so clients wait on it rather than find it gone.
  void Suspend();
  void Resume();
  // The rate of the next Start(), for a server that comes back at another.
  void SetRate(unsigned rate) { fRate = rate; }

  const std::string& Name() const { return fName; }
  const TempDir& Dir() const { return fDir; }
  // JACK_DEFAULT_SERVER and JACK_NO_START_SERVER for clients.
  std::map<std::string, std::string> ClientEnvironment() const;
  // Sets that environment in this process.
  void UseInThisProcess() const;

  // Records the two monitor ports to a 32-bit WAV file for the given time;
  // returns once the recorder is connected.
  bool StartRecording(const std::string& path, double seconds);
  bool WaitForRecording(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
  bool ClientListed(const std::string& port);

  bool ClaimName();

  TempDir fDir;
  std::string fName;
  int fNameLock = -1;
  bool fKilled = false;
  bool fSuspended = false;
  unsigned fRate;
  unsigned fPeriod;
  ChildProcess fServer;
  ChildProcess fRecorder;
};
