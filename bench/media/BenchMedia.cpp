// Figures of the media kit through the offline output, paced like a device:
// allocations on a trigger, the mixer's and the reader's CPU, opening cost
// and memory of long sounds, and underruns over a long run of retriggers.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "AllocationCounter.h"
#include "BenchSounds.h"
#include "Statistics.h"
#include "TempDir.h"

namespace {

constexpr uint32 kRate = 48000;
// A period lasts 256 / 48000 s, about 5.33 ms, and is the finest step at which the loops below can
// place a trigger.
constexpr int64 kPeriod = 256;

// Ten pads: their sounds and players, given back at the end.
class Pads {
public:
  // Every player takes the same 48 kHz stereo float format, also for sounds written at 44.1 kHz;
  // BenchPads takes each sound's own format instead.
  explicit Pads(const std::vector<std::string>& paths)
  {
    media_raw_audio_format format = {};
    format.frame_rate = kRate;
    format.channel_count = 2;
    format.format = B_AUDIO_FLOAT;
    for (const std::string& path : paths) {
      const entry_ref ref(path.c_str());
      fSounds.push_back(new BSound(&ref));
      fPlayers.push_back(std::make_unique<BSoundPlayer>(&format));
    }
  }
  // The players go first, so none is left that could still be playing a sound when its reference
  // is given up.
  ~Pads()
  {
    fPlayers.clear();
    for (BSound* sound : fSounds)
      sound->ReleaseRef();
  }
  // Stops the player before handing it the sound again, so a retrigger replaces what the pad still
  // plays. pad must be below the number of paths.
  void Trigger(size_t pad)
  {
    fPlayers[pad]->Stop(true, true);
    fPlayers[pad]->StartPlaying(fSounds[pad], 0);
    fPlayers[pad]->Start();
  }
  void TriggerAll()
  {
    for (size_t pad = 0; pad < fSounds.size(); pad++)
      Trigger(pad);
  }

private:
  // One reference to each sound is owned here from new until the destructor; entry i belongs to
  // player i.
  std::vector<BSound*> fSounds;
  std::vector<std::unique_ptr<BSoundPlayer>> fPlayers;
};

// Entry i of both vectors covers the same stretch of output. A stretch cut short by the end of the
// run leaves no entry.
struct PacedRun {
  // Per second of output: CPU of the mixing, and of the reader thread, as
  // shares of one core.
  std::vector<double> mixShares;
  std::vector<double> readerShares;
};

// Pulls periods at the pace of a 48 kHz device for the given time; before
// runs ahead of every period with its index.
PacedRun RunPaced(double seconds, const std::function<void(int64)>& before)
{
  using Clock = std::chrono::steady_clock;
  PacedRun run;
  std::vector<float> out(kPeriod * 2);
  // Rounded down to whole periods: 6 s gives 6 * 48000 / 256 = 1125.
  const int64 periods = static_cast<int64>(seconds * kRate / kPeriod);
  const auto periodTime = std::chrono::nanoseconds(kPeriod * 1000000000 / kRate);
  const auto start = Clock::now();
  int64 mixNs = 0;
  int64 readerMark = MediaTesting::ReaderCpuNanoseconds();
  auto wallMark = start;
  int64 framesMark = 0;
  for (int64 p = 0; p < periods; p++) {
    // Each wake-up is counted from the start, not from the last period, so a late period does not
    // push the later ones back; after a delay the loop runs on without sleeping until it has
    // caught up.
    std::this_thread::sleep_until(start + periodTime * p);
    before(p);
    // Read after before(p), so the CPU time of the triggers stays out of the mixing share.
    const int64 cpu = BenchSounds::ThreadCpuNanoseconds();
    MediaTesting::Render(out.data(), kPeriod);
    mixNs += BenchSounds::ThreadCpuNanoseconds() - cpu;
    // A stretch closes at the first period end that reaches 48000 frames: 187 periods are only
    // 47872, so it takes 188, or 48128 frames. A 6 s run of 1125 periods thus gives five entries,
    // and its last 185 periods go unreported.
    if ((p + 1) * kPeriod - framesMark >= kRate) {
      const auto now = Clock::now();
      const int64 reader = MediaTesting::ReaderCpuNanoseconds();
      const double wall = std::chrono::duration<double>(now - wallMark).count();
      const double output = static_cast<double>((p + 1) * kPeriod - framesMark) / kRate;
      // The mixing is set against the seconds of sound it produced, 48128 / 48000 = 1.003, but the
      // reader against the wall time between its two readings, since this loop does not drive it.
      run.mixShares.push_back(mixNs / 1e9 / output);
      run.readerShares.push_back((reader - readerMark) / 1e9 / wall);
      mixNs = 0;
      readerMark = reader;
      wallMark = now;
      framesMark = (p + 1) * kPeriod;
    }
  }
  return run;
}

// Adds up the allocations of triggering and rendering over 4000 periods, run without pacing. A
// trigger on every fourth period makes 1000 of them, 100 for each pad.
void TriggerAllocations(const std::vector<std::string>& mixed)
{
  MediaTesting::UseOfflineOutput(kRate, 2, false);
  Pads pads(mixed);
  std::vector<float> out(kPeriod * 2);
  int64 allocations = 0;
  for (int64 p = 0; p < 4000; p++) {
    // The reader is pumped by hand ahead of Start, so what this call allocates is not counted
    // against the trigger or the mixer.
    MediaTesting::PumpReader();
    AllocationCounter::Start();
    if (p % 4 == 0)
      pads.Trigger(static_cast<size_t>(p / 4) % 10);
    MediaTesting::Render(out.data(), kPeriod);
    allocations += AllocationCounter::Stop();
  }
  std::printf("trigger-allocations: %lld count\n", static_cast<long long>(allocations));
}

// Plays the same ten pads twice, from files at the output's rate and then at 44.1 kHz, so the two
// pairs of figures can be compared. The pads are struck once, before the first period. The inner
// blocks destroy the first pads before the second ones are made.
void MixAndStream(const std::vector<std::string>& native, const std::vector<std::string>& converted)
{
  MediaTesting::UseOfflineOutput(kRate, 2, true);
  {
    Pads pads(native);
    pads.TriggerAll();
    const PacedRun run = RunPaced(6, [](int64) {});
    std::printf("mix-cpu-percent: %.3f %%\n", 100 * Statistics::Median(run.mixShares));
    std::printf("stream-cpu-percent-native: %.3f %%\n", 100 * Statistics::Median(run.readerShares));
  }
  {
    Pads pads(converted);
    pads.TriggerAll();
    const PacedRun run = RunPaced(6, [](int64) {});
    std::printf("mix-cpu-percent-converted: %.3f %%\n", 100 * Statistics::Median(run.mixShares));
    std::printf("stream-cpu-percent: %.3f %%\n", 100 * Statistics::Median(run.readerShares));
  }
}

// The sounds stay open together until the clock has been read, so releasing them is not part of
// the time.
double OpenTenMicroseconds(const std::vector<std::string>& paths)
{
  const auto start = std::chrono::steady_clock::now();
  std::vector<BSound*> sounds;
  for (const std::string& path : paths) {
    const entry_ref ref(path.c_str());
    sounds.push_back(new BSound(&ref));
  }
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  for (BSound* sound : sounds)
    sound->ReleaseRef();
  return us;
}

void OpeningAndMemory(const std::vector<std::string>& shortSet,
                      const std::vector<std::string>& longSet)
{
  MediaTesting::UseOfflineOutput(kRate, 2, true);
  media_raw_audio_format format = {};
  format.frame_rate = kRate;
  format.channel_count = 2;
  BSoundPlayer player(&format);

  // Measured first in the process, so the sounds cannot reuse memory that
  // earlier figures freed.
  const int64 before = BenchSounds::ResidentBytes();
  std::vector<BSound*> open;
  for (const std::string& path : longSet) {
    const entry_ref ref(path.c_str());
    open.push_back(new BSound(&ref));
  }
  // Read while all the long sounds are still held, as releasing them could hide part of the
  // growth.
  const int64 after = BenchSounds::ResidentBytes();
  for (BSound* sound : open)
    sound->ReleaseRef();
  std::printf("rss-growth-mb: %.2f MB\n", (after - before) / 1048576.0);

  std::vector<double> shortTimes;
  std::vector<double> longTimes;
  // The short and long sets take turns within each round, so a slow spell of the machine tends to
  // hit both rather than tilt the ratio.
  for (int round = 0; round < 15; round++) {
    shortTimes.push_back(OpenTenMicroseconds(shortSet));
    longTimes.push_back(OpenTenMicroseconds(longSet));
  }
  std::printf("open-ten-short-us: %.0f us\n", Statistics::Median(shortTimes));
  std::printf("open-ten-long-us: %.0f us\n", Statistics::Median(longTimes));
  // Near 1 when opening costs the same whatever the sound's length; it climbs if the cost grows
  // with the length.
  std::printf("open-time-ratio: %.3f ratio\n",
              Statistics::Median(longTimes) / Statistics::Median(shortTimes));
}

// Makes two passes of the given length, so 60 s takes about two minutes. The first restarts all
// ten pads together every 50 ms.
void Soak(const std::vector<std::string>& mixed, double seconds)
{
  MediaTesting::UseOfflineOutput(kRate, 2, true);
  {
    Pads pads(mixed);
    // Subtracted afterwards, so underruns from earlier figures are not charged to this pass.
    const uint64 before = MediaTesting::GetCounters().underruns;
    int64 nextTrigger = 0;
    RunPaced(seconds, [&](int64 period) {
      // Due times advance by 48000 / 20 = 2400 frames, not from the period that fired. Those at
      // 2400 and 4800 fall on periods 10 (frame 2560) and 19 (frame 4864), and the rounding does
      // not add up.
      if (period * kPeriod >= nextTrigger) {
        pads.TriggerAll();
        nextTrigger += kRate / 20;
      }
    });
    std::printf("soak-underruns: %llu count\n",
                static_cast<unsigned long long>(MediaTesting::GetCounters().underruns - before));
  }
  {
    // One pad after the other every 50 ms: each sounds half a second, long
    // enough for its stream to run.
    Pads pads(mixed);
    const uint64 before = MediaTesting::GetCounters().underruns;
    int64 nextTrigger = 0;
    size_t pad = 0;
    RunPaced(seconds, [&](int64 period) {
      if (period * kPeriod >= nextTrigger) {
        pads.Trigger(pad);
        pad = (pad + 1) % 10;
        nextTrigger += kRate / 20;
      }
    });
    std::printf("soak-stream-underruns: %llu count\n",
                static_cast<unsigned long long>(MediaTesting::GetCounters().underruns - before));
  }
}

}  // namespace

