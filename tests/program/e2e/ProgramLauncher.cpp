/*
 * Prepares private folders and an environment for the program, runs it and, on request, openbox,
 * and keeps their output in log files. A caller takes Options, adds argv and any changes, and
 * passes the result to Start. Output and Stop read the same program.log that Options names, so a
 * caller that changes outputPath loses that link.
 */
#include "ProgramLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "Poll.h"
#include "XDisplay.h"

namespace {

constexpr auto kOpenboxTimeout = std::chrono::seconds(60);

}  // namespace

// Only a reference to dir is kept, so the TempDir must outlive the launcher.
ProgramLauncher::ProgramLauncher(const TempDir& dir)
  : fDir(dir), fHome(dir / "home"), fRuntime(dir / "runtime")
{
  mkdir(fHome.c_str(), 0700);
  mkdir(fRuntime.c_str(), 0700);
}

ChildProcess::Options ProgramLauncher::Options(
    const std::string& display, const std::map<std::string, std::string>& sound) const
{
  ChildProcess::Options options;
  options.setEnv = {{"DISPLAY", display},
                    {"HOME", fHome},
                    {"XDG_RUNTIME_DIR", fRuntime},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"JACK_NO_START_SERVER", "1"},
                    {"JACK_DEFAULT_SERVER", "padthump-e2e-none-" + std::to_string(getpid())}};
  // Applied last, so a JACK_DEFAULT_SERVER in sound replaces the placeholder name set above.
  for (const auto& [name, value] : sound)
    options.setEnv[name] = value;
  options.unsetEnv = {"WAYLAND_DISPLAY", "QT_LOGGING_RULES"};
  // An inherited PULSE_SERVER is dropped only if sound gives none; otherwise the variable would be
  // listed both to set and to unset.
  if (sound.count("PULSE_SERVER") == 0)
    options.unsetEnv.push_back("PULSE_SERVER");
  options.workDir = fDir.Path();
  options.outputPath = fDir / "program.log";
  return options;
}

bool ProgramLauncher::Start(const ChildProcess::Options& options)
{
  if (!fProgram.Start(options)) {
    fError = fProgram.Error();
    return false;
  }
  return true;
}

bool ProgramLauncher::StartOpenbox(const std::string& display)
{
  ChildProcess::Options options;
  options.argv = {"openbox"};
  options.setEnv = {{"DISPLAY", display}, {"HOME", fHome}, {"XDG_RUNTIME_DIR", fRuntime}};
  options.outputPath = fDir / "openbox.log";
  if (!fOpenbox.Start(options)) {
    fError = fOpenbox.Error();
    return false;
  }
  XDisplay watcher;
  // A started process is not enough: windows opened before openbox manages the display would be
  // treated differently, so this waits until the display reports a window manager.
  if (!watcher.Open(display) ||
      !PollUntil(kOpenboxTimeout, [&] { return watcher.HasWindowManager(); })) {
    fError = "openbox did not come up: " + TempDir::Read(fDir / "openbox.log");
    return false;
  }
  return true;
}

std::string ProgramLauncher::Output() const { return TempDir::Read(fDir / "program.log"); }

void ProgramLauncher::Stop(bool failed)
{
  // Both children are stopped before the log is read, so what the program writes while ending is
  // printed too.
  fProgram.Stop();
  fOpenbox.Stop();
  if (failed)
    std::cerr << "--- program output ---\n" << Output() << "---\n";
}
