// The built program, started as a user starts it, on a virtual X server and
// a sound server of its own (JACK or PulseAudio); what it plays is recorded
// from the server's mix.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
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
#include "Poll.h"
#include "ProgramLauncher.h"
#include "PulseRecorder.h"
#include "PulseServer.h"
#include "TempDir.h"
#include "TestKits.h"
#include "XDisplay.h"
#include "XdndSource.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;

const std::string kAppDir = PADTHUMP_APP_DIR;
const std::string kDesktopEntry = PADTHUMP_DESKTOP_ENTRY;
const std::string kDefaultSet = kAppDir + "/Drumsets/Roland R-8 Set";
const std::string kModuleDir = kAppDir + "/modules";

// Both sound servers run at the rate of the default drumset's files.
constexpr size_t kSampleRate = 48000;
constexpr int kPadCount = 10;
// X keycodes of the numeric keypad's 0 to 9; they are the same keys whatever
// NumLock and Shift do to the symbols they give.
constexpr std::array<int, kPadCount> kPadKeycodes = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81};
constexpr int kNumLockKeycode = 77;
constexpr int kShiftKeycode = 50;
constexpr int kReturnKeycode = 36;
constexpr int kRightKeycode = 114;
// Where the first menu's title sits in the window's menu bar.
constexpr int kFirstMenuX = 20;
constexpr int kFirstMenuY = 9;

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
// The program looks for a lost server again at most twice a second; a key
// pressed after this long is sure to look.
constexpr auto kRevivalPause = 1s;

const std::string kLostLine = "padthump: audio output lost";
const std::string kSilentLine = "padthump: no audio output found; pads are silent";

std::string Key(int keycode) { return std::to_string(keycode); }

// The sound servers the program may play through; each test runs on each.
enum class Output { kJack, kPulse };

std::string OutputName(Output output) { return output == Output::kJack ? "Jack" : "Pulse"; }

const char* const kOutputPort = "Padthump:outport 0";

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

// CPU time each thread of a process has used so far, in clock ticks.
std::map<pid_t, long> ThreadTicks(pid_t pid)
{
  std::map<pid_t, long> ticks;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces; the fields after it do not.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
      continue;
    std::istringstream fieldText(stat.substr(end + 1));
    const std::vector<std::string> fields{std::istream_iterator<std::string>(fieldText),
                                          std::istream_iterator<std::string>()};
    // Counted from the state, the 3rd field: utime and stime are the 14th
    // and 15th.
    if (fields.size() > 12)
      ticks[std::stoi(task.path().filename().string())] =
          std::stol(fields[11]) + std::stol(fields[12]);
  }
  return ticks;
}

// A thread busy over half the time of a stretch in which the program only
// waits and handles a few keys is spinning.
constexpr double kSpinShare = 0.5;
constexpr auto kSpinWatch = 2s;

// Runs act, watching the program's threads for at least kSpinWatch, and
// expects none of them to have spun.
void ExpectNoThreadSpins(pid_t pid, const std::function<void()>& act)
{
  const std::map<pid_t, long> before = ThreadTicks(pid);
  ASSERT_FALSE(before.empty()) << "no threads of process " << pid;
  const auto start = std::chrono::steady_clock::now();
  act();
  std::this_thread::sleep_until(start + kSpinWatch);
  const std::map<pid_t, long> after = ThreadTicks(pid);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& [thread, ticks] : after) {
    const auto earlier = before.find(thread);
    const double used = (ticks - (earlier == before.end() ? 0 : earlier->second)) / ticksPerSecond;
    EXPECT_LT(used, kSpinShare * seconds)
        << "thread " << thread << " used " << used << " s of CPU in " << seconds << " s";
  }
}

