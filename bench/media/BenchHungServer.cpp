// How long a key press holds the window thread while the JACK server hangs:
// the program runs without an output (no server when it started), then a
// server appears and is stopped with SIGSTOP before it answers anyone. A
// pad trigger, the window thread's whole work for a key, is timed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <MediaTesting.h>

#include "BenchPads.h"
#include "BenchSounds.h"
#include "JackServer.h"
#include "Statistics.h"
#include "Poll.h"

namespace {

constexpr uint32 kRate = 48000;
constexpr int kPresses = 20;

}  // namespace

int main()
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  JackServer jack(kRate, 256);
  jack.UseInThisProcess();
  setenv("JACK_DEFAULT_SERVER", "padthump-bench-no-server-yet", 1);
  setenv("PULSE_SERVER", ("unix:" + (jack.Dir() / "no-pulse.sock")).c_str(), 1);
  MediaTesting::UseDeviceOutput();
  MediaTesting::UseJackClientName(JackServer::UniqueClientName("padthump"));
  auto pads =
      std::make_unique<BenchPads>(BenchSounds::WriteSet(jack.Dir().Path(), "pad", kRate, 1));
  if (!PollUntil(std::chrono::seconds(10), [] { return !MediaTesting::OutputName().empty(); }) ||
      MediaTesting::OutputName() != "none") {
    std::fprintf(stderr, "bench_hung_server: an output opened without a server; skipped\n");
    return 0;
  }
  if (!jack.Start()) {
    std::fprintf(stderr, "bench_hung_server: no JACK server could be started; skipped\n");
    return 0;
  }
  jack.UseInThisProcess();
  jack.Suspend();

  std::vector<double> blocks;
  for (int i = 0; i < kPresses; i++) {
    const auto pressed = std::chrono::steady_clock::now();
    pads->Trigger(i % 10);
    blocks.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed)
            .count());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("hung-server-key-block-ms: %.3f ms\n", Statistics::Median(blocks));
  std::printf("hung-server-key-block-ms-max: %.3f ms\n", Statistics::Maximum(blocks));

  jack.Resume();
  const bool revived = PollUntil(std::chrono::seconds(20), [&] {
    pads->Trigger(0);
    return MediaTesting::OutputName() == "jack";
  });
  if (!revived)
    std::fprintf(stderr, "bench_hung_server: the output did not open once the server answered\n");
  pads.reset();
  MediaTesting::UseNoOutput();
  return revived ? 0 : 1;
}
