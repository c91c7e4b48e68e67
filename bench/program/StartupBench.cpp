// Start-up time of the program: from starting its process to its main window
// on screen, which it shows once the default drumset is loaded. The median
// of several runs under one virtual X server and one JACK server.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "JackServer.h"
#include "XDisplay.h"
#include "XvfbServer.h"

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

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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
  if (!x.Start(dir / "xvfb.log"))
    return Fail(x.Error());
  JackServer jack;
  if (!jack.Start(dir / "jackd.log"))
    return Fail(jack.Error());
  XDisplay display;
  if (!display.Open(x.Display()))
    return Fail("cannot open display " + x.Display());

  ChildProcess::Options options;
  options.argv = {program};
  options.setEnv = {{"DISPLAY", x.Display()},
                    {"HOME", dir / "home"},
                    {"XDG_RUNTIME_DIR", dir / "runtime"},
                    {"JACK_DEFAULT_SERVER", jack.Name()},
                    {"JACK_NO_START_SERVER", "1"},
                    {"QT_QPA_PLATFORM", "xcb"}};
  options.unsetEnv = {"PULSE_SERVER", "WAYLAND_DISPLAY"};
  options.workDir = dir.Path();
  options.outputPath = dir / "program.log";

  std::vector<double> milliseconds;
  for (int run = 0; run < runs; ++run) {
    ChildProcess process;
    const auto start = std::chrono::steady_clock::now();
    if (!process.Start(options))
      return Fail(process.Error());
    const auto window = display.WaitForShownWindow("Padthump", kShowTimeout);
    const auto shown = std::chrono::steady_clock::now();
    if (!window)
      return Fail("the window did not come up; see the program's output");
    milliseconds.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
    display.RequestClose(*window);
    if (process.WaitForExit(kExitTimeout) != 0)
      return Fail("the program did not end cleanly when its window closed");
  }

  const auto [fastest, slowest] = std::minmax_element(milliseconds.begin(), milliseconds.end());
  std::printf("startup-ms: %.1f ms\n", Median(milliseconds));
  std::printf("startup-ms-min: %.1f ms\n", *fastest);
  std::printf("startup-ms-max: %.1f ms\n", *slowest);
  return 0;
}