size_t Occurrences(const std::string& text, const std::string& part)
{
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class ProgramFixture : public ::testing::Test {
protected:
  void StartServers(Output output)
  {
    ASSERT_TRUE(fX.Start()) << fX.Error();
    ASSERT_TRUE(fDisplay.Open(fX.Display())) << "cannot open display " << fX.Display();
    // The program is never to find a JACK server but the one meant for it,
    // nor to start one: the launcher names none unless told.
    fOutput = output;
    ASSERT_NO_FATAL_FAILURE(StartSoundServer());
    if (output == Output::kJack) {
      fSoundEnv = fJack.ClientEnvironment();
      fUsesJack = true;
    } else {
      fSoundEnv = {{"PULSE_SERVER", fPulse.Address()}};
    }
  }

  // Also brings a killed server back, under the same name or socket, with a
  // new recording of its own.
  void StartSoundServer()
  {
    if (fOutput == Output::kJack) {
      ASSERT_TRUE(fJack.Start()) << fJack.Error();
      fJackRecorder = std::make_unique<JackRecorder>();
      ASSERT_TRUE(fJackRecorder->Start(fJack.Name(), kRecordSeconds)) << fJackRecorder->Error();
      fHeard = &fJackRecorder->Heard();
    } else {
      ASSERT_TRUE(fPulse.Start()) << fPulse.Error();
      fPulseRecorder = std::make_unique<PulseRecorder>();
      ASSERT_TRUE(fPulseRecorder->Start(fPulse.Address(), kRecordSeconds))
          << fPulseRecorder->Error();
      fHeard = &fPulseRecorder->Heard();
    }
  }

  void KillSoundServer()
  {
    if (fOutput == Output::kJack)
      fJack.Kill();
    else
      fPulse.Kill();
    fHeard = nullptr;
    fJackRecorder.reset();
    fPulseRecorder.reset();
  }

  void TearDown() override
  {
    fLauncher.Stop(HasFailure());
    if (HasFailure()) {
      for (const std::string& log : {fPulse.Dir() / "pulseaudio.log", fJack.Dir() / "jackd.log"})
        if (std::filesystem::exists(log))
          std::cerr << "--- " << log << " ---\n" << TempDir::Read(log) << "---\n";
    }
    if (fHeard != nullptr) {
      EXPECT_FALSE(fHeard->Overflowed()) << "the recording ran out of room";
    }
  }

  void Launch(const std::string& executable, const std::vector<std::string>& arguments = {})
  {
    ChildProcess::Options options = fLauncher.Options(fX.Display(), fSoundEnv);
    options.argv = {executable};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    if (fNoRuntimeDir) {
      options.setEnv.erase("XDG_RUNTIME_DIR");
      options.unsetEnv.push_back("XDG_RUNTIME_DIR");
    }
    // Its client is open once it shows a window.
    if (fUsesJack) {
      ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kStartTimeout))
          << "another test held " << JackServer::kFixedNameClientLock;
    }
    ASSERT_TRUE(fLauncher.Start(options)) << fLauncher.Error();
  }

  // The program on an X server of its own with no sound server to find (no
  // JACK server by the name it is given, no PulseAudio socket in its private
  // runtime directory), its window shown and given the keyboard; 0 when it
  // did not show.
  XDisplay::WindowId LaunchWithoutSound()
  {
    EXPECT_TRUE(fX.Start()) << fX.Error();
    EXPECT_TRUE(fDisplay.Open(fX.Display())) << "cannot open display " << fX.Display();
    Launch(kAppDir + "/Padthump");
    const XDisplay::WindowId window = WaitForShown("Padthump");
    EXPECT_TRUE(window == 0 || fDisplay.Focus(window)) << "no keyboard focus";
    return window;
  }

  // With opensOutput, also waits for the program's JACK client or
  // PulseAudio stream: the output opens on a thread of its own once the
  // players are made, so the main window may come first, and a key pressed
  // over a second before the output opened is dropped on purpose. (A
  // default drumset that cannot be read makes no players.)
  XDisplay::WindowId WaitForShown(const std::string& title, bool opensOutput = true)
  {
    const auto window = fDisplay.WaitForShownWindow(title, kStartTimeout);
    const bool waitsForOutput = window.has_value() && title == "Padthump" && opensOutput;
    if (waitsForOutput && fUsesJack && fJackRecorder) {
      EXPECT_TRUE(PollUntil(kStartTimeout, [&] { return fJackRecorder->HasPort(kOutputPort); }))
          << "the program's JACK client did not open";
    }
    if (waitsForOutput && !fUsesJack && fPulseRecorder) {
      EXPECT_TRUE(PollUntil(kStartTimeout, [&] { return fPulse.HasPlaybackFrom("Padthump"); }))
          << "the program's PulseAudio stream did not open";
    }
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

  // Cycles the JACK server missed since the recording started; PulseAudio
  // reports none, and fills a short stream with silence instead.
  uint64_t ServerXruns() const { return fJackRecorder ? fJackRecorder->Xruns() : 0; }

  // A drumset file in the test's folder: pad 0 plays the default drumset's
  // sound of `first`, the other pads their own.
  void WriteSetStartingWith(const std::string& name, int first)
  {
    const std::vector<std::string> paths = DefaultSetPaths();
    std::ofstream set(fDir / name);
    set << "Padthump 2.0 drumset file\n" << paths[first] << "\n";
    for (int other = 1; other < kPadCount; ++other)
      set << paths[other] << "\n";
  }

  // A drum kit folder in the test's folder (`folder` ends in '/'), the same
  // way round: its "Kick" plays the default sound of `kick`.
  void WriteKitStartingWith(const std::string& folder, int kick)
  {
    const std::vector<std::string> paths = DefaultSetPaths();
    std::vector<std::pair<std::string, std::string>> kit = {{"Kick", paths[kick]}};
    for (int other = 1; other < kPadCount; ++other)
      kit.push_back({"Pad " + std::to_string(other), paths[other]});
    std::filesystem::create_directory(fDir / folder);
    fDir.Write(folder + "drumkit.xml", TestKits::KitXml(kit));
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
  //
  // On a busy machine the program's stream may run short and the server
  // play a gap of silence in the sound, or a JACK server miss a cycle and
  // drop what the program made for it; either spoils any comparison: such a
  // hearing is said and the keys are sent again, a few times at most.
  void ExpectKeysPlayPad(const std::vector<std::string>& keys, int pad)
  {
    constexpr int kHearings = 3;
    size_t first = 0;
    size_t last = 0;
    PadSound::Match match;
    for (int hearing = 1; hearing <= kHearings; ++hearing) {
      const size_t pressed = fHeard->Frames();
      const uint64_t xruns = ServerXruns();
      ASSERT_TRUE(fDisplay.SendKeys(keys));
      const std::optional<size_t> onset = WaitForSoundAfter(pressed, fSounds[pad].Length());
      ASSERT_TRUE(onset.has_value()) << "pad " << pad << " was not heard, or did not end";
      first = std::max(pressed, *onset - std::min(*onset, kOnsetSlack));
      last = *onset + kOnsetSlack;
      match = fSounds[pad].Find(fHeard->Recorded(), first, last);
      if (match.attack > kSameSound)
        break;
      if (const uint64_t missed = ServerXruns() - xruns; missed > 0) {
        std::cerr << "pad " << pad << " was heard with " << missed << " xruns in it (hearing "
                  << hearing << " of " << kHearings << "): the server missed cycles\n";
        continue;
      }
      if (!fSounds[pad].HasGap(fHeard->Recorded(), match.offset))
        break;
      std::cerr << "pad " << pad << " was heard with a gap of silence (hearing " << hearing
                << " of " << kHearings << "): the server ran short\n";
    }
    const std::span<const float> heard = fHeard->Recorded();
    EXPECT_GT(match.attack, kSameSound)
        << "pad " << pad << " sounds wrong (at frame " << match.offset << ", over the whole sound "
        << match.whole << ", energy " << match.energyRatio << ")";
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

  int LongestPad() const
  {
    int pad = 0;
    for (int other = 1; other < kPadCount; ++other)
      if (fSounds[other].Length() > fSounds[pad].Length())
        pad = other;
    return pad;
  }

  std::string ProgramOutput() const { return TempDir::Read(fDir / "program.log"); }

  // The Help menu's About item, reached from the menu bar as a user would,
  // opens the About box, which its default button closes.
  void ExpectAboutBoxThroughMenu(XDisplay::WindowId window)
  {
    ASSERT_TRUE(fDisplay.Click(window, kFirstMenuX, kFirstMenuY));
    ASSERT_TRUE(fDisplay.WaitForShownWindow("Drumset", kSoundTimeout).has_value())
        << "the menu did not open";
    // Each key only once the menu it goes to is up and holds the keyboard.
    ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kRightKeycode)}));
    ASSERT_TRUE(fDisplay.WaitForShownWindow("Help", kSoundTimeout).has_value())
        << "the Help menu did not open";
    ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kReturnKeycode)}));
    const auto about = fDisplay.WaitForShownWindow("About...", kSoundTimeout);
    ASSERT_TRUE(about.has_value()) << "no About box";
    ASSERT_TRUE(fDisplay.Focus(*about));
    ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kReturnKeycode)}));
    EXPECT_TRUE(PollUntil(kSoundTimeout, [&] { return !fDisplay.FindShownWindow("About..."); }))
        << "the About box did not close";
    ASSERT_TRUE(fDisplay.Focus(window));
  }

  // Closes the window the way its close box does and expects a clean end.
  void CloseAndExpectExitZero(XDisplay::WindowId window)
  {
    if (fUsesJack) {
      ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kStartTimeout))
          << "another test held " << JackServer::kFixedNameClientLock;
    }
    ASSERT_TRUE(fDisplay.RequestClose(window));
    const std::optional<int> code = fProgram.WaitForExit(kExitTimeout);
    fClientLock.Unlock();
    ASSERT_TRUE(code.has_value()) << (fProgram.Running() ? "still running after close"
                                                         : "ended by a signal");
    EXPECT_EQ(*code, 0);
  }

  TempDir fDir;
  ProgramLauncher fLauncher{fDir};
  const std::string& fHome = fLauncher.Home();
  const std::string& fRuntime = fLauncher.Runtime();
  XvfbServer fX;
  XDisplay fDisplay;
  JackServer fJack;
  std::unique_ptr<JackRecorder> fJackRecorder;
  PulseServer fPulse;
  std::unique_ptr<PulseRecorder> fPulseRecorder;
  Output fOutput = Output::kJack;
  const RecordingBuffer* fHeard = nullptr;
  bool fUsesJack = false;
  // Started as from a shell that has no runtime directory (after su, say).
  bool fNoRuntimeDir = false;
  FileLock fClientLock;
  std::map<std::string, std::string> fSoundEnv;
  std::array<PadSound, kPadCount> fSounds;
  ChildProcess& fProgram = fLauncher.Program();
};

