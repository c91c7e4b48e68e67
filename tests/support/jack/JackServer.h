#pragma once

#include <chrono>
#include <map>
#include <string>

#include "ChildProcess.h"
#include "FileLock.h"
#include "TempDir.h"

// A JACK server of its own for a test or benchmark: the dummy driver, paced
// in real time like a sound card, with system:monitor_1/2 carrying the mix.
// Everything it started is stopped when it goes, also when the test fails.
//
// The machine keeps its JACK servers in one registry of eight places, shared
// by every process. A server killed without warning keeps its place until a
// server of the same name starts again. So every helper on the machine takes
// its name from one pool of eight, each name held through a lock file while
// in use: at most eight of ours run at once, and a start waits while all
// names are taken or the registry is full. Before each start the places of
// servers killed under any name are freed (see JackRegistry.h), and what a
// killed server of the name claimed left in shared memory is removed.
//
//   JackServer jack;
//   ASSERT_TRUE(jack.Start()) << jack.Error();
//   jack.UseInThisProcess();              // before the first player opens
//   JackRecorder recorder;                // see JackRecorder.h
//   ASSERT_TRUE(recorder.Start(jack.Name(), 2.0)) << recorder.Error();
//
// A program run as a child gets the server with ClientEnvironment().
class JackServer {
public:
  static constexpr unsigned kSampleRate = 48000;
  // Shorter periods gave hundreds of xruns when the machine was busy.
  static constexpr unsigned kPeriodFrames = 256;
  // Long enough to wait for a name that other tests hold.
  static constexpr std::chrono::seconds kStartTimeout{45};

  // A name for a JACK client that no other process uses at the same time.
  // Clients of one name that open at the same moment break each other's
  // start even when they are on different servers.
  static std::string UniqueClientName(const std::string& role);
  // Whether libjack's metadata store, which every JACK client and server of
  // the user on the machine opens whatever server it names, is wedged: an
  // open of a server that does not exist does not come back within
  // seconds. A process stopped while it held the store's lock does that.
  static bool StoreWedged();
  // A FileLock name, held while a program whose client name is fixed (ours
  // is) opens or closes its client, so that no two such opens meet.
  static constexpr const char* kFixedNameClientLock = "padthump-e2e-program-client";

  explicit JackServer(unsigned rate = kSampleRate, unsigned period = kPeriodFrames);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // Starts the server and waits until a client can connect; false, with the
  // reason in Error(), if that did not happen within the timeout. Called
  // again after Kill(), it brings back a server of the same name, at the
  // rate last set.
  bool Start(std::chrono::milliseconds timeout = kStartTimeout);
  // Kills the server at once, as a crash would; its name stays held.
  void Kill();
  // SIGSTOP and SIGCONT: a hung server keeps its socket and shared memory,
  // so clients wait on it rather than find it gone.
  void Suspend();
  void Resume();
  // The rate of the next Start(), for a server that comes back at another.
  void SetRate(unsigned rate) { fRate = rate; }
  unsigned Rate() const { return fRate; }

  const std::string& Name() const { return fName; }
  const std::string& Error() const { return fError; }
  // Holds the server's log, jackd.log; free for the test's own files.
  const TempDir& Dir() const { return fDir; }
  // JACK_DEFAULT_SERVER and JACK_NO_START_SERVER for clients.
  std::map<std::string, std::string> ClientEnvironment() const;
  // Sets that environment in this process.
  void UseInThisProcess() const;

private:
  bool ClaimName();
  bool Launch(std::chrono::steady_clock::time_point deadline);

  TempDir fDir;
  // Declared before the server, so that the name is held until it is gone.
  FileLock fNameLock;
  std::string fName;
  int fSlot = 0;
  // Where the search for a free name begins.
  int fFirstSlot = 0;
  std::string fError;
  // The last launch failed on a wedged store: trying again cannot help.
  bool fWedged = false;
  unsigned fRate;
  unsigned fPeriod;
  ChildProcess fProcess;
};
