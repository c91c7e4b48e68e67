#pragma once

#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

// What every end-to-end test of the built program needs around the
// program: a home and a private runtime folder of its own, the environment a
// desktop session gives a program (display, toolkit platform, and no sound
// server but those the test names: no JACK server is started or found by
// chance), the program as a child whose output is kept, openbox when the
// test wants a window manager, and the program's output on a failure.
class ProgramLauncher {
public:
  // Makes home/ and runtime/ in dir.
  explicit ProgramLauncher(const TempDir& dir);
  ProgramLauncher(const ProgramLauncher&) = delete;
  ProgramLauncher& operator=(const ProgramLauncher&) = delete;

  const std::string& Home() const { return fHome; }
  const std::string& Runtime() const { return fRuntime; }

  // The program's environment on display, with sound (a server's client
  // environment, or PULSE_SERVER) on top; JACK_DEFAULT_SERVER names no
  // server unless sound does.
  ChildProcess::Options Options(const std::string& display,
                                const std::map<std::string, std::string>& sound = {}) const;
  // Starts the program with options as Options() gave them (and changed).
  bool Start(const ChildProcess::Options& options);
  // Starts openbox on display; false, with the reason in Error(), unless it
  // has announced itself in time.
  bool StartOpenbox(const std::string& display);

  ChildProcess& Program() { return fProgram; }
  const std::string& Error() const { return fError; }
  // Everything the program wrote.
  std::string Output() const;
  // Ends the program (and openbox), and with failed, prints its output.
  void Stop(bool failed);

private:
  const TempDir& fDir;
  const std::string fHome;
  const std::string fRuntime;
  ChildProcess fProgram;
  ChildProcess fOpenbox;
  std::string fError;
};