class ProgramTest : public ProgramFixture, public ::testing::WithParamInterface<Output> {
protected:
  void SetUp() override { StartServers(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Output, ProgramTest, ::testing::Values(Output::kJack, Output::kPulse),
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
    ExpectKeysPlayPad(
        {"keydown", Key(kShiftKeycode), "key", Key(kPadKeycodes[5]), "keyup", Key(kShiftKeycode)},
        5);
  }
  CloseAndExpectExitZero(window);
}

INSTANTIATE_TEST_SUITE_P(OutputAndNumLock, PadKeyTest,
                         ::testing::Combine(::testing::Values(Output::kJack, Output::kPulse),
                                            ::testing::Bool()),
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

  const int pad = LongestPad();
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
  const PadSound::Match restart = sound.Find(fHeard->Recorded(), again, again + kLatencyFrames);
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
  const char* setText;       // null: the real drumset file
  const char* missingSound;  // a sound file left out of the copy, or null
  int silentPad;
  int playingPad;  // -1: every pad is silent
};

const BrokenSet kBrokenSets[] = {
    {"no Drumsets folder", false, nullptr, nullptr, 5, -1},
    {"not a drumset file", true, "Padthump 1.0 drumset file\n", nullptr, 5, -1},
    {"one sound file missing", true, nullptr, "Snare.wav", 1, 5},
};

// The program with the modules it loads from its own directory, as the
// package installs it.
void CopyProgram(const std::string& to)
{
  std::filesystem::create_directory(to);
  std::filesystem::copy_file(kAppDir + "/Padthump", to + "/Padthump");
  std::filesystem::copy(kModuleDir, to + "/modules");
}

void CopyAppDir(const std::string& to, const BrokenSet& set)
{
  CopyProgram(to);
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

    const XDisplay::WindowId window = WaitForShown("Padthump", set.playingPad >= 0);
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

// The libraries a process has mapped, by file name.
std::vector<std::string> MappedLibraries(pid_t pid)
{
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> names;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      names.push_back(line.substr(slash + 1));
  }
  return names;
}

bool Maps(const std::vector<std::string>& libraries, const std::string& prefix)
{
  return std::any_of(libraries.begin(), libraries.end(),
                     [&](const std::string& name) { return name.starts_with(prefix); });
}

// The libraries of the outputs other than JACK's are loaded only when the
// program looks past JACK: playing on JACK it has none of them, on
// PulseAudio it has the module and what it links.
TEST_P(ProgramTest, OnlyAnOutputOtherThanJacksLoadsItsLibraries)
{
  LoadDefaultSounds();
  Launch(kAppDir + "/Padthump");
  const XDisplay::WindowId window = WaitForShown("Padthump");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(fDisplay.Focus(window));
  ExpectKeysPlayPad({"key", Key(kPadKeycodes[5])}, 5);

  const std::vector<std::string> mapped = MappedLibraries(fProgram.Pid());
  ASSERT_TRUE(Maps(mapped, "libQt6Core")) << "the program's maps were not read";
  const bool onJack = GetParam() == Output::kJack;
  for (const char* library : {"padthump-output-fallback", "librtaudio", "libpulse"})
    EXPECT_EQ(Maps(mapped, library), !onJack) << library;
  // Nothing here has an ALSA sequencer, so only RtAudio brings ALSA in.
  EXPECT_EQ(Maps(mapped, "libasound"), !onJack);
  EXPECT_FALSE(Maps(mapped, "padthump-midi-alsa"));
  // Nor does a start that opens no kit of another program read kits.
  for (const char* library : {"padthump-kits", "libarchive", "libpugixml"})
    EXPECT_FALSE(Maps(mapped, library)) << library;
  CloseAndExpectExitZero(window);
}

// The fallback output's module, missing or broken in the program's modules
// folder.
struct BrokenModule {
  const char* name;
  const char* replacement;  // the module's file from the app folder, or null
  const char* contents;     // written as the module when there is no replacement
  const char* failure;      // what the loader says of it
};

const BrokenModule kBrokenModules[] = {
    {"missing", nullptr, nullptr, "No such file or directory"},
    {"not a library", nullptr, "Padthump's output module, honest.\n", "file too short"},
    {"another library", "padthump-midi-alsa.so", nullptr,
     "undefined symbol: padthump_open_fallback_output"},
};

const std::string kFallbackLine = "padthump: no PulseAudio or ALSA output: ";

// Without its fallback module the program starts and runs as it does with
// no sound server but JACK: on JACK it plays and never looks for the
// module; otherwise its pads are silent and it says once what failed.
TEST_P(ProgramTest, AMissingOrBrokenOutputModuleLeavesJackAlone)
{
  LoadDefaultSounds();
  const bool onJack = GetParam() == Output::kJack;
  for (const BrokenModule& module : kBrokenModules) {
    SCOPED_TRACE(module.name);
    const std::string appDir = fDir / ("app-" + std::to_string(&module - kBrokenModules));
    CopyProgram(appDir);
    std::filesystem::copy(kAppDir + "/Drumsets", appDir + "/Drumsets");
    const std::string modulePath = appDir + "/modules/padthump-output-fallback.so";
    std::filesystem::remove(modulePath);
    if (module.replacement != nullptr)
      std::filesystem::copy_file(kModuleDir + "/" + module.replacement, modulePath);
    else if (module.contents != nullptr)
      std::ofstream(modulePath) << module.contents;

    const size_t before = ProgramOutput().size();
    Launch(appDir + "/Padthump");
    const XDisplay::WindowId window = WaitForShown("Padthump", onJack);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(fDisplay.Focus(window));
    if (onJack) {
      ExpectKeysPlayPad({"key", Key(kPadKeycodes[5])}, 5);
    } else {
      ASSERT_TRUE(
          PollUntil(kSoundTimeout,
                    [&] { return Occurrences(ProgramOutput().substr(before), kSilentLine) > 0; }))
          << "the program did not say it is silent; it said: " << ProgramOutput().substr(before);
      // Each key has the program look for a server again, the module with it.
      const size_t pressed = fHeard->Frames();
      for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kPadKeycodes[5])}));
        std::this_thread::sleep_for(600ms);
      }
      ASSERT_TRUE(WaitForRecording(pressed + kQuietFrames));
      ExpectSilenceSince(pressed);
    }
    ASSERT_TRUE(fProgram.Running());
    CloseAndExpectExitZero(window);

    const std::string output = ProgramOutput().substr(before);
    if (onJack) {
      EXPECT_EQ(Occurrences(output, kFallbackLine), 0u) << output;
    } else {
      EXPECT_EQ(Occurrences(output, kFallbackLine), 1u) << output;
      const size_t at = output.find(kFallbackLine);
      const std::string line =
          at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
      // The module beside this very program, and no other, was tried.
      EXPECT_TRUE(line.starts_with(kFallbackLine + std::filesystem::canonical(appDir).string() +
                                   "/modules/padthump-output-fallback.so"))
          << line;
      EXPECT_NE(line.find(module.failure), std::string::npos) << line;
      EXPECT_EQ(Occurrences(output, kSilentLine), 1u) << output;
    }
  }
}

