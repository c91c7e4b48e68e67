// The audio thread's cost of a MIDI storm, against the offline output: each
// render hands the program's MIDI input some ten note-ons (2,000 a second,
// all sixteen channels, every pad), which cut and start pads in the render
// itself, as they do in the JACK callback.
//
//   midi-storm-cpu-percent: CPU of the renders, as a share of one core per
//     second of output (median over the seconds)
//   midi-storm-mix-cpu-percent: the same renders of ten pads sounding, with
//     no MIDI: the plain mix, for the ratio beside it
//   midi-storm-cpu-ratio: the first over the second

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <EntryRef.h>
#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "BenchPads.h"
#include "BenchSounds.h"
#include "PadthumpMidiIn.h"
#include "Pads.h"
#include "Statistics.h"
#include "TempDir.h"

namespace {

constexpr uint32 kRate = 48000;
constexpr int64 kPeriod = 256;
constexpr int kSeconds = 10;

// CPU shares of one core, one per second of output.
std::vector<double> RenderShares(
    const std::function<std::vector<MediaTesting::MidiMessage>()>& midi,
    const std::function<void(int64)>& before)
{
  std::vector<float> out(kPeriod * 2);
  std::vector<double> shares;
  const int64 perSecond = kRate / kPeriod;
  int64 cpu = 0;
  for (int64 p = 0; p < kSeconds * perSecond; ++p) {
    before(p);
    const std::vector<MediaTesting::MidiMessage> messages = midi();
    const int64 start = BenchSounds::ThreadCpuNanoseconds();
    MediaTesting::Render(out.data(), kPeriod, messages);
    cpu += BenchSounds::ThreadCpuNanoseconds() - start;
    MediaTesting::PumpReader();
    if ((p + 1) % perSecond == 0) {
      shares.push_back(cpu / 1e9 / (static_cast<double>(perSecond * kPeriod) / kRate));
      cpu = 0;
    }
  }
  return shares;
}

}  // namespace

int main()
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  TempDir dir;
  const std::vector<std::string> paths = BenchSounds::WriteSet(dir.Path(), "pad", kRate, 2.0);
  MediaTesting::UseOfflineOutput(kRate, 2, false);
  BenchPads pads(paths);
  PadthumpMidiIn midi;
  PadthumpMidiIn::Pads table;
  for (int32 pad = 0; pad < kPadCount; ++pad)
    table[pad] = {&pads.Player(static_cast<size_t>(pad)), pads.Sound(static_cast<size_t>(pad))};
  midi.SetPads(table);
  midi.Register();

  std::vector<int32> mapped;
  for (int32 note = 0; note < 128; ++note)
    if (PadForNote(note) >= 0)
      mapped.push_back(note);
  std::mt19937 random(5);
  const int64 perRender = 2000 * kPeriod / kRate + 1;
  const auto storm = [&] {
    std::vector<MediaTesting::MidiMessage> messages;
    for (int64 n = 0; n < perRender; ++n)
      messages.push_back({static_cast<int64>(random() % kPeriod),
                          {static_cast<uint8>(0x90 | random() % 16),
                           static_cast<uint8>(mapped[random() % mapped.size()]),
                           static_cast<uint8>(1 + random() % 127)}});
    std::sort(messages.begin(), messages.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return messages;
  };
  const std::vector<double> stormShares = RenderShares(storm, [](int64) {});
  midi.Unregister();

  // Every pad sounding, started again each second: the plain mix.
  const std::vector<double> mixShares =
      RenderShares([] { return std::vector<MediaTesting::MidiMessage>{}; },
                   [&](int64 p) {
                     if (p % (kRate / kPeriod) == 0)
                       for (size_t pad = 0; pad < kPadCount; ++pad)
                         pads.Trigger(pad);
                   });
  const double stormPercent = 100 * Statistics::Median(stormShares);
  const double mixPercent = 100 * Statistics::Median(mixShares);
  std::printf("midi-storm-cpu-percent: %.3f %%\n", stormPercent);
  std::printf("midi-storm-mix-cpu-percent: %.3f %%\n", mixPercent);
  std::printf("midi-storm-cpu-ratio: %.2f ratio\n", stormPercent / mixPercent);
  return 0;
}
