#pragma once

#include <string>

#include "ChildProcess.h"

// A JACK server on the dummy driver under a name of its own, paced in real
// time like a sound card, with monitor ports that carry what it plays.
class JackServer {
public:
  static constexpr int kSampleRate = 48000;

  JackServer() = default;
  ~JackServer() = default;
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // False, with the reason in Error(), unless a client can connect.
  bool Start(const std::string& name, const std::string& logPath);
  const std::string& Name() const { return fName; }
  const std::string& Error() const { return fError; }

private:
  ChildProcess fProcess;
  std::string fName;
  std::string fError;
};