TEST_P(ProgramTest, ServerKilledWhilePadsSoundThenStartedAgain)
{
  LoadDefaultSounds();
  Launch(kAppDir + "/Padthump");
  const XDisplay::WindowId window = WaitForShown("Padthump");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(fDisplay.Focus(window));
  const int pad = LongestPad();
  ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kPadKeycodes[pad])}));
  ASSERT_TRUE(WaitForOnset(0).has_value()) << "nothing was heard before the server went";

  KillSoundServer();
  EXPECT_TRUE(PollUntil(kSoundTimeout, [&] { return Occurrences(ProgramOutput(), kLostLine); }))
      << "the program did not notice the server was gone";
  // Every key and the menus still work, and nothing spins waiting for the
  // server.
  ExpectNoThreadSpins(fProgram.Pid(), [&] {
    for (int round = 0; round < 2; ++round)
      for (const int keycode : kPadKeycodes)
        ASSERT_TRUE(fDisplay.SendKeys({"key", Key(keycode)}));
  });
  ASSERT_NO_FATAL_FAILURE(ExpectAboutBoxThroughMenu(window));
  ASSERT_TRUE(fProgram.Running()) << "the program ended while the server was gone";
  EXPECT_EQ(Occurrences(ProgramOutput(), kLostLine), 1u);
  // That line is the program's only word on it: the sound libraries print
  // nothing of their own.
  EXPECT_EQ(ProgramOutput(), kLostLine + "\n");

  // The program opens its JACK client again by itself once the server is
  // there, so the server starts under the lock of that name.
  if (fUsesJack) {
    ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kStartTimeout))
        << "another test held " << JackServer::kFixedNameClientLock;
  }
  ASSERT_NO_FATAL_FAILURE(StartSoundServer());
  if (fUsesJack) {
    EXPECT_TRUE(PollUntil(kStartTimeout, [&] { return fJackRecorder->HasPort(kOutputPort); }))
        << "the program did not take the JACK server back";
  }
  std::this_thread::sleep_for(kRevivalPause);
  // The first key after the server is back makes the program look for it;
  // a key pressed while that takes over a second is dropped, not played
  // late. So a key is pressed until one is heard, and then its sound must
  // play out.
  bool heard = false;
  for (int press = 0; press < 5 && !heard; ++press) {
    const size_t pressed = fHeard->Frames();
    ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kPadKeycodes[pad])}));
    heard = PollUntil(3s, [&] {
      const std::span<const float> recorded = fHeard->Recorded();
      return FirstAbove(recorded, pressed, recorded.size(), kSilence) < recorded.size();
    });
  }
  ASSERT_TRUE(heard) << "no key was heard after the server came back";
  ASSERT_TRUE(WaitForSoundAfter(0, fSounds[pad].Length()).has_value()) << "the sound did not end";
  // Only this pad: keys pressed while nothing could sound are not heard late.
  ExpectKeysPlayPad({"key", Key(kPadKeycodes[pad])}, pad);
  fClientLock.Unlock();
  CloseAndExpectExitZero(window);
}

