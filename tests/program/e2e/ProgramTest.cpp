// The built program, started as a user starts it, on a virtual X server and
// a sound server of its own (JACK or PulseAudio); what it plays is recorded
// from the server's mix.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "FileLock.h"
#include "JackRecorder.h"
#include "JackServer.h"
#include "PadSound.h"
#include "PulseRecorder.h"
#include "PulseServer.h"
#include "TempDir.h"
#include "XDisplay.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;

const std::string kAppDir = PADTHUMP_APP_DIR;
const std::string kDefaultSet = kAppDir + "/Drumsets/Roland R-8 Set";

// Both sound servers run at the rate of the default drumset's files.
constexpr size_t kSampleRate = 48000;
constexpr int kPadCount = 10;
// X keycodes of the numeric keypad's 0 to 9; they are the same keys whatever
// NumLock and Shift do to the symbols they give.
constexpr std::array<int, kPadCount> kPadKeycodes = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81};
constexpr int kNumLockKeycode = 77;
constexpr int kShiftKeycode = 50;
constexpr int kReturnKeycode = 36;

constexpr auto kStartTimeout = 60s;
constexpr auto kSoundTimeout = 15s;
constexpr auto kExitTimeout = 30s;
constexpr auto kPollStep = 10ms;
// Room for the longest test, with start-up, several times over.
constexpr double kRecordSeconds = 90.0;

// Both servers play exact zeros when nothing sounds.
constexpr float kSilence = 1e-4f;
// A sound that ends is followed by this much silence before the next key.
constexpr size_t kTailFrames = 2400;
// A program left alone this long must stay silent.
constexpr size_t kQuietFrames = kSampleRate / 2;
// The very samples of the file give 1.0; another pad's sound far less.
constexpr double kSameSound = 0.9;
// A sound alone gives 1.0; one pressed again an eighth into the longest
// sound, with the first one ringing on under it, about 1.25.
constexpr double kSoundAlone = 1.1;
// How far before and after the first sound heard a sound may start.
constexpr size_t kOnsetSlack = 1024;
constexpr size_t kLatencyFrames = kSampleRate;

std::string Key(int keycode)
{
  return std::to_string(keycode);
}

// The sound servers the program may play through; each test runs on each.
enum class Output { kJack, kPulse };

std::string OutputName(Output output)
{
  return output == Output::kJack ? "Jack" : "Pulse";
}

// Held while the program opens or closes its JACK client, which is named
// the same in every test: two such clients starting at one moment break
// each other's start, even on different servers.
const char* const kClientLock = "padthump-e2e-program-client";

std::string UnusedServerName()
{
  return "padthump-e2e-none-" + std::to_string(getpid());
}

// The sound files the default drumset names, read the way a user would
// read its text: a header line, then one path per pad, relative ones taken
// from the program's directory.
std::vector<std::string> DefaultSetPaths()
{
  std::ifstream in(kDefaultSet);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> paths;
  while (paths.size() < kPadCount && std::getline(in, line))
    paths.push_back(line.starts_with('/') ? line : kAppDir + "/" + line);
  return paths;
}

