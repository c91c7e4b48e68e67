// Opening the largest of Debian's drum kits of the other drum program as a
// drumset, beside loading an ordinary drumset file of the same ten samples:
// from the kit's folder, and from its archive before it is unpacked (the
// user's cache emptied before each open) and after. The window runs
// offscreen with the offline output, as in the window tests.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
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
#include "PadthumpWindow.h"
#include "Statistics.h"
#include "TempDir.h"
#include "TestKits.h"
#include "WindowRun.h"

namespace {

namespace it = InterfaceTesting;
namespace fs = std::filesystem;

constexpr int kRuns = 20;
constexpr bigtime_t kTimeout = 60'000'000;

uintmax_t FolderBytes(const fs::path& folder)
{
  uintmax_t bytes = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file())
      bytes += entry.file_size();
  }
  return bytes;
}

fs::path LargestDebianKit()
{
  fs::path largest;
  uintmax_t most = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(TestKits::kDebianKitsFolder, error)) {
    const uintmax_t bytes = FolderBytes(entry.path());
    if (bytes > most) {
      most = bytes;
      largest = entry.path();
    }
  }
  return largest;
}

// Loads as the open panel's result does and gives the time it took; negative
// when the window stopped answering or an alert came up.
double LoadMs(PadthumpWindow* window, const std::string& path)
{
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (!PostOpenResult(window, path) || it::WaitUntilIdle(window, kTimeout) != B_OK ||
      it::CountOpenAlerts() != 0)
    return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  // The process's first kit open, which loads the kit readers' module.
  double firstKitMs = 0;
  std::vector<double> setMs;
  std::vector<double> kitMs;
  std::vector<double> coldArchiveMs;
  std::vector<double> warmArchiveMs;
  bool failed = false;
};

// Runs `load` kRuns times after one warm-up, `before` ahead of each; the
// warm-up's time in *warmUp when asked for.
void Measure(const std::function<double()>& load, const std::function<void()>& before,
             std::vector<double>* times, bool* failed, double* warmUp = nullptr)
{
  for (int run = 0; run <= kRuns && !*failed; ++run) {
    before();
    const double ms = load();
    *failed = ms < 0;
    if (run > 0)
      times->push_back(ms);
    else if (warmUp != nullptr)
      *warmUp = ms;
  }
}

void Drive(PadthumpWindow* window, const std::string& kitFolder, const std::string& archive,
           const std::string& set, const std::string& cache, Figures* figures)
{
  const auto nothing = [] {};
  const auto emptyCache = [&cache] {
    std::error_code error;
    fs::remove_all(cache, error);
  };
  bool& failed = figures->failed;
  // The drumset file is saved from the kit, so it names the same samples.
  Measure([&] { return LoadMs(window, kitFolder); }, nothing, &figures->kitMs, &failed,
          &figures->firstKitMs);
  BMessage save(SAVE_PANEL_RESULT);
  const entry_ref directory(fs::path(set).parent_path().c_str());
  save.AddRef("directory", &directory);
  save.AddString("name", fs::path(set).filename().c_str());
  failed = failed || window->PostMessage(&save) != B_OK ||
           it::WaitUntilIdle(window, kTimeout) != B_OK || !fs::exists(set);
  Measure([&] { return LoadMs(window, set); }, nothing, &figures->setMs, &failed);
  Measure([&] { return LoadMs(window, archive); }, emptyCache, &figures->coldArchiveMs, &failed);
  Measure([&] { return LoadMs(window, archive); }, nothing, &figures->warmArchiveMs, &failed);
}

int Fail(const char* message)
{
  std::fprintf(stderr, "bench_kit_open: %s\n", message);
  return 1;
}

}  // namespace

int main()
{
  const fs::path kit = LargestDebianKit();
  if (kit.empty())
    return Fail("no Debian drum kits: scripts/install-deps bench");
  if (it::UseOffscreenPlatform() != B_OK || MediaTesting::UseOfflineOutput(48000, 2) != B_OK)
    return Fail("cannot choose the offscreen platform and the offline output");
  const TempDir dir;
  const std::string cache = dir / "cache";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  fs::create_directory(dir / "Drumsets");
  dir.Write("Padthump", "");
  dir.Write("Drumsets/Roland R-8 Set", "Padthump 2.0 drumset file\n");
  AppTesting::SetExecutablePath((dir / "Padthump").c_str());
  const std::string archive = dir / (kit.filename().string() + ".h2drumkit");
  if (!TestKits::ArchiveFolder(archive, kit.string()))
    return Fail("cannot write the kit's archive");

  Figures figures;
  // The default set is empty: its ten alerts come before the window shows.
  RunWindow(
      [&](PadthumpWindow* window) {
        Drive(window, kit.string(), archive, dir / "kit set", cache, &figures);
      },
      kTimeout, 10);
  AppTesting::SetExecutablePath(nullptr);
  if (figures.failed)
    return Fail("a load gave an alert or the window stopped answering");

  const double set = Statistics::Median(figures.setMs);
  const double folder = Statistics::Median(figures.kitMs);
  const double warm = Statistics::Median(figures.warmArchiveMs);
  std::printf("kit-open-kit-bytes: %.1f MB\n", static_cast<double>(FolderBytes(kit)) / 1048576.0);
  std::printf("kit-open-set-load-ms: %.3f ms\n", set);
  std::printf("kit-open-ms: %.3f ms\n", folder);
  std::printf("kit-open-first-ms: %.3f ms\n", figures.firstKitMs);
  std::printf("kit-open-archive-cold-ms: %.3f ms\n", Statistics::Median(figures.coldArchiveMs));
  std::printf("kit-open-archive-warm-ms: %.3f ms\n", warm);
  std::printf("kit-open-ratio: %.2f x\n", folder / set);
  std::printf("kit-open-archive-warm-ratio: %.2f x\n", warm / set);
  return 0;
}