// The program started while its JACK server hangs: the window comes up and
// answers, and once the server answers again, a key plays its pad.
TEST_F(ProgramFixture, JackHungAtStartUpHoldsUpNeitherTheWindowNorItsKeys)
{
  ASSERT_NO_FATAL_FAILURE(StartServers(Output::kJack));
  LoadDefaultSounds();
  fJack.Suspend();
  Launch(kAppDir + "/Padthump");
  const auto shown = fDisplay.WaitForShownWindow("Padthump", kStartTimeout);
  ASSERT_TRUE(shown.has_value()) << "the window waited for the hung server";
  const XDisplay::WindowId window = *shown;
  ASSERT_TRUE(fDisplay.Focus(window));
  ExpectNoThreadSpins(fProgram.Pid(), [&] {
    for (const int keycode : kPadKeycodes)
      ASSERT_TRUE(fDisplay.SendKeys({"key", Key(keycode)}));
  });
  ASSERT_NO_FATAL_FAILURE(ExpectAboutBoxThroughMenu(window));
  ASSERT_TRUE(fProgram.Running());

  fJack.Resume();
  EXPECT_TRUE(PollUntil(kStartTimeout, [&] {
    if (fJackRecorder->HasPort(kOutputPort))
      return true;
    EXPECT_TRUE(fDisplay.SendKeys({"key", Key(kPadKeycodes[0])}));
    return false;
  })) << "the program's JACK client did not open once the server answered";
  fClientLock.Unlock();
  // Whatever the key that asked for the output sounds plays out first.
  std::this_thread::sleep_for(kRevivalPause);
  EXPECT_TRUE(PollUntil(kSoundTimeout, [&] {
    const std::span<const float> heard = fHeard->Recorded();
    return heard.size() > kTailFrames &&
           PeakLevel(heard, heard.size() - kTailFrames, heard.size()) < kSilence;
  }));
  const int pad = LongestPad();
  ExpectKeysPlayPad({"key", Key(kPadKeycodes[pad])}, pad);
  CloseAndExpectExitZero(window);
}

