// Start-up time of the program: from starting its process to its main window
// on screen, which it shows once the default drumset is loaded. Medians of
// several runs under one virtual X server: with a JACK server, with a
// PulseAudio server, and with none; beside them a bare Qt window and a Qt
// window with the program's widgets, started the same way in the same run,
// and the anonymous memory of the program and of the bare window.

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "JackServer.h"
#include "PulseServer.h"
#include "Statistics.h"
#include "TestSounds.h"
#include "XDisplay.h"
#include "XvfbServer.h"
#include "ProgramCopy.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultRuns = 7;
constexpr auto kShowTimeout = 60s;
constexpr auto kExitTimeout = 30s;

// A private directory for the servers' and the program's files, removed at
// the end.
class ScratchDir {
public:
  ScratchDir()
  {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "padthump-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
      fPath = pattern;
  }
  ~ScratchDir()
  {
    std::error_code ignored;
    if (!fPath.empty())
      std::filesystem::remove_all(fPath, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return fPath; }
  std::string operator/(const std::string& name) const { return fPath + "/" + name; }

private:
  std::string fPath;
};

int Fail(const std::string& message)
{
  std::fprintf(stderr, "bench_startup: %s\n", message.c_str());
  return 1;
}


struct Runs {
  std::vector<double> milliseconds;
  std::vector<double> anonMegabytes;
};

// RssAnon of a process, in MB; 0 when it cannot be read.
double AnonMegabytes(pid_t pid)
{
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr)
    return 0;
  char line[256];
  double kilobytes = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "RssAnon: %lf kB", &kilobytes) == 1)
      break;
  std::fclose(status);
  return kilobytes / 1024.0;
}

// Starts the program once and times it to its window; false on a failure,
// told on standard error.
bool TimeOneStart(const ChildProcess::Options& options, const std::string& title, XDisplay& display,
                  Runs* runs)
{
  ChildProcess process;
  const auto start = std::chrono::steady_clock::now();
  if (!process.Start(options)) {
    Fail(process.Error());
    return false;
  }
  const auto window = display.WaitForShownWindow(title, kShowTimeout);
  const auto shown = std::chrono::steady_clock::now();
  if (!window) {
    Fail("the window \"" + title + "\" did not come up; see " + options.outputPath);
    return false;
  }
  runs->milliseconds.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
  // The heads are converted once the output is open, shortly after the window.
  std::this_thread::sleep_for(500ms);
  runs->anonMegabytes.push_back(AnonMegabytes(process.Pid()));
  display.RequestClose(*window);
  if (process.WaitForExit(kExitTimeout) != 0) {
    Fail("the program did not end cleanly when its window closed");
    return false;
  }
  return true;
}

// A program directory of its own for a copy of the program, whose default
// drumset is ten drum-hit-long sounds in one compressed format; empty when
// it cannot be made.
std::string KitApp(const ScratchDir& dir, const std::string& name, const std::string& program,
                   const char* extension, int format)
{
  const std::string app = dir / name;
  std::error_code error;
  std::filesystem::create_directories(app + "/Drumsets", error);
  if (error || !CopyProgram(program, app))
    return {};
  std::string set = "Padthump 2.0 drumset file\n";
  for (int pad = 0; pad < 10; pad++) {
    const std::string sound = "Drumsets/pad" + std::to_string(pad) + extension;
    const auto frames = TestSounds::SineFrames(22050, 2, 44100, 60.0 * (pad + 1), 0.5f);
    if (!TestSounds::Write(app + "/" + sound, 44100, 2, frames, format))
      return {};
    set += sound + "\n";
  }
  std::FILE* file = std::fopen((app + "/Drumsets/Roland R-8 Set").c_str(), "w");
  if (file == nullptr)
    return {};
  std::fputs(set.c_str(), file);
  std::fclose(file);
  return app + "/Padthump";
}

}  // namespace

