// Latency and jitter of the program's MIDI input, to the frame: a drummer
// client on a JACK dummy server writes note-ons at known random frames
// across the cycle into Padthump:midi_in, and a listener client records the
// program's own output ports in the same cycles. A hit's latency is the
// frame its sound starts at less its note's frame; the jitter is the spread
// of those over the take. At 256 and at 64 frames a period.
//
//   midi-latency-frames-P: median; -min and -max alongside
//   midi-jitter-frames-P: max minus min
//   midi-late-hits-P: hits over one period late (a note whose way to the
//     player took longer than a period)
//   midi-xruns-P: times the server skipped cycles during the take;
//     midi-xrun-hits-P: hits next to those, left out of the figures above,
//     since no frame there can be trusted

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "JackDrummer.h"
#include "JackServer.h"
#include "MidiTake.h"
#include "TempDir.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr int kDefaultHits = 200;
// Late hits are measured rather than lost: 50 ms of room after each note.
constexpr int64_t kWindow = kRate / 20;

int Fail(const std::string& why)
{
  std::fprintf(stderr, "bench_midi_latency: %s\n", why.c_str());
  return 1;
}

bool Run(const TempDir& dir, const std::string& program, const std::string& display, int period,
         int hits)
{
  const std::string name = std::to_string(period);
  JackServer jack(kRate, static_cast<unsigned>(period));
  if (!jack.Start()) {
    std::fprintf(stderr, "bench_midi_latency: no JACK server: %s; %d frames skipped\n",
                 jack.Error().c_str(), period);
    return true;
  }
  ChildProcess::Options options;
  options.argv = {program};
  options.setEnv = {{"JACK_NO_START_SERVER", "1"},
                    {"JACK_DEFAULT_SERVER", jack.Name()},
                    {"DISPLAY", display},
                    {"HOME", dir / "home"},
                    {"XDG_RUNTIME_DIR", dir / "runtime"},
                    {"QT_QPA_PLATFORM", "xcb"}};
  options.unsetEnv = {"PULSE_SERVER", "WAYLAND_DISPLAY"};
  options.workDir = dir.Path();
  options.outputPath = dir / ("program-" + name + ".log");
  ChildProcess process;
  if (!process.Start(options))
    return Fail(process.Error()) == 0;
  JackDrummer drummer;
  if (!drummer.Open(jack.Name(), "Padthump:midi_in", {"Padthump:outport 0", "Padthump:outport 1"}))
    return Fail(drummer.Error()) == 0;
  // A few hits first, so the program has faulted in what it plays with.
  const MidiTake::Plan warmUp = MidiTake::MakePlan(1, 10, kWindow);
  drummer.Play(warmUp.notes, warmUp.frames, 60s);

  const MidiTake::Plan plan = MidiTake::MakePlan(7, hits, kWindow);
  if (!drummer.Play(plan.notes, plan.frames, 300s))
    return Fail("the take was not recorded in time") == 0;
  const std::vector<JackDrummer::Gap> gaps = drummer.Gaps();
  const MidiTake::Heard heard =
      MidiTake::Analyse(plan, drummer.Left(), drummer.Right(), gaps, kWindow);
  std::vector<int64_t> latencies;
  int lost = 0;
  int spoiled = 0;
  for (size_t i = 0; i < heard.latencies.size(); ++i) {
    if (heard.spoiled[i])
      ++spoiled;
    else if (heard.latencies[i] < 0)
      ++lost;
    else
      latencies.push_back(heard.latencies[i]);
  }
  process.Stop();
  if (latencies.empty())
    return Fail("no hit was heard; see " + options.outputPath) == 0;
  std::sort(latencies.begin(), latencies.end());
  const int64_t median = latencies[latencies.size() / 2];
  const int64_t late = std::count_if(latencies.begin(), latencies.end(),
                                     [&](int64_t latency) { return latency > period; });
  std::printf("midi-latency-frames-%d: %lld frames\n", period, static_cast<long long>(median));
  std::printf("midi-latency-frames-%d-min: %lld frames\n", period,
              static_cast<long long>(latencies.front()));
  std::printf("midi-latency-frames-%d-max: %lld frames\n", period,
              static_cast<long long>(latencies.back()));
  std::printf("midi-jitter-frames-%d: %lld frames\n", period,
              static_cast<long long>(latencies.back() - latencies.front()));
  std::printf("midi-late-hits-%d: %lld of %zu\n", period, static_cast<long long>(late),
              latencies.size());
  const auto stalls = std::count_if(gaps.begin(), gaps.end(),
                                    [](const JackDrummer::Gap& gap) { return gap.stalled; });
  std::printf("midi-xruns-%d: %lld count\n", period,
              static_cast<long long>(static_cast<int64_t>(gaps.size()) - stalls));
  std::printf("midi-stalls-%d: %lld count\n", period, static_cast<long long>(stalls));
  std::printf("midi-xrun-hits-%d: %d of %d\n", period, spoiled, hits);
  if (lost > 0)
    std::fprintf(stderr, "bench_midi_latency: %d frames: %d of %d hits not heard\n", period, lost,
                 hits);
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int hits = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultHits;
  TempDir dir;
  mkdir((dir / "home").c_str(), 0700);
  mkdir((dir / "runtime").c_str(), 0700);
  const std::optional<std::string> program =
      MidiTake::MakeProgramCopy(std::string(PADTHUMP_APP_DIR) + "/Padthump", dir, kRate);
  if (!program)
    return Fail("cannot make the program's copy");
  XvfbServer x;
  if (!x.Start())
    return Fail(x.Error());
  bool ok = Run(dir, *program, x.Display(), 256, hits);
  ok = Run(dir, *program, x.Display(), 64, hits) && ok;
  return ok ? 0 : 1;
}