int main()
{
  // Line by line, so a run that is cut short still shows its figures.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const TempDir dir;
  const std::vector<std::string> native = BenchSounds::WriteSet(dir.Path(), "native", 48000, 10);
  const std::vector<std::string> converted =
      BenchSounds::WriteSet(dir.Path(), "converted", 44100, 10);
  const std::vector<std::string> shortSet = BenchSounds::WriteSet(dir.Path(), "short", 48000, 1);
  const std::vector<std::string> longSet = BenchSounds::WriteSet(dir.Path(), "long", 48000, 120);
  // An empty set means its files could not be written; this has to come before native and
  // converted are indexed below.
  if (native.empty() || converted.empty() || shortSet.empty() || longSet.empty()) {
    std::fprintf(stderr, "bench_media: cannot write the sound files\n");
    return 1;
  }
  // Even pads get 48 kHz files and odd ones 44.1 kHz, so the allocation count and the soak cover
  // both kinds at once.
  std::vector<std::string> mixed;
  for (size_t pad = 0; pad < 10; pad++)
    mixed.push_back(pad % 2 == 0 ? native[pad] : converted[pad]);

  const char* soakEnv = std::getenv("PADTHUMP_SOAK_SECONDS");
  const double soakSeconds = soakEnv != nullptr ? std::atof(soakEnv) : 60.0;

  OpeningAndMemory(shortSet, longSet);
  TriggerAllocations(mixed);
  MixAndStream(native, converted);
  Soak(mixed, soakSeconds);
  std::printf("soak-seconds: %.0f s\n", soakSeconds);
  return 0;
}