class ProgramFixture : public ::testing::Test {
protected:
  void StartServers(Output output)
  {
    ASSERT_EQ(mkdir(fHome.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(fRuntime.c_str(), 0700), 0);
    ASSERT_TRUE(fX.Start(fDir / "xvfb.log")) << fX.Error();
    ASSERT_TRUE(fDisplay.Open(fX.Display())) << "cannot open display " << fX.Display();
    // The program is never to find a JACK server but the one meant for it,
    // nor to start one.
    fSoundEnv = {{"JACK_NO_START_SERVER", "1"}, {"JACK_DEFAULT_SERVER", UnusedServerName()}};
    if (output == Output::kJack) {
      ASSERT_TRUE(fJack.Start(fDir / "jackd.log")) << fJack.Error();
      ASSERT_TRUE(fJackRecorder.Start(fJack.Name(), kRecordSeconds)) << fJackRecorder.Error();
      fSoundEnv["JACK_DEFAULT_SERVER"] = fJack.Name();
      fUsesJack = true;
      fHeard = &fJackRecorder.Heard();
    } else {
      ASSERT_TRUE(fPulse.Start(fDir.Path(), fHome, fRuntime, fDir / "pulseaudio.log"))
          << fPulse.Error();
      ASSERT_TRUE(fPulseRecorder.Start(fPulse.Address(), kRecordSeconds))
          << fPulseRecorder.Error();
      fHeard = &fPulseRecorder.Heard();
      fSoundEnv["PULSE_SERVER"] = fPulse.Address();
    }
  }

  void TearDown() override
  {
    fProgram.Stop();
    if (HasFailure())
      std::cerr << "--- program output ---\n" << TempDir::Read(fDir / "program.log") << "---\n";
    if (fHeard != nullptr) {
      EXPECT_FALSE(fHeard->Overflowed()) << "the recording ran out of room";
    }
  }

  void Launch(const std::string& executable)
  {
    ChildProcess::Options options;
    options.argv = {executable};
    options.setEnv = fSoundEnv;
    options.setEnv.insert({{"DISPLAY", fX.Display()},
                           {"HOME", fHome},
                           {"XDG_RUNTIME_DIR", fRuntime},
                           {"QT_QPA_PLATFORM", "xcb"}});
    options.unsetEnv = {"PULSE_SERVER", "WAYLAND_DISPLAY"};
    options.workDir = fDir.Path();
    options.outputPath = fDir / "program.log";
    // Its client is open once it shows a window.
    if (fUsesJack) {
      ASSERT_TRUE(fClientLock.Lock(kClientLock));
    }
    ASSERT_TRUE(fProgram.Start(options)) << fProgram.Error();
  }

  XDisplay::WindowId WaitForShown(const std::string& title)
  {
    const auto window = fDisplay.WaitForShownWindow(title, kStartTimeout);
    fClientLock.Unlock();
    EXPECT_TRUE(window.has_value()) << "no window \"" << title << "\" came up";
    return window.value_or(0);
  }

  void SetNumLock(bool on)
  {
    if (fDisplay.NumLockOn() != on) {
      ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kNumLockKeycode)}));
    }
    const auto deadline = std::chrono::steady_clock::now() + kSoundTimeout;
    while (fDisplay.NumLockOn() != on && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(kPollStep);
    ASSERT_EQ(fDisplay.NumLockOn(), on);
  }

  // Waits until the recording holds at least frames frames.
  bool WaitForRecording(size_t frames)
  {
    const auto deadline = std::chrono::steady_clock::now() + kSoundTimeout;
    while (fHeard->Frames() < frames) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(kPollStep);
    }
    return true;
  }

  // The first frame heard after frame from, once there is one.
  std::optional<size_t> WaitForOnset(size_t from)
  {
    const auto deadline = std::chrono::steady_clock::now() + kSoundTimeout;
    for (;;) {
      const std::span<const float> heard = fHeard->Recorded();
      const size_t onset = FirstAbove(heard, from, heard.size(), kSilence);
      if (onset < heard.size())
        return onset;
      if (std::chrono::steady_clock::now() > deadline)
        return std::nullopt;
      std::this_thread::sleep_for(kPollStep);
    }
  }

  // Waits for a sound of length frames to begin after frame from and to play
  // out into silence; gives the first frame heard.
  std::optional<size_t> WaitForSoundAfter(size_t from, size_t length)
  {
    const std::optional<size_t> onset = WaitForOnset(from);
    if (!onset || !WaitForRecording(*onset + length + kTailFrames))
      return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kSoundTimeout;
    for (;;) {
      const std::span<const float> heard = fHeard->Recorded();
      if (PeakLevel(heard, heard.size() - kTailFrames, heard.size()) < kSilence)
        return onset;
      if (std::chrono::steady_clock::now() > deadline)
        return std::nullopt;
      std::this_thread::sleep_for(kPollStep);
    }
  }

  void LoadDefaultSounds()
  {
    const std::vector<std::string> paths = DefaultSetPaths();
    ASSERT_EQ(paths.size(), static_cast<size_t>(kPadCount)) << kDefaultSet;
    for (int pad = 0; pad < kPadCount; ++pad)
      ASSERT_TRUE(fSounds[pad].Load(paths[pad])) << fSounds[pad].Error();
  }

  // Sends keys meant to play pad, and expects that pad's own sound to start
  // after them, no other pad's, and to play out into silence.
  void ExpectKeysPlayPad(const std::vector<std::string>& keys, int pad)
  {
    const size_t pressed = fHeard->Frames();
    ASSERT_TRUE(fDisplay.SendKeys(keys));
    const std::optional<size_t> onset = WaitForSoundAfter(pressed, fSounds[pad].Length());
    ASSERT_TRUE(onset.has_value()) << "pad " << pad << " was not heard, or did not end";
    const std::span<const float> heard = fHeard->Recorded();
    const size_t first = std::max(pressed, *onset - std::min(*onset, kOnsetSlack));
    const size_t last = *onset + kOnsetSlack;
    const PadSound::Match match = fSounds[pad].Find(heard, first, last);
    EXPECT_GT(match.attack, kSameSound) << "pad " << pad << " sounds wrong";
    for (int other = 0; other < kPadCount; ++other) {
      if (other == pad)
        continue;
      const double correlation = fSounds[other].Find(heard, first, last).attack;
      EXPECT_LT(correlation, match.attack)
          << "the keys for pad " << pad << " sound more like pad " << other;
    }
  }

  void ExpectSilenceSince(size_t from)
  {
    const std::span<const float> heard = fHeard->Recorded();
    EXPECT_LT(PeakLevel(heard, from, heard.size()), kSilence)
        << "sound at frame " << FirstAbove(heard, from, heard.size(), kSilence);
  }

  // Closes the window the way its close box does and expects a clean end.
  void CloseAndExpectExitZero(XDisplay::WindowId window)
  {
    if (fUsesJack) {
      ASSERT_TRUE(fClientLock.Lock(kClientLock));
    }
    ASSERT_TRUE(fDisplay.RequestClose(window));
    const std::optional<int> code = fProgram.WaitForExit(kExitTimeout);
    fClientLock.Unlock();
    ASSERT_TRUE(code.has_value()) << (fProgram.Running() ? "still running after close"
                                                         : "ended by a signal");
    EXPECT_EQ(*code, 0);
  }

  TempDir fDir;
  const std::string fHome = fDir / "home";
  const std::string fRuntime = fDir / "runtime";
  XvfbServer fX;
  XDisplay fDisplay;
  JackServer fJack;
  JackRecorder fJackRecorder;
  PulseServer fPulse;
  PulseRecorder fPulseRecorder;
  const RecordingBuffer* fHeard = nullptr;
  bool fUsesJack = false;
  FileLock fClientLock;
  std::map<std::string, std::string> fSoundEnv;
  std::array<PadSound, kPadCount> fSounds;
  ChildProcess fProgram;
};

