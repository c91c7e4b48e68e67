#pragma once

#include <string>

#include "ChildProcess.h"
#include "FileLock.h"

// A JACK server on the dummy driver, paced in real time like a sound card,
// with monitor ports that carry what it plays.
//
// The machine has room for eight JACK servers in all, and a server killed
// without warning keeps its place until a server of the same name starts.
// So the name comes from a small pool, held by a lock for as long as the
// server runs: a place left behind by a crashed run is taken back by the
// next, and a start waits while all places are taken.
class JackServer {
public:
  static constexpr int kSampleRate = 48000;
  // Shorter periods gave hundreds of xruns when the machine was busy.
  static constexpr int kPeriodFrames = 256;

  // A name for a JACK client that no other process uses at the same time.
  // Clients of one name that open at the same moment break each other's
  // start even when they are on different servers.
  static std::string UniqueClientName(const std::string& role);

  JackServer() = default;
  ~JackServer() = default;
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // False, with the reason in Error(), unless a client can connect. Called
  // again after Kill(), it brings back a server of the same name.
  bool Start(const std::string& logPath, int periodFrames = kPeriodFrames);
  // Kills the server at once, as a crash would; its name stays held.
  void Kill() { fProcess.Kill(); }
  const std::string& Name() const { return fName; }
  const std::string& Error() const { return fError; }

private:
  bool ClaimName();
  bool Launch(const std::string& logPath, int periodFrames);

  // Declared first, so that it goes after the server.
  FileLock fNameLock;
  ChildProcess fProcess;
  std::string fName;
  std::string fError;
};