TEST_F(ProgramFixture, WithoutAnySoundServerTheWindowWorksAndSaysWhyItIsSilent)
{
  const XDisplay::WindowId window = LaunchWithoutSound();
  ASSERT_NE(window, 0u);
  // The window does not wait for the search for a server to end.
  EXPECT_TRUE(PollUntil(kSoundTimeout, [&] {
    return Occurrences(ProgramOutput(), kSilentLine) > 0;
  })) << ProgramOutput();
  const std::string atStart = ProgramOutput();
  EXPECT_EQ(Occurrences(atStart, kSilentLine), 1u) << atStart;

  ExpectNoThreadSpins(fProgram.Pid(), [&] {
    for (int round = 0; round < 2; ++round)
      for (const int keycode : kPadKeycodes)
        ASSERT_TRUE(fDisplay.SendKeys({"key", Key(keycode)}));
  });
  ASSERT_NO_FATAL_FAILURE(ExpectAboutBoxThroughMenu(window));
  ASSERT_TRUE(fProgram.Running());
  // Each key looked for a server again, quietly.
  EXPECT_EQ(ProgramOutput(), atStart);
  CloseAndExpectExitZero(window);
}

// Ctrl+Q ends the program as its close box does; Q alone, or with Shift, is
// a key like any other. The menus offer no shortcut.
TEST_F(ProgramFixture, CtrlQEndsTheProgramAsACloseRequestDoes)
{
  // No sound server: quitting needs none.
  const XDisplay::WindowId window = LaunchWithoutSound();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(fDisplay.SendKeys({"key", "q", "shift+q", "alt+q"}));
  // The menu's way through the window's thread comes after those keys.
  ASSERT_NO_FATAL_FAILURE(ExpectAboutBoxThroughMenu(window));
  ASSERT_TRUE(fProgram.Running()) << "a key other than Ctrl+Q ended the program";
  ASSERT_TRUE(fDisplay.SendKeys({"key", "ctrl+q"}));
  const std::optional<int> code = fProgram.WaitForExit(kExitTimeout);
  ASSERT_TRUE(code.has_value()) << (fProgram.Running() ? "still running after Ctrl+Q"
                                                       : "ended by a signal");
  EXPECT_EQ(*code, 0);
}

// The program's output without what Berkeley DB prints by itself (lines
// beginning "BDB", or naming the database's files): every JACK client of a
// user shares one metadata database, and one that opens it while another
// client of the machine is setting it up, or while a clean-up elsewhere has
// just removed it, is told so. The program cannot reach that database to
// quiet it; the test machines run dozens of clients at once.
std::string OwnOutput(const std::string& output)
{
  std::istringstream in(output);
  std::string own;
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("BDB") && line.find("/jack_db") == std::string::npos)
      own += line + "\n";
  return own;
}

// The value of a key of a desktop entry's main group, or "".
std::string DesktopEntryValue(const std::string& path, const std::string& key)
{
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + "="))
      return line.substr(key.size() + 1);
  return {};
}

// The window the desktop sees: its class names the desktop entry's
// StartupWMClass, so docks group it under the entry, and it carries the
// program's icon (the 64-pixel picture: clear corners, pad 5 in orange).
// The toolkit's complaint about the missing runtime directory does not reach
// the terminal.
TEST_F(ProgramFixture, TheWindowCarriesTheDesktopEntrysClassAndTheProgramsIcon)
{
  ASSERT_NO_FATAL_FAILURE(StartServers(Output::kPulse));
  fNoRuntimeDir = true;
  Launch(kAppDir + "/Padthump");
  const XDisplay::WindowId window = WaitForShown("Padthump");
  ASSERT_NE(window, 0u);

  const auto windowClass = fDisplay.WindowClass(window);
  ASSERT_TRUE(windowClass.has_value()) << "no WM_CLASS";
  const std::string entryClass = DesktopEntryValue(kDesktopEntry, "StartupWMClass");
  EXPECT_FALSE(entryClass.empty()) << kDesktopEntry << " names no StartupWMClass";
  EXPECT_EQ(windowClass->second, entryClass);
  // The program takes every file chosen, so the desktop is to pass them all
  // to one program rather than start one for each.
  EXPECT_TRUE(DesktopEntryValue(kDesktopEntry, "Exec").ends_with(" %F"))
      << DesktopEntryValue(kDesktopEntry, "Exec");

  const auto icon = fDisplay.WindowIcon(window);
  ASSERT_TRUE(icon.has_value()) << "no _NET_WM_ICON";
  ASSERT_EQ(icon->width, 64u);
  ASSERT_EQ(icon->height, 64u);
  EXPECT_EQ(icon->pixels[0] >> 24, 0u) << "the corner is not clear";
  EXPECT_EQ(icon->pixels[26 * 64 + 32], 0xfff2b134u) << "pad 5 is not orange";
  CloseAndExpectExitZero(window);
  EXPECT_EQ(OwnOutput(ProgramOutput()), "");
}

// Files named on the command line, as a desktop's "Open with" names them,
// are loaded in turn after the default drumset, as "Load" loads them.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  int alerts;        // shown after the window, one by one
  int padZeroSound;  // whose default sound pad 0 plays afterwards; -1: none
  std::string output;
};

