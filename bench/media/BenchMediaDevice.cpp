// Figures of the media kit on a real sound server: a JACK server of its own
// on the dummy driver at 48 kHz and 256 frames, paced in real time.

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include <MediaTesting.h>

#include "BenchPads.h"
#include "BenchSounds.h"
#include "JackServer.h"
#include "Poll.h"
#include "Statistics.h"

namespace {

constexpr uint32 kRate = 48000;
constexpr uint32 kPeriod = 256;
constexpr int kTriggers = 200;

int64 Now()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main()
{
  // Line by line, so a run that is cut short still shows its figures.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  JackServer jack(kRate, kPeriod);
  if (!jack.Start()) {
    // Not a failure of the code measured: the figures are just not there.
    std::fprintf(stderr, "bench_media_device: no JACK server could be started; skipped\n");
    return 0;
  }
  jack.UseInThisProcess();
  MediaTesting::UseDeviceOutput();
  MediaTesting::UseJackClientName(JackServer::UniqueClientName("padthump"));
  auto pads =
      std::make_unique<BenchPads>(BenchSounds::WriteSet(jack.Dir().Path(), "pad", kRate, 1));
  // The output opens on its own thread; the pads' heads are ready with it.
  if (!PollUntil(std::chrono::seconds(10), [] { return MediaTesting::OutputName() == "jack"; })) {
    std::fprintf(stderr, "bench_media_device: the output is not the JACK server\n");
    return 1;
  }
  const double periodNs = 1e9 * MediaTesting::OutputFormat().buffer_size / (2 * sizeof(float)) /
                          MediaTesting::OutputFormat().frame_rate;

  std::mt19937 random(1);
  std::vector<double> latencies;
  std::vector<double> stops;
  for (int i = 0; i < kTriggers; i++) {
    BSoundPlayer& player = pads->Player(i % 10);
    const int64 stopStart = Now();
    player.Stop(true, true);
    stops.push_back((Now() - stopStart) / 1000.0);
    player.StartPlaying(pads->Sound(i % 10), 0);
    player.Start();
    const int64 started = Now();
    const int64 deadline = started + 1000000000;
    while (MediaTesting::LastStartNanoseconds() < started && Now() < deadline)
      std::this_thread::yield();
    latencies.push_back((MediaTesting::LastStartNanoseconds() - started) / periodNs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 40));
  }
  std::printf("trigger-latency-periods: %.3f periods\n", Statistics::Median(latencies));
  std::printf("trigger-latency-periods-max: %.3f periods\n", Statistics::Maximum(latencies));
  std::printf("stop-block-us: %.2f us\n", Statistics::Median(stops));
  std::printf("stop-block-us-max: %.2f us\n", Statistics::Maximum(stops));
  std::printf("device-underflows: %llu count\n",
              static_cast<unsigned long long>(MediaTesting::GetCounters().deviceUnderflows));
  pads.reset();
  // Closes the stream before the server goes.
  MediaTesting::UseNoOutput();
  return 0;
}