class ProgramTest : public ProgramFixture, public ::testing::WithParamInterface<Output> {
protected:
  void SetUp() override { StartServers(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Output, ProgramTest,
                         ::testing::Values(Output::kJack, Output::kPulse),
                         [](const ::testing::TestParamInfo<Output>& info) {
                           return OutputName(info.param);
                         });

// Parameters: the output, and whether NumLock is on.
class PadKeyTest : public ProgramFixture,
                   public ::testing::WithParamInterface<std::tuple<Output, bool>> {
protected:
  void SetUp() override { StartServers(std::get<0>(GetParam())); }
};

TEST_P(PadKeyTest, EveryPadKeyPlaysItsOwnSound)
{
  LoadDefaultSounds();
  Launch(kAppDir + "/Padthump");
  const XDisplay::WindowId window = WaitForShown("Padthump");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(fDisplay.Focus(window));
  SetNumLock(std::get<1>(GetParam()));

  ASSERT_TRUE(WaitForRecording(fHeard->Frames() + kQuietFrames));
  // From before the program started: it makes no sound of its own accord.
  ExpectSilenceSince(0);

  for (int pad = 0; pad < kPadCount; ++pad) {
    SCOPED_TRACE("pad " + std::to_string(pad));
    ExpectKeysPlayPad({"key", Key(kPadKeycodes[pad])}, pad);
  }
  {
    SCOPED_TRACE("pad 5 with Shift held");
    ExpectKeysPlayPad({"keydown", Key(kShiftKeycode), "key", Key(kPadKeycodes[5]), "keyup",
                       Key(kShiftKeycode)},
                      5);
  }
  CloseAndExpectExitZero(window);
}

INSTANTIATE_TEST_SUITE_P(
    OutputAndNumLock, PadKeyTest,
    ::testing::Combine(::testing::Values(Output::kJack, Output::kPulse), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Output, bool>>& info) {
      return OutputName(std::get<0>(info.param)) + "NumLock" +
             (std::get<1>(info.param) ? "On" : "Off");
    });

TEST_P(ProgramTest, PadPressedAgainStartsOverFromTheBeginning)
{
  LoadDefaultSounds();
  Launch(kAppDir + "/Padthump");
  const XDisplay::WindowId window = WaitForShown("Padthump");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(fDisplay.Focus(window));

  int pad = 0;
  for (int other = 1; other < kPadCount; ++other)
    if (fSounds[other].Length() > fSounds[pad].Length())
      pad = other;
  const PadSound& sound = fSounds[pad];
  const std::string key = Key(kPadKeycodes[pad]);

  ASSERT_TRUE(fDisplay.SendKeys({"key", key}));
  const std::optional<size_t> ringing = WaitForOnset(0);
  ASSERT_TRUE(ringing.has_value()) << "the first press was not heard";
  // Pressed again early in the longest sound, while it still rings loudly.
  ASSERT_TRUE(WaitForRecording(*ringing + sound.Length() / 8));
  const size_t again = fHeard->Frames();
  ASSERT_TRUE(fDisplay.SendKeys({"key", key}));
  ASSERT_TRUE(WaitForSoundAfter(again, sound.Length()).has_value());

  // Had the first sound rung on under the second, it would add its energy.
  const PadSound::Match restart =
      sound.Find(fHeard->Recorded(), again, again + kLatencyFrames);
  EXPECT_GT(restart.attack, kSameSound) << "the second press was not heard";
  EXPECT_LT(restart.energyRatio, kSoundAlone)
      << "pressed again at frame " << again << ", heard from frame " << restart.offset;
  CloseAndExpectExitZero(window);
}

// A default drumset that cannot be used whole, made in a copy of the
// program's directory.
struct BrokenSet {
  const char* name;
  bool hasFolder;
  const char* setText;  // null: the real drumset file
  const char* missingSound;  // a sound file left out of the copy, or null
  int silentPad;
  int playingPad;  // -1: every pad is silent
};

const BrokenSet kBrokenSets[] = {
    {"no Drumsets folder", false, nullptr, nullptr, 5, -1},
    {"not a drumset file", true, "Padthump 1.0 drumset file\n", nullptr, 5, -1},
    {"one sound file missing", true, nullptr, "Snare.wav", 1, 5},
};

void CopyAppDir(const std::string& to, const BrokenSet& set)
{
  std::filesystem::create_directory(to);
  std::filesystem::copy_file(kAppDir + "/Padthump", to + "/Padthump");
  if (!set.hasFolder)
    return;
  std::filesystem::copy(kAppDir + "/Drumsets", to + "/Drumsets");
  if (set.setText != nullptr)
    std::ofstream(to + "/Drumsets/Roland R-8 Set", std::ios::trunc) << set.setText;
  if (set.missingSound != nullptr)
    std::filesystem::remove(to + "/Drumsets/" + set.missingSound);
}

TEST_P(ProgramTest, BrokenDefaultDrumsetIsReportedBeforeTheWindowShows)
{
  LoadDefaultSounds();
  for (const BrokenSet& set : kBrokenSets) {
    SCOPED_TRACE(set.name);
    const std::string appDir = fDir / ("app-" + std::to_string(&set - kBrokenSets));
    CopyAppDir(appDir, set);
    Launch(appDir + "/Padthump");

    const XDisplay::WindowId alert = WaitForShown("Error");
    ASSERT_NE(alert, 0u);
    EXPECT_FALSE(fDisplay.FindShownWindow("Padthump").has_value())
        << "the main window is shown before the alert was dismissed";
    ASSERT_TRUE(fDisplay.Focus(alert));
    ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kReturnKeycode)}));

    const XDisplay::WindowId window = WaitForShown("Padthump");
    ASSERT_NE(window, 0u) << (fDisplay.FindShownWindow("Error") ? "a second alert" : "");
    EXPECT_FALSE(fDisplay.FindShownWindow("Error").has_value()) << "a second alert";

    // It runs on: a silent pad's key plays nothing, and the pads that
    // loaded play.
    ASSERT_TRUE(fDisplay.Focus(window));
    const size_t pressed = fHeard->Frames();
    ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kPadKeycodes[set.silentPad])}));
    ASSERT_TRUE(WaitForRecording(pressed + kQuietFrames));
    ExpectSilenceSince(pressed);
    if (set.playingPad >= 0)
      ExpectKeysPlayPad({"key", Key(kPadKeycodes[set.playingPad])}, set.playingPad);
    CloseAndExpectExitZero(window);
  }
}

}  // namespace
