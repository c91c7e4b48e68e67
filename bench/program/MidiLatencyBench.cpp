// Latency and jitter of the program's MIDI input, to the frame: a drummer
// client on a JACK dummy server writes note-ons at known random frames
// across the cycle into Padthump:midi_in, and a listener client records the
// program's own output ports in the same cycles. A hit's latency is the
// frame its sound starts at less its note's frame; the jitter is the spread
// of those over the take. At 256, 64 and 32 frames a period.
//
//   midi-latency-frames-P: median; -min and -max alongside
//   midi-jitter-frames-P: max minus min
//   midi-late-hits-P: hits over one period late (a note whose way to the
//     player took longer than a period)
//   midi-xruns-P: times the server skipped cycles during the take;
//     midi-xrun-hits-P: hits next to those, left out of the figures above,
//     since no frame there can be trusted
//   midi-held-window-late-hits: at 256 frames, with the About alert holding
//     the window's thread for the whole take: hits not at their note's
//     frame (late or lost), of those that could be judged
//   midi-storm-xruns: cycles the server skipped while the drummer sent
//     2,000 notes a second over every pad and channel for 5 s, at 256
//
//   bench_midi_latency [HITS [PROGRAM]]  (PROGRAM: another build's Padthump)

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "JackDrummer.h"
#include "JackServer.h"
#include "MidiTake.h"
#include "Poll.h"
#include "TempDir.h"
#include "XDisplay.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr int kDefaultHits = 200;
// Late hits are measured rather than lost: 50 ms of room after each note.
constexpr int64_t kWindow = kRate / 20;
// Where the Help menu's title is in the window, with no window manager.
constexpr int kHelpTitleX = 75;
constexpr int kMenuBarY = 9;

int Fail(const std::string& why)
{
  std::fprintf(stderr, "bench_midi_latency: %s\n", why.c_str());
  return 1;
}

// The program on its own JACK server, with the drummer connected.
class Session {
public:
  Session(const TempDir& dir, const std::string& program, const std::string& display, int period)
    : fDir(dir), fDisplayName(display), fJack(kRate, static_cast<unsigned>(period))
  {
    fProgram = program;
  }

  bool Open()
  {
    if (!fJack.Start()) {
      fError = "no JACK server: " + fJack.Error();
      return false;
    }
    ChildProcess::Options options;
    options.argv = {fProgram};
    options.setEnv = {{"JACK_NO_START_SERVER", "1"},
                      {"JACK_DEFAULT_SERVER", fJack.Name()},
                      {"DISPLAY", fDisplayName},
                      {"HOME", fDir / "home"},
                      {"XDG_RUNTIME_DIR", fDir / "runtime"},
                      {"QT_QPA_PLATFORM", "xcb"}};
    options.unsetEnv = {"PULSE_SERVER", "WAYLAND_DISPLAY"};
    options.workDir = fDir.Path();
    options.outputPath = fDir / "program.log";
    if (!fProcess.Start(options)) {
      fError = fProcess.Error();
      return false;
    }
    if (!fDrummer.Open(fJack.Name(), "Padthump:midi_in",
                       {"Padthump:outport 0", "Padthump:outport 1"})) {
      fError = fDrummer.Error();
      return false;
    }
    // A few hits first, so the program has faulted in what it plays with.
    const MidiTake::Plan warmUp = MidiTake::MakePlan(1, 10, kWindow);
    fDrummer.Play(warmUp.notes, warmUp.frames, 60s);
    return true;
  }

  // Help > About, clicked as a user would; true once the alert is up.
  bool OpenAbout()
  {
    if (!fDisplay.Open(fDisplayName))
      return false;
    const auto window = fDisplay.WaitForShownWindow("Padthump", 60s);
    if (!window || !fDisplay.Click(*window, kHelpTitleX, kMenuBarY))
      return false;
    const auto menu = fDisplay.WaitForShownWindow("Help", 60s);
    const auto size = menu ? fDisplay.Size(*menu) : std::nullopt;
    if (!size || !fDisplay.Click(*menu, size->first / 2, size->second / 2))
      return false;
    return fDisplay.WaitForShownWindow("About...", 60s).has_value();
  }

  bool AboutStillUp() { return fDisplay.FindShownWindow("About...").has_value(); }

  JackDrummer& Drummer() { return fDrummer; }
  const std::string& Error() const { return fError; }

private:
  const TempDir& fDir;
  std::string fProgram;
  const std::string fDisplayName;
  JackServer fJack;
  ChildProcess fProcess;
  JackDrummer fDrummer;
  XDisplay fDisplay;
  std::string fError;
};

struct Judged {
  std::vector<int64_t> latencies;  // sorted
  int lost = 0;
  int spoiled = 0;
  size_t xruns = 0;
  size_t stalls = 0;
};

