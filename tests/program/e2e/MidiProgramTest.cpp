// The built program played from a MIDI drummer on a JACK server: each
// note-on of the drum map starts its pad's sound at the note's own frame, at
// the level its velocity gives, and every other message stays silent; also
// while an alert holds the window's thread.


#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "ProgramLauncher.h"
#include "TempDir.h"
#include "XDisplay.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kLockTimeout = 120s;
constexpr int kRate = 48000;
constexpr int kHits = 50;
constexpr uint32_t kSeed = 20261222;
constexpr uint32_t kMaxTakes = 8;
constexpr auto kShowTimeout = 60s;
// Where the Help menu's title is in the window, with no window manager.
constexpr int kHelpTitleX = 75;
constexpr int kMenuBarY = 9;

// A hit's level against its velocity's, and the whole take against the
// sounds it should hold.
constexpr double kLevelTolerance = 1e-6;
constexpr double kDifferenceTolerance = 1e-5;

double LevelFor(const MidiTake::Hit& hit)
{
  const double share = hit.velocity / 127.0;
  return share * share;
}

// What holds the window's thread while the drummer plays.
enum class Hold { kNothing, kAboutAlert, kErrorAlert };

struct Take {
  const char* name;
  unsigned period;
  Hold hold;
};

void PrintTo(const Take& take, std::ostream* out) { *out << take.name; }

class MidiProgramTest : public ::testing::TestWithParam<Take> {
protected:
  MidiProgramTest() : fJack(kRate, GetParam().period) {}

  void SetUp() override
  {
    ASSERT_TRUE(fX.Start()) << fX.Error();
    ASSERT_TRUE(fJack.Start()) << fJack.Error();
    const std::optional<std::string> program =
        MidiTake::MakeProgramCopy(std::string(PADTHUMP_APP_DIR) + "/Padthump", fDir, kRate);
    ASSERT_TRUE(program.has_value()) << "cannot make the program's copy";

    ChildProcess::Options options = fLauncher.Options(fX.Display(), fJack.ClientEnvironment());
    options.argv = {*program};
    // A drumset named at start-up loads once the window is shown, and its
    // alert holds the window's thread.
    if (GetParam().hold == Hold::kErrorAlert)
      options.argv.push_back(WritePartialSet());
    // Clients of one name that open at once break each other's start.
    ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kLockTimeout));
    ASSERT_TRUE(fLauncher.Start(options)) << fLauncher.Error();
    // Open once its ports are there; the drummer waits for them.
    const bool opened = fDrummer.Open(fJack.Name(), "Padthump:midi_in",
                                      {"Padthump:outport 0", "Padthump:outport 1"});
    fClientLock.Unlock();
    ASSERT_TRUE(opened) << fDrummer.Error();
    ASSERT_TRUE(fDisplay.Open(fX.Display()));
    if (GetParam().hold == Hold::kAboutAlert)
      OpenAbout();
    if (GetParam().hold != Hold::kNothing) {
      ASSERT_TRUE(fDisplay.WaitForShownWindow(AlertTitle(), kShowTimeout).has_value())
          << "the alert did not come up";
    }
  }

  // A drumset whose last pad's sound is missing holds the window's thread in
  // that pad's alert, with the other nine loaded: the take plays only them.
  static int PadsPlayed() { return GetParam().hold == Hold::kErrorAlert ? 9 : 10; }

  std::string WritePartialSet() const
  {
    std::string content = "Padthump 2.0 drumset file\n";
    for (int pad = 0; pad < 9; ++pad)
      content += fDir / ("pad-" + std::to_string(pad) + ".wav") + "\n";
    content += fDir / "missing.wav" + "\n";
    return fDir.Write("partial set", content);
  }

  static std::string AlertTitle()
  {
    return GetParam().hold == Hold::kAboutAlert ? "About..." : "Error";
  }

  void OpenAbout()
  {
    const auto window = fDisplay.WaitForShownWindow("Padthump", kShowTimeout);
    ASSERT_TRUE(window.has_value()) << "the window did not come up";
    ASSERT_TRUE(fDisplay.Click(*window, kHelpTitleX, kMenuBarY));
    const auto menu = fDisplay.WaitForShownWindow("Help", kShowTimeout);
    ASSERT_TRUE(menu.has_value()) << "the Help menu did not open";
    const auto size = fDisplay.Size(*menu);
    ASSERT_TRUE(size.has_value());
    ASSERT_TRUE(fDisplay.Click(*menu, size->first / 2, size->second / 2));
  }

  // The alert still up after every take, then dismissed as a user would.
  void DismissAlert()
  {
    const auto alert = fDisplay.FindShownWindow(AlertTitle());
    ASSERT_TRUE(alert.has_value()) << "the alert was gone before the takes ended";
    ASSERT_TRUE(fDisplay.Focus(*alert));
    ASSERT_TRUE(fDisplay.SendKeys({"key", "Return"}));
    ASSERT_TRUE(PollUntil(kShowTimeout, [&] { return !fDisplay.FindShownWindow(AlertTitle()); }))
        << "the alert stayed up";
  }

  void TearDown() override
  {
    ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kLockTimeout));
    fLauncher.Stop(HasFailure());
    fClientLock.Unlock();
  }

  TempDir fDir;
  ProgramLauncher fLauncher{fDir};
  XvfbServer fX;
  JackServer fJack;
  FileLock fClientLock;
  JackDrummer fDrummer;
  XDisplay fDisplay;
};

