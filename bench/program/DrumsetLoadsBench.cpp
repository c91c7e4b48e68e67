// A thousand drumset loads in one run of the window, alternating two sets of
// ten sounds: the time of a load, and whether memory and open descriptors
// come back to where they were. Then how long the window takes to refuse a
// gigabyte file with a header and no line end, and how much memory that
// costs at most. The window runs offscreen with the offline output, as in
// the window tests.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <EntryRef.h>
#include <InterfaceTesting.h>
#include <MediaTesting.h>
#include <Message.h>

#include "AppTesting.h"
#include "Commands.h"
#include "Drumset.h"
#include "OpenDescriptors.h"
#include "PadthumpWindow.h"
#include "Statistics.h"
#include "TempDir.h"
#include "TestSounds.h"
#include "WindowRun.h"

namespace {

namespace it = InterfaceTesting;

constexpr int kWarmUpLoads = 50;
constexpr int kDefaultLoads = 1000;
constexpr int kRefusals = 21;
constexpr bigtime_t kTimeout = 20'000'000;

double ResidentMegabytes()
{
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Bytes the allocator has handed out and not had back: unlike the resident
// size, free memory the allocator keeps does not count.
double HeapInUseKilobytes()
{
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1024.0;
}

double PeakResidentMegabytes()
{
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A set of ten sounds of one format, written into dir.
std::string WriteSetWithSounds(const TempDir& dir, const std::string& name, int rate, int channels)
{
  DrumsetPaths paths;
  for (int pad = 0; pad < kPadCount; ++pad) {
    paths[pad] = dir / (name + std::to_string(pad) + ".wav");
    TestSounds::WriteTone(paths[pad], rate, channels);
  }
  return dir.Write(name, FormatSet(paths));
}

struct Figures {
  std::vector<double> loadMs;
  double rssStart = 0;
  double rssHalf = 0;
  double rssEnd = 0;
  double heapStart = 0;
  double heapEnd = 0;
  int fdStart = 0;
  int fdEnd = 0;
  std::vector<double> refuseMs;
  double refusePeakGrowth = 0;
  bool failed = false;
};

// Loads as the open panel's result does; false if the window stopped
// answering or an alert came up.
bool Load(PadthumpWindow* window, const std::string& path)
{
  return PostOpenResult(window, path) && it::WaitUntilIdle(window, kTimeout) == B_OK &&
         it::CountOpenAlerts() == 0;
}

// From the load's start to its alert on screen; negative when no alert came.
double RefuseMs(PadthumpWindow* window, const std::string& path)
{
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  it::AlertInfo alert;
  if (!PostOpenResult(window, path) || it::WaitForAlert(&alert, kTimeout) != B_OK)
    return -1;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (it::PressAlertButton(0, kTimeout) != B_OK || it::WaitUntilIdle(window, kTimeout) != B_OK)
    return -1;
  return ms;
}

// Descriptors are counted on the files under soundDir only, the ones the
// loads open; the toolkit opens and closes its own whenever it likes.
void Drive(PadthumpWindow* window, int loads, const std::string sets[2],
           const std::string& gigabyte, const std::string& soundDir, Figures* figures)
{
  using Clock = std::chrono::steady_clock;
  for (int load = 0; load < kWarmUpLoads && !figures->failed; ++load)
    figures->failed = !Load(window, sets[load % 2]);
  figures->rssStart = ResidentMegabytes();
  figures->heapStart = HeapInUseKilobytes();
  figures->fdStart = OpenDescriptorsUnder(soundDir);
  for (int load = 0; load < loads && !figures->failed; ++load) {
    const auto start = Clock::now();
    figures->failed = !Load(window, sets[load % 2]);
    figures->loadMs.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (load == loads / 2 - 1)
      figures->rssHalf = ResidentMegabytes();
  }
  figures->rssEnd = ResidentMegabytes();
  figures->heapEnd = HeapInUseKilobytes();
  figures->fdEnd = OpenDescriptorsUnder(soundDir);

  const double peakBefore = PeakResidentMegabytes();
  for (int refusal = 0; refusal < kRefusals && !figures->failed; ++refusal) {
    figures->refuseMs.push_back(RefuseMs(window, gigabyte));
    figures->failed = figures->refuseMs.back() < 0;
  }
  figures->refusePeakGrowth = PeakResidentMegabytes() - peakBefore;
}

int Fail(const char* message)
{
  std::fprintf(stderr, "bench_drumset_loads: %s\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv)
{
  const int loads = argc > 1 ? std::max(2, std::atoi(argv[1])) : kDefaultLoads;
  if (it::UseOffscreenPlatform() != B_OK || MediaTesting::UseOfflineOutput(48000, 2) != B_OK)
    return Fail("cannot choose the offscreen platform and the offline output");
  const TempDir dir;
  if (mkdir((dir / "Drumsets").c_str(), 0755) != 0)
    return Fail("cannot make the program directory");
  dir.Write("Padthump", "");
  AppTesting::SetExecutablePath((dir / "Padthump").c_str());
  // Two formats, so that every load also makes its players anew.
  const std::string sets[2] = {WriteSetWithSounds(dir, "first", 48000, 2),
                               WriteSetWithSounds(dir, "second", 44100, 1)};
  dir.Write("Drumsets/Roland R-8 Set", TempDir::Read(sets[0]));
  // A hole after the header and the start of a line: no disk is used.
  const std::string gigabyte = dir.Write("gigabyte", std::string(DRUMSET_HEADER) + "\n/");
  if (truncate(gigabyte.c_str(), off_t(1) << 30) != 0)
    return Fail("cannot make a sparse file");

  Figures figures;
  RunWindow(
      [&](PadthumpWindow* window) { Drive(window, loads, sets, gigabyte, dir.Path(), &figures); },
      kTimeout);
  AppTesting::SetExecutablePath(nullptr);
  if (figures.failed)
    return Fail("a load gave other alerts than expected or the window stopped answering");

  std::printf("load-ms: %.3f ms\n", Statistics::Median(figures.loadMs));
  std::printf("load-ms-max: %.3f ms\n",
              *std::max_element(figures.loadMs.begin(), figures.loadMs.end()));
  std::printf("load-rss-growth-mb: %.2f MB\n", figures.rssEnd - figures.rssStart);
  std::printf("load-rss-growth-mb-second-half: %.2f MB\n", figures.rssEnd - figures.rssHalf);
  std::printf("load-heap-growth-kb: %.1f KB\n", figures.heapEnd - figures.heapStart);
  std::printf("load-fd-growth: %d count\n", figures.fdEnd - figures.fdStart);
  std::printf("refuse-gigabyte-ms: %.3f ms\n", Statistics::Median(figures.refuseMs));
  std::printf("refuse-gigabyte-peak-rss-growth-mb: %.2f MB\n", figures.refusePeakGrowth);
  return 0;
}