bool PlayTake(JackDrummer& drummer, int hits, Judged* judged)
{
  const MidiTake::Plan plan = MidiTake::MakePlan(7, hits, kWindow);
  if (!drummer.Play(plan.notes, plan.frames, 300s))
    return false;
  const std::vector<JackDrummer::Gap> gaps = drummer.Gaps();
  const MidiTake::Heard heard =
      MidiTake::Analyse(plan, drummer.Left(), drummer.Right(), gaps, kWindow);
  for (size_t i = 0; i < heard.latencies.size(); ++i) {
    if (heard.spoiled[i])
      ++judged->spoiled;
    else if (heard.latencies[i] < 0)
      ++judged->lost;
    else
      judged->latencies.push_back(heard.latencies[i]);
  }
  std::sort(judged->latencies.begin(), judged->latencies.end());
  judged->stalls = static_cast<size_t>(std::count_if(
      gaps.begin(), gaps.end(), [](const JackDrummer::Gap& gap) { return gap.stalled; }));
  judged->xruns = gaps.size() - judged->stalls;
  return true;
}

bool RunLatency(const TempDir& dir, const std::string& program, const std::string& display,
                int period, int hits)
{
  Session session(dir, program, display, period);
  if (!session.Open()) {
    std::fprintf(stderr, "bench_midi_latency: %s; %d frames skipped\n", session.Error().c_str(),
                 period);
    return true;
  }
  Judged judged;
  if (!PlayTake(session.Drummer(), hits, &judged))
    return Fail("the take was not recorded in time") == 0;
  if (judged.latencies.empty())
    return Fail("no hit was heard; see " + dir / "program.log") == 0;
  const std::vector<int64_t>& latencies = judged.latencies;
  const int64_t median = latencies[latencies.size() / 2];
  const auto late = std::count_if(latencies.begin(), latencies.end(),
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
  std::printf("midi-xruns-%d: %zu count\n", period, judged.xruns);
  std::printf("midi-stalls-%d: %zu count\n", period, judged.stalls);
  std::printf("midi-xrun-hits-%d: %d of %d\n", period, judged.spoiled, hits);
  if (judged.lost > 0)
    std::fprintf(stderr, "bench_midi_latency: %d frames: %d of %d hits not heard\n", period,
                 judged.lost, hits);
  return true;
}

bool RunHeldWindow(const TempDir& dir, const std::string& program, const std::string& display,
                   int hits)
{
  Session session(dir, program, display, 256);
  if (!session.Open() || !session.OpenAbout())
    return Fail("no session with the About alert up: " + session.Error()) == 0;
  Judged judged;
  if (!PlayTake(session.Drummer(), hits, &judged))
    return Fail("the take was not recorded in time") == 0;
  if (!session.AboutStillUp())
    return Fail("the About alert went before the take ended") == 0;
  const auto offFrame = std::count_if(judged.latencies.begin(), judged.latencies.end(),
                                      [](int64_t latency) { return latency != 0; });
  const size_t counted = judged.latencies.size() + static_cast<size_t>(judged.lost);
  std::printf("midi-held-window-late-hits: %lld of %zu\n",
              static_cast<long long>(offFrame + judged.lost), counted);
  std::printf("midi-held-window-xrun-hits: %d of %d\n", judged.spoiled, hits);
  return true;
}

bool RunStorm(const TempDir& dir, const std::string& program, const std::string& display)
{
  Session session(dir, program, display, 256);
  if (!session.Open())
    return Fail("no session for the storm: " + session.Error()) == 0;
  // 2,000 notes a second, on every channel, over the drum map's notes.
  const uint8_t notes[] = {35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 57};
  std::mt19937 random(11);
  std::vector<JackDrummer::Note> storm;
  const int64_t frames = 5 * kRate;
  for (int64_t n = 0; n < 5 * 2000; ++n) {
    const auto channel = static_cast<uint8_t>(random() % 16);
    storm.push_back({n * kRate / 2000 + static_cast<int64_t>(random() % 24),
                     {static_cast<uint8_t>(0x90 | channel), notes[random() % std::size(notes)],
                      static_cast<uint8_t>(1 + random() % 127)}});
  }
  if (!session.Drummer().Play(storm, frames + kRate / 2, 120s))
    return Fail("the storm was not recorded in time") == 0;
  const std::vector<JackDrummer::Gap> gaps = session.Drummer().Gaps();
  const auto xruns = std::count_if(gaps.begin(), gaps.end(),
                                   [](const JackDrummer::Gap& gap) { return !gap.stalled; });
  std::printf("midi-storm-xruns: %lld count\n", static_cast<long long>(xruns));
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int hits = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultHits;
  const std::string executable =
      argc > 2 ? std::string(argv[2]) : std::string(PADTHUMP_APP_DIR) + "/Padthump";
  TempDir dir;
  mkdir((dir / "home").c_str(), 0700);
  mkdir((dir / "runtime").c_str(), 0700);
  const std::optional<std::string> program = MidiTake::MakeProgramCopy(executable, dir, kRate);
  if (!program)
    return Fail("cannot make the program's copy");
  XvfbServer x;
  if (!x.Start())
    return Fail(x.Error());
  bool ok = true;
  for (const int period : {256, 64, 32})
    ok = RunLatency(dir, *program, x.Display(), period, hits) && ok;
  ok = RunHeldWindow(dir, *program, x.Display(), std::max(hits, 100)) && ok;
  ok = RunStorm(dir, *program, x.Display()) && ok;
  return ok ? 0 : 1;
}