TEST_P(MidiProgramTest, EveryHitStartsAtItsNotesOwnFrameAtItsVelocitysLevel)
{
  const int64_t period = fDrummer.PeriodFrames();
  ASSERT_EQ(period, GetParam().period);
  // Twice a period tells a hit that came late from the messages around it.
  const int64_t window = 2 * period;
  // Hits next to a cycle the server skipped or ran late (an xrun or a
  // stall, on a busy machine) cannot be timed. The drummer plays takes
  // until 50 hits could be judged.
  std::map<int64_t, int> latencies;
  std::map<int64_t, std::string> whichHits;
  int judged = 0;
  int spoiled = 0;
  for (uint32_t take = 0; take < kMaxTakes && judged < kHits; ++take) {
    SCOPED_TRACE("take " + std::to_string(take));
    const MidiTake::Plan plan = MidiTake::MakePlan(kSeed + take, kHits, window, PadsPlayed());
    std::set<int64_t> offsets;
    std::set<int> pads;
    for (const MidiTake::Hit& hit : plan.hits) {
      offsets.insert(hit.frame % period);
      pads.insert(hit.pad);
    }
    ASSERT_GT(offsets.size(), std::min<size_t>(kHits, period) * 2 / 5) << "hits all over the cycle";
    ASSERT_EQ(pads.size(), static_cast<size_t>(PadsPlayed()));

    ASSERT_TRUE(fDrummer.Play(plan.notes, plan.frames, 60s)) << "the take was not recorded in time";
    const MidiTake::Heard heard =
        MidiTake::Analyse(plan, fDrummer.Left(), fDrummer.Right(), fDrummer.Gaps(), window);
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
  ASSERT_GE(judged, kHits) << spoiled << " hits were next to xruns or stalls";
  if (GetParam().hold != Hold::kNothing)
    DismissAlert();

  std::string spread;
  for (const auto& [latency, count] : latencies)
    spread += " " + std::to_string(count) + " at " + std::to_string(latency) +
              (count < 5 ? " (take/hit" + whichHits[latency] + ")" : "") + ";";
  ASSERT_EQ(latencies.size(), 1u) << "latencies in frames:" << spread;
  EXPECT_EQ(latencies.begin()->first, 0) << "hits do not start at their notes' frames";
  std::cout << judged << " hits judged, every one " << latencies.begin()->first
            << " frames after its note; " << spoiled << " hits next to xruns or stalls\n";
}

INSTANTIATE_TEST_SUITE_P(Takes, MidiProgramTest,
                         ::testing::Values(Take{"Period256", 256, Hold::kNothing},
                                           Take{"Period64", 64, Hold::kNothing},
                                           Take{"AboutAlertUp", 256, Hold::kAboutAlert},
                                           Take{"ErrorAlertUp", 256, Hold::kErrorAlert}),
                         [](const ::testing::TestParamInfo<Take>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
