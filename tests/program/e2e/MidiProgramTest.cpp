// The built program played from a MIDI drummer on a JACK server: each
// note-on of the drum map starts its pad's sound the same number of frames
// after the note, at the level its velocity gives, and every other message
// stays silent.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "FileLock.h"
#include "JackDrummer.h"
#include "JackServer.h"
#include "MidiTake.h"
#include "Poll.h"
#include "TempDir.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kLockTimeout = 120s;
constexpr int kRate = 48000;
constexpr int kHits = 50;
constexpr uint32_t kSeed = 20261222;
constexpr uint32_t kMaxTakes = 8;

// A hit's level against its velocity's, and the whole take against the
// sounds it should hold.
constexpr double kLevelTolerance = 1e-6;
constexpr double kDifferenceTolerance = 1e-5;

double LevelFor(const MidiTake::Hit& hit)
{
  const double share = hit.velocity / 127.0;
  return share * share;
}

// Whether anything in the take is off: hits judged at more than one
// latency, a wrong level, or a sound where none belongs.
bool LooksWrong(const MidiTake::Plan& plan, const MidiTake::Heard& heard)
{
  std::set<int64_t> latencies;
  for (size_t i = 0; i < heard.latencies.size(); ++i) {
    if (heard.spoiled[i])
      continue;
    latencies.insert(heard.latencies[i]);
    if (std::fabs(heard.levels[i] - LevelFor(plan.hits[i])) > kLevelTolerance)
      return true;
  }
  return latencies.size() > 1 || heard.worstDifference >= kDifferenceTolerance;
}

// How many timed starts the program has said came too late for their time:
// the machine held a note back for longer than the output's latency.
int LateStartsSoFar(const std::string& log)
{
  const std::string mark = "came too late for its start time (";
  const size_t at = log.rfind(mark);
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + mark.size());
}

class MidiProgramTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(mkdir(fHome.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(fRuntime.c_str(), 0700), 0);
    ASSERT_TRUE(fX.Start()) << fX.Error();
    ASSERT_TRUE(fJack.Start()) << fJack.Error();
    const std::optional<std::string> program =
        MidiTake::MakeProgramCopy(std::string(PADTHUMP_APP_DIR) + "/Padthump", fDir, kRate);
    ASSERT_TRUE(program.has_value()) << "cannot make the program's copy";

    ChildProcess::Options options;
    options.argv = {*program};
    options.setEnv = {{"JACK_NO_START_SERVER", "1"}, {"JACK_DEFAULT_SERVER", fJack.Name()},
                      {"DISPLAY", fX.Display()},     {"HOME", fHome},
                      {"XDG_RUNTIME_DIR", fRuntime}, {"QT_QPA_PLATFORM", "xcb"}};
    options.unsetEnv = {"PULSE_SERVER", "WAYLAND_DISPLAY"};
    options.workDir = fDir.Path();
    options.outputPath = fDir / "program.log";
    // Clients of one name that open at once break each other's start.
    ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kLockTimeout));
    ASSERT_TRUE(fProgram.Start(options)) << fProgram.Error();
    // Open once its ports are there; the drummer waits for them.
    const bool opened = fDrummer.Open(fJack.Name(), "Padthump:midi_in",
                                      {"Padthump:outport 0", "Padthump:outport 1"});
    fClientLock.Unlock();
    ASSERT_TRUE(opened) << fDrummer.Error();
  }

  void TearDown() override
  {
    ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kLockTimeout));
    fProgram.Stop();
    fClientLock.Unlock();
    if (HasFailure())
      std::cerr << "--- program output ---\n" << TempDir::Read(fDir / "program.log") << "---\n";
  }

  TempDir fDir;
  const std::string fHome = fDir / "home";
  const std::string fRuntime = fDir / "runtime";
  XvfbServer fX;
  JackServer fJack;
  FileLock fClientLock;
  ChildProcess fProgram;
  JackDrummer fDrummer;
};

TEST_F(MidiProgramTest, EveryHitStartsTheSameFramesAfterItsNoteAtItsVelocitysLevel)
{
  const int64_t period = fDrummer.PeriodFrames();
  // A hit may be at most one period late; twice that tells it from the
  // messages around it.
  const int64_t window = 2 * period;
  // Hits next to a cycle the server skipped or ran late (an xrun or a
  // stall, on a busy machine) cannot be timed, nor can a take in which the
  // machine held a note back for longer than the output's latency, as the
  // program says on standard error. The drummer plays takes until 50 hits
  // could be judged.
  std::map<int64_t, int> latencies;
  std::map<int64_t, std::string> whichHits;
  int judged = 0;
  int spoiled = 0;
  int heldBack = 0;
  const std::string log = fDir / "program.log";
  for (uint32_t take = 0; take < kMaxTakes && judged < kHits; ++take) {
    SCOPED_TRACE("take " + std::to_string(take));
    const MidiTake::Plan plan = MidiTake::MakePlan(kSeed + take, kHits, window);
    std::set<int64_t> offsets;
    std::set<int> pads;
    for (const MidiTake::Hit& hit : plan.hits) {
      offsets.insert(hit.frame % period);
      pads.insert(hit.pad);
    }
    ASSERT_GT(offsets.size(), static_cast<size_t>(kHits * 3 / 4)) << "hits all over the cycle";
    ASSERT_EQ(pads.size(), 10u);

    const int lateBefore = LateStartsSoFar(TempDir::Read(log));
    ASSERT_TRUE(fDrummer.Play(plan.notes, plan.frames, 60s)) << "the take was not recorded in time";
    const MidiTake::Heard heard =
        MidiTake::Analyse(plan, fDrummer.Left(), fDrummer.Right(), fDrummer.Gaps(), window);
    // A note that came late may still be on its way to the log.
    if (LooksWrong(plan, heard) &&
        PollUntil(2s, [&] { return LateStartsSoFar(TempDir::Read(log)) > lateBefore; })) {
      ++heldBack;
      continue;
    }
    for (size_t i = 0; i < heard.latencies.size(); ++i) {
      if (heard.spoiled[i]) {
        ++spoiled;
        continue;
      }
      ++judged;
      ++latencies[heard.latencies[i]];
      whichHits[heard.latencies[i]] += " " + std::to_string(take) + "/" + std::to_string(i);
      const MidiTake::Hit& hit = plan.hits[i];
      EXPECT_NEAR(heard.levels[i], LevelFor(hit), kLevelTolerance)
          << "hit " << i << " (pad " << hit.pad << ", velocity " << hit.velocity << ")";
    }
    // Each hit is its pad's sound at its level, and nothing else sounds: no
    // unmapped note, no note-off and no velocity-0 note-on.
    EXPECT_LT(heard.worstDifference, kDifferenceTolerance)
        << "at frame " << heard.worstFrame << " of the take";
  }
  ASSERT_GE(judged, kHits) << spoiled << " hits were next to xruns or stalls, and " << heldBack
                           << " takes had a note held back";

  std::string spread;
  for (const auto& [latency, count] : latencies)
    spread += " " + std::to_string(count) + " at " + std::to_string(latency) +
              (count < 5 ? " (take/hit" + whichHits[latency] + ")" : "") + ";";
  ASSERT_EQ(latencies.size(), 1u) << "latencies in frames:" << spread;
  const int64_t latency = latencies.begin()->first;
  EXPECT_GE(latency, 0);
  EXPECT_LE(latency, period) << "a hit starts over one period after its note";
  std::cout << "every hit " << latency << " frames after its note; " << spoiled
            << " hits next to xruns or stalls and " << heldBack
            << " takes with a note held back not judged\n";
}

}  // namespace
