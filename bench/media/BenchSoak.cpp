// Ten pads retriggered as fast as a held key repeats, for minutes, through a
// JACK server of its own on the dummy driver at 48 kHz and 256 frames: does
// anything drop out, grow or leak over a long session?
//
// PADTHUMP_DEVICE_SOAK_SECONDS sets the length (600 unless set).

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <MediaTesting.h>

#include "BenchPads.h"
#include "BenchSounds.h"
#include "JackServer.h"
#include "Poll.h"

namespace {

constexpr uint32 kRate = 48000;
constexpr uint32 kPeriod = 256;
constexpr int kPads = 10;
constexpr double kDefaultSeconds = 600;
// A held key repeats every 40 ms; each pad is retriggered that often, the
// ten spread evenly over the 40 ms.
constexpr auto kRepeat = std::chrono::milliseconds(40);
constexpr auto kStagger = kRepeat / kPads;
// Growth is counted from here on, once every pad has sounded and the
// reader's and the server's buffers are all in use.
constexpr auto kWarmUp = std::chrono::seconds(5);

std::atomic<uint64> gXruns{0};

int CountXrun(void*)
{
  gXruns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void Quiet(const char*) {}

// A client that only listens for the server's xruns.
struct XrunWatcher {
  jack_client_t* client = nullptr;

  bool Open(const std::string& server)
  {
    jack_set_info_function(Quiet);
    jack_status_t status;
    client = jack_client_open(JackServer::UniqueClientName("soak-xruns").c_str(),
                              static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                              &status, server.c_str());
    return client != nullptr && jack_set_xrun_callback(client, &CountXrun, nullptr) == 0 &&
           jack_activate(client) == 0;
  }
  ~XrunWatcher()
  {
    if (client != nullptr)
      jack_client_close(client);
  }
};

double SoakSeconds()
{
  const char* text = std::getenv("PADTHUMP_DEVICE_SOAK_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : kDefaultSeconds;
  return seconds > 0 ? seconds : kDefaultSeconds;
}

int64 OpenDescriptors()
{
  int64 count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       it != std::filesystem::directory_iterator(); it.increment(error))
    count++;
  return count;
}

}  // namespace

int main()
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const double seconds = SoakSeconds();
  JackServer jack(kRate, kPeriod);
  if (!jack.Start()) {
    std::fprintf(stderr, "bench_soak: no JACK server could be started; skipped\n");
    return 0;
  }
  jack.UseInThisProcess();
  XrunWatcher watcher;
  if (!watcher.Open(jack.Name())) {
    std::fprintf(stderr, "bench_soak: cannot watch the server's xruns\n");
    return 1;
  }
  MediaTesting::UseDeviceOutput();
  MediaTesting::UseJackClientName(JackServer::UniqueClientName("padthump"));
  auto pads =
      std::make_unique<BenchPads>(BenchSounds::WriteSet(jack.Dir().Path(), "pad", kRate, 1));
  // The output opens on its own thread; the pads' heads are ready with it.
  if (!PollUntil(std::chrono::seconds(10), [] { return MediaTesting::OutputName() == "jack"; })) {
    std::fprintf(stderr, "bench_soak: the output is not the JACK server\n");
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  bool warm = false;
  int64 rssAtStart = 0;
  int64 fdsAtStart = 0;
  uint64 underrunsAtStart = 0;
  uint64 xrunsAtStart = 0;
  int64 triggers = 0;
  auto next = start;
  for (int64 step = 0; next < end; step++) {
    std::this_thread::sleep_until(next);
    pads->Trigger(static_cast<size_t>(step % kPads));
    triggers++;
    next += kStagger;
    if (!warm && next - start >= kWarmUp) {
      warm = true;
      rssAtStart = BenchSounds::ResidentBytes();
      fdsAtStart = OpenDescriptors();
      underrunsAtStart = MediaTesting::GetCounters().underruns;
      xrunsAtStart = gXruns.load();
    }
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!warm) {
    rssAtStart = BenchSounds::ResidentBytes();
    fdsAtStart = OpenDescriptors();
  }
  // Over the whole run: a drop-out during the warm-up counts as much as any.
  const MediaTesting::Counters counters = MediaTesting::GetCounters();
  std::printf("device-soak-underruns: %llu count\n",
              static_cast<unsigned long long>(counters.underruns));
  std::printf("device-soak-underruns-after-warm-up: %llu count\n",
              static_cast<unsigned long long>(counters.underruns - underrunsAtStart));
  std::printf("device-soak-xruns: %llu count\n", static_cast<unsigned long long>(gXruns.load()));
  std::printf("device-soak-xruns-after-warm-up: %llu count\n",
              static_cast<unsigned long long>(gXruns.load() - xrunsAtStart));
  std::printf("device-soak-rss-growth-mb: %.3f MB\n",
              (BenchSounds::ResidentBytes() - rssAtStart) / (1024.0 * 1024.0));
  std::printf("device-soak-rss-mb: %.1f MB\n", BenchSounds::ResidentBytes() / (1024.0 * 1024.0));
  std::printf("device-soak-fd-growth: %lld count\n",
              static_cast<long long>(OpenDescriptors() - fdsAtStart));
  std::printf("device-soak-seconds: %.1f s\n", elapsed);
  // What the server pulled from the mixer: about the seconds above, or the
  // stream stalled.
  std::printf("device-soak-mixed-seconds: %.1f s\n",
              static_cast<double>(counters.renderedFrames) / kRate);
  std::printf("device-soak-triggers: %lld count\n", static_cast<long long>(triggers));
  const bool kept = MediaTesting::OutputName() == "jack";
  if (!kept)
    std::fprintf(stderr, "bench_soak: the output was lost during the run\n");
  pads.reset();
  // Closes the stream before the server goes.
  MediaTesting::UseNoOutput();
  return kept ? 0 : 1;
}