int main(int argc, char** argv)
{
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
  const std::string program = std::string(PADTHUMP_APP_DIR) + "/Padthump";

  ScratchDir dir;
  if (dir.Path().empty())
    return Fail("cannot make a temporary directory");
  std::filesystem::create_directory(dir / "home");
  std::filesystem::create_directory(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);

  XvfbServer x;
  if (!x.Start())
    return Fail(x.Error());
  JackServer jack;
  if (!jack.Start())
    return Fail(jack.Error());
  PulseServer pulse;
  if (!pulse.Start())
    return Fail(pulse.Error());
  XDisplay display;
  if (!display.Open(x.Display()))
    return Fail("cannot open display " + x.Display());

  ChildProcess::Options common;
  common.setEnv = {{"DISPLAY", x.Display()},
                   {"HOME", dir / "home"},
                   {"XDG_RUNTIME_DIR", dir / "runtime"},
                   {"JACK_NO_START_SERVER", "1"},
                   {"QT_QPA_PLATFORM", "xcb"}};
  common.unsetEnv = {"PULSE_SERVER", "WAYLAND_DISPLAY"};
  common.workDir = dir.Path();

  struct Case {
    const char* label;
    std::vector<std::string> argv;
    const char* title;
    std::map<std::string, std::string> env;
    Runs runs;
  };
  const std::string noSocket = "unix:" + (dir / "no-such.sock");
  Case cases[] = {
      {"jack", {program}, "Padthump", {{"JACK_DEFAULT_SERVER", jack.Name()}}, {}},
      {"pulse",
       {program},
       "Padthump",
       {{"JACK_DEFAULT_SERVER", "padthump-bench-none"}, {"PULSE_SERVER", pulse.Address()}},
       {}},
      {"none",
       {program},
       "Padthump",
       {{"JACK_DEFAULT_SERVER", "padthump-bench-none"}, {"PULSE_SERVER", noSocket}},
       {}},
      {"bare", {PADTHUMP_BARE_WINDOW}, "Bare window", {{"JACK_DEFAULT_SERVER", jack.Name()}}, {}},
      {"widgets",
       {PADTHUMP_BARE_WINDOW, "--widgets"},
       "Widgets window",
       {{"JACK_DEFAULT_SERVER", jack.Name()}},
       {}},
  };
  // The default drumset in compressed formats, and, with
  // PADTHUMP_BENCH_BASELINE naming another build of the program, the same
  // kits started by that build.
  std::vector<Case> kits;
  std::vector<std::string> kitLabels;
  const char* baseline = std::getenv("PADTHUMP_BENCH_BASELINE");
  for (const auto& [label, extension, format] :
       {std::tuple{"vorbis", ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        std::tuple{"flac", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}}) {
    for (const bool base : {false, true}) {
      if (base && baseline == nullptr)
        continue;
      const std::string name = std::string(base ? "baseline-" : "") + label + "-kit";
      const std::string copy = KitApp(dir, name, base ? baseline : program, extension, format);
      if (copy.empty())
        return Fail("cannot make the program directory " + name);
      kits.push_back({nullptr, {copy}, "Padthump", {{"JACK_DEFAULT_SERVER", jack.Name()}}, {}});
      kitLabels.push_back(name);
    }
  }

  // Interleaved, so that the machine's load falls on every case alike.
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < kits.size(); ++k) {
      ChildProcess::Options options = common;
      options.argv = kits[k].argv;
      for (const auto& [name, value] : kits[k].env)
        options.setEnv[name] = value;
      options.outputPath = dir / (kitLabels[k] + ".log");
      if (!TimeOneStart(options, kits[k].title, display, &kits[k].runs))
        return 1;
    }
    for (Case& c : cases) {
      ChildProcess::Options options = common;
      options.argv = c.argv;
      for (const auto& [name, value] : c.env)
        options.setEnv[name] = value;
      if (c.env.count("PULSE_SERVER") != 0)
        options.unsetEnv = {"WAYLAND_DISPLAY"};
      options.outputPath = dir / (std::string(c.label) + ".log");
      if (!TimeOneStart(options, c.title, display, &c.runs))
        return 1;
    }
  }

  const Runs& withJack = cases[0].runs;
  const auto [fastest, slowest] =
      std::minmax_element(withJack.milliseconds.begin(), withJack.milliseconds.end());
  std::printf("startup-ms: %.1f ms\n", Statistics::Median(withJack.milliseconds));
  std::printf("startup-ms-min: %.1f ms\n", *fastest);
  std::printf("startup-ms-max: %.1f ms\n", *slowest);
  std::printf("startup-pulse-ms: %.1f ms\n", Statistics::Median(cases[1].runs.milliseconds));
  std::printf("startup-no-server-ms: %.1f ms\n", Statistics::Median(cases[2].runs.milliseconds));
  const double bare = Statistics::Median(cases[3].runs.milliseconds);
  std::printf("startup-bare-window-ms: %.1f ms\n", bare);
  std::printf("startup-ratio: %.2f ratio\n", Statistics::Median(withJack.milliseconds) / bare);
  const double widgets = Statistics::Median(cases[4].runs.milliseconds);
  std::printf("startup-widgets-window-ms: %.1f ms\n", widgets);
  std::printf("startup-ratio-widgets: %.2f ratio\n",
              Statistics::Median(withJack.milliseconds) / widgets);
  std::printf("rss-anon-mb: %.1f MB\n", Statistics::Median(withJack.anonMegabytes));
  std::printf("rss-anon-bare-qt-mb: %.1f MB\n", Statistics::Median(cases[3].runs.anonMegabytes));
  std::printf("rss-anon-widgets-qt-mb: %.1f MB\n", Statistics::Median(cases[4].runs.anonMegabytes));
  for (size_t k = 0; k < kits.size(); ++k)
    std::printf("startup-%s-ms: %.1f ms\n", kitLabels[k].c_str(),
                Statistics::Median(kits[k].runs.milliseconds));
  return 0;
}