// Drumsets in the program's working directory, named relatively: pad 0 of
// each has another pad's default sound.
constexpr int kCrash = 9;
constexpr int kSnare = 1;
const char* const kCrashSet = "crash set";
const char* const kSnareSet = "snare set";
const char* const kMissingSet = "no such set";
// A kit's folder, as a file manager names it: its kick is the crash sound.
const char* const kCrashKit = "crash kit/";

const std::string kIgnoredLine =
    "padthump: ignoring \"%s\": there are no options, only drumset files\n";

std::string IgnoredLine(const std::string& argument)
{
  std::string line = kIgnoredLine;
  line.replace(line.find("%s"), 2, argument);
  return line;
}

const ArgumentCase kArgumentCases[] = {
    {"no argument", {}, 0, 0, ""},
    {"a drumset file", {kCrashSet}, 0, kCrash, ""},
    {"a missing file", {kMissingSet}, 1, -1, ""},
    {"two files: the last one stays", {kCrashSet, kSnareSet}, 0, kSnare, ""},
    {"two files: each is loaded in turn", {kMissingSet, kSnareSet}, 1, kSnare, ""},
    {"a kit's folder", {kSnareSet, kCrashKit}, 0, kCrash, ""},
    {"an option", {"-x"}, 0, 0, IgnoredLine("-x")},
    {"an option and a file", {"--help", kCrashSet}, 0, kCrash, IgnoredLine("--help")},
};

TEST_P(ProgramTest, CommandLineDrumsetFiles)
{
  LoadDefaultSounds();
  WriteSetStartingWith(kCrashSet, kCrash);
  WriteSetStartingWith(kSnareSet, kSnare);
  WriteKitStartingWith(kCrashKit, kCrash);

  for (const ArgumentCase& test : kArgumentCases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(fDir / "program.log");
    Launch(kAppDir + "/Padthump", test.arguments);
    const XDisplay::WindowId window = WaitForShown("Padthump");
    ASSERT_NE(window, 0u);
    for (int alert = 0; alert < test.alerts; ++alert) {
      const auto shown = fDisplay.WaitForShownWindow("Error", kSoundTimeout);
      ASSERT_TRUE(shown.has_value()) << "alert " << alert + 1 << " of " << test.alerts;
      ASSERT_TRUE(fDisplay.Focus(*shown));
      ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kReturnKeycode)}));
      ASSERT_TRUE(PollUntil(kSoundTimeout, [&] { return !fDisplay.FindShownWindow("Error"); }))
          << "the alert did not close";
    }
    ASSERT_TRUE(fDisplay.Focus(window));
    if (test.padZeroSound >= 0) {
      ExpectKeysPlayPad({"key", Key(kPadKeycodes[0])}, test.padZeroSound);
    } else {
      const size_t pressed = fHeard->Frames();
      ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kPadKeycodes[0])}));
      ASSERT_TRUE(WaitForRecording(pressed + kQuietFrames));
      ExpectSilenceSince(pressed);
    }
    EXPECT_FALSE(fDisplay.FindShownWindow("Error").has_value()) << "an alert too many";
    CloseAndExpectExitZero(window);
    // Nothing of the toolkit's or the sound libraries' either.
    EXPECT_EQ(OwnOutput(ProgramOutput()), test.output);
  }
}

// Without the kit readers' module a kit, folder or archive, is no drumset:
// each gives the alert of any file that cannot be loaded, the program says
// once what failed, and goes on to the next file.
TEST_P(ProgramTest, KitsWithoutTheirReadersModuleGiveTheAlertAndTheProgramGoesOn)
{
  LoadDefaultSounds();
  WriteSetStartingWith(kSnareSet, kSnare);
  WriteKitStartingWith(kCrashKit, kCrash);
  const std::string archive = "crash.h2drumkit";
  ASSERT_TRUE(TestKits::ArchiveFolder(fDir / archive, fDir / kCrashKit));
  const std::string appDir = fDir / "app";
  CopyProgram(appDir);
  std::filesystem::copy(kAppDir + "/Drumsets", appDir + "/Drumsets");
  ASSERT_TRUE(std::filesystem::remove(appDir + "/modules/padthump-kits.so"));

  Launch(appDir + "/Padthump", {kCrashKit, archive, kSnareSet});
  const XDisplay::WindowId window = WaitForShown("Padthump");
  ASSERT_NE(window, 0u);
  for (const char* file : {kCrashKit, "crash.h2drumkit"}) {
    SCOPED_TRACE(file);
    const auto shown = fDisplay.WaitForShownWindow("Error", kSoundTimeout);
    ASSERT_TRUE(shown.has_value()) << "no alert";
    ASSERT_TRUE(fDisplay.Focus(*shown));
    ASSERT_TRUE(fDisplay.SendKeys({"key", Key(kReturnKeycode)}));
    // The next file's alert may follow at once.
    ASSERT_TRUE(PollUntil(kSoundTimeout, [&] {
      return fDisplay.FindShownWindow("Error") != shown;
    })) << "the alert did not close";
  }
  ASSERT_TRUE(fDisplay.Focus(window));
  ExpectKeysPlayPad({"key", Key(kPadKeycodes[0])}, kSnare);
  EXPECT_FALSE(fDisplay.FindShownWindow("Error").has_value()) << "an alert too many";
  CloseAndExpectExitZero(window);
  // The module beside this very program, and no other, was tried.
  EXPECT_EQ(OwnOutput(ProgramOutput()),
            "padthump: kits of other drum programs cannot be read: " +
                std::filesystem::canonical(appDir).string() +
                "/modules/padthump-kits.so: cannot open shared object file: No such file or "
                "directory\n");
}

// Files dropped from a file manager, over the X server's drag and drop: a
// sound on a pad's button is that pad's sound; a drumset file or a kit is
// loaded as the "Load" item loads it, wherever it lands.
TEST_P(ProgramTest, FilesDroppedOnAPadAndOnTheWindow)
{
  LoadDefaultSounds();
  WriteSetStartingWith(kCrashSet, kCrash);
  WriteKitStartingWith("snare kit/", kSnare);

  Launch(kAppDir + "/Padthump");
  const XDisplay::WindowId window = WaitForShown("Padthump");
  ASSERT_NE(window, 0u);
  // In the window's coordinates, below the 20 pixels of the menu bar.
  constexpr int kPadThreeX = 117;
  constexpr int kPadThreeY = 137;
  constexpr int kPadFiveX = 72;
  constexpr int kPadFiveY = 92;
  constexpr int kBetweenPadsX = 50;
  constexpr int kBetweenPadsY = 90;
  const auto drop = [&](int x, int y, const std::string& file) {
    EXPECT_EQ(XdndSource::DropFiles(fDisplay.Name(), window, x, y, {file}, kSoundTimeout), "")
        << file;
  };

  drop(kPadThreeX, kPadThreeY, DefaultSetPaths()[kCrash]);
  ASSERT_TRUE(fDisplay.Focus(window));
  ExpectKeysPlayPad({"key", Key(kPadKeycodes[3])}, kCrash);
  ExpectKeysPlayPad({"key", Key(kPadKeycodes[0])}, 0);

  drop(kBetweenPadsX, kBetweenPadsY, fDir / kCrashSet);
  ExpectKeysPlayPad({"key", Key(kPadKeycodes[0])}, kCrash);
  // A kit dropped on a pad is still a kit.
  drop(kPadFiveX, kPadFiveY, fDir / "snare kit");
  ExpectKeysPlayPad({"key", Key(kPadKeycodes[0])}, kSnare);
  EXPECT_FALSE(fDisplay.FindShownWindow("Error").has_value()) << "an alert came up";
  CloseAndExpectExitZero(window);
}

// The program's file links libjack, and no other sound library: those of
// the other outputs and of ALSA MIDI are in modules it loads only when it
// needs them, which do link them.
TEST(ProgramBinaryTest, LinksNoSoundOrKitLibraryButJacks)
{
  const auto libraries = [](const std::string& file) {
    std::string listed;
    std::FILE* const ldd = popen(("ldd '" + file + "' 2>&1").c_str(), "r");
    if (ldd == nullptr)
      return listed;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, ldd)) > 0;)
      listed.append(buffer, got);
    pclose(ldd);
    return listed;
  };
  const std::string program = libraries(kAppDir + "/Padthump");
  ASSERT_NE(program.find("libjack.so"), std::string::npos) << program;
  // Nor the kit readers' libraries, nor what libarchive links but liblz4
  // and liblzma, which D-Bus's libsystemd links too.
  for (const char* library : {"librtaudio", "libpulse", "libasound", "libarchive", "libpugixml",
                              "libxml2", "libnettle", "libacl", "libbz2"})
    EXPECT_EQ(program.find(library), std::string::npos) << library << " in\n" << program;

  const std::string output = libraries(kModuleDir + "/padthump-output-fallback.so");
  for (const char* library : {"librtaudio", "libpulse.so", "libasound"})
    EXPECT_NE(output.find(library), std::string::npos) << library << " not in\n" << output;
  const std::string midi = libraries(kModuleDir + "/padthump-midi-alsa.so");
  EXPECT_NE(midi.find("libasound"), std::string::npos) << midi;
  const std::string kits = libraries(kModuleDir + "/padthump-kits.so");
  for (const char* library : {"libarchive", "libpugixml"})
    EXPECT_NE(kits.find(library), std::string::npos) << library << " not in\n" << kits;
  for (const std::string& listed : {output, midi, kits})
    EXPECT_EQ(listed.find("not found"), std::string::npos) << listed;
}

// The toolkit's messages are dropped in normal use, but not the reason it
// cannot start at all.
TEST(ProgramStartTest, WithoutADisplayItEndsSayingWhy)
{
  TempDir dir;
  ProgramLauncher launcher(dir);
  ChildProcess::Options options = launcher.Options("");
  options.argv = {kAppDir + "/Padthump"};
  options.setEnv.erase("DISPLAY");
  options.setEnv.erase("QT_QPA_PLATFORM");
  options.unsetEnv.insert(options.unsetEnv.end(), {"DISPLAY", "QT_QPA_PLATFORM"});
  ASSERT_TRUE(launcher.Start(options)) << launcher.Error();
  ASSERT_TRUE(PollUntil(kExitTimeout, [&] { return !launcher.Program().Running(); }))
      << "still running without a display";
  const std::string output = launcher.Output();
  EXPECT_NE(output.find("could not connect to display"), std::string::npos) << output;
}

}  // namespace
