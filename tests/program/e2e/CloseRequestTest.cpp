// One close request ends the program. A user plays the pads for a while on
// an X server with no window manager, the program being the first client of
// that server, then sends the main window one WM_DELETE_WINDOW, as a close
// box or a script does: the program must end with status 0, without a second
// request. A fault of this kind showed only now and then, so the play and the
// close are made many times, in several copies of the test at once (each a
// CTest test of its own), on fresh X servers and on ones used before, and
// after a missing default drumset's alert. With the About alert up, a close
// request must end the program once the alert is dismissed.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "FileLock.h"
#include "JackRecorder.h"
#include "JackServer.h"
#include "Poll.h"
#include "ProgramLauncher.h"
#include "TempDir.h"
#include "XDisplay.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;
using WindowId = XDisplay::WindowId;

const std::string kAppDir = PADTHUMP_APP_DIR;

constexpr auto kShowTimeout = 60s;
// A program that heard the close request ends within a fraction of this.
constexpr auto kExitTimeout = 20s;
constexpr auto kPressGap = 700ms;
constexpr auto kStrayKeyGap = 100ms;
constexpr double kRecordSeconds = 120.0;
const char* const kOutputPort = "Padthump:outport 0";

// X keycodes: the keypad's 0 to 9, NumLock, left Shift, Return.
constexpr int kPadKeycodes[] = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81};
constexpr int kNumLockKeycode = 77;
constexpr int kShiftKeycode = 50;
constexpr int kReturnKeycode = 36;
// Keys of no pad, pressed between the fifth and sixth pad: digit-row 5,
// the letter a, Return, digit-row 1 and 0.
constexpr int kStrayKeycodes[] = {14, 38, kReturnKeycode, 10, 19};
// Where the Help menu's title sits in the window's menu bar.
constexpr int kHelpTitleX = 75;
constexpr int kMenuBarY = 9;

std::string Key(int keycode) { return std::to_string(keycode); }

// The sockets a process holds, by inode.
std::set<std::string> Sockets(const std::string& process)
{
  std::set<std::string> sockets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + process + "/fd", error)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (target.starts_with("socket:"))
      sockets.insert(target);
  }
  return sockets;
}

// Whether the program has made a connection of its own, beyond the sockets
// of this process it may have inherited: its first is its X connection, made
// as its application object is built.
bool MadeConnection(pid_t pid)
{
  const std::set<std::string> inherited = Sockets("self");
  for (const std::string& socket : Sockets(std::to_string(pid)))
    if (inherited.count(socket) == 0)
      return true;
  return false;
}

// The X server puts a client's number in the bits of its resource ids above
// the lowest 21 (with its usual limit of 256 clients); its first client is 1.
constexpr unsigned long kClientShift = 21;
constexpr unsigned long kClientMask = 0xff;

// How a program run of the table starts.
enum class Start {
  kFreshServer,      // on an X server of its own, as its first client
  kSameServer,       // on the X server of the run before
  kAfterMissingSet,  // on that server, its default drumset missing
};

const Start kRuns[] = {Start::kFreshServer, Start::kSameServer, Start::kAfterMissingSet,
                       Start::kFreshServer};
// Copies of the test that run side by side. Each holds one of the machine's
// eight JACK servers for over a minute, and the other JACK tests of a run
// need theirs meanwhile.
constexpr int kCopies = 2;

class CloseFixture : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A copy of the program's directory without its drumsets.
    std::filesystem::create_directory(fBareAppDir);
    std::filesystem::copy_file(kAppDir + "/Padthump", fBareAppDir + "/Padthump");
  }

  void TearDown() override
  {
    fLauncher.Stop(HasFailure());
    fClientLock.Unlock();
  }

  void StartJack()
  {
    ASSERT_TRUE(fJack.Start()) << fJack.Error();
    ASSERT_TRUE(fRecorder.Start(fJack.Name(), kRecordSeconds)) << fRecorder.Error();
    fSoundEnv = fJack.ClientEnvironment();
  }

  // A new X server, to which nothing has connected yet.
  void FreshServer()
  {
    fDisplay.reset();
    fX = std::make_unique<XvfbServer>();
    ASSERT_TRUE(fX->Start()) << fX->Error();
  }

  // The program connects first; the test's own connection comes after.
  void Launch(const std::string& executable)
  {
    ChildProcess::Options options = fLauncher.Options(fX->Display(), fSoundEnv);
    options.argv = {executable};
    if (!fSoundEnv.empty()) {
      ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kShowTimeout))
          << "another test held " << JackServer::kFixedNameClientLock;
    }
    ASSERT_TRUE(fLauncher.Start(options)) << fLauncher.Error();
    if (!fDisplay) {
      ASSERT_TRUE(PollUntil(kShowTimeout, [&] {
        return MadeConnection(fLauncher.Program().Pid());
      })) << "the program made no connection";
      fDisplay = std::make_unique<XDisplay>();
      ASSERT_TRUE(PollUntil(kShowTimeout, [&] { return fDisplay->Open(fX->Display()); }))
          << "cannot open display " << fX->Display();
    }
  }

  WindowId WaitShown(const std::string& title)
  {
    const auto window = fDisplay->WaitForShownWindow(title, kShowTimeout);
    EXPECT_TRUE(window.has_value()) << "no window \"" << title << "\" came up";
    return window.value_or(0);
  }

  void WaitGone(const std::string& title)
  {
    ASSERT_TRUE(PollUntil(kShowTimeout, [&] { return !fDisplay->FindShownWindow(title); }))
        << "\"" << title << "\" stayed on screen";
  }

  void WaitForOutput()
  {
    if (!fSoundEnv.empty()) {
      ASSERT_TRUE(PollUntil(kShowTimeout, [&] { return fRecorder.HasPort(kOutputPort); }))
          << "the program's JACK client did not open";
    }
    fClientLock.Unlock();
  }

  void Keys(const std::vector<std::string>& arguments)
  {
    ASSERT_TRUE(fDisplay->SendKeys(arguments)) << "xdotool failed";
  }

  void Press(int keycode) { Keys({"key", Key(keycode)}); }

  void SetNumLock(bool on)
  {
    if (fDisplay->NumLockOn() != on)
      Press(kNumLockKeycode);
    ASSERT_TRUE(PollUntil(kShowTimeout, [&] { return fDisplay->NumLockOn() == on; }))
        << "NumLock did not turn " << (on ? "on" : "off");
  }

  // Twenty-two pad presses 0.7 s apart: ten with NumLock off, ten with it
  // on, two with Shift held; keys of no pad quickly between the fifth and
  // sixth; one pad struck again 60 ms later.
  void Play(WindowId window)
  {
    ASSERT_TRUE(fDisplay->Focus(window)) << "no keyboard focus";
    ASSERT_NO_FATAL_FAILURE(SetNumLock(false));
    for (int pad = 0; pad < 10; ++pad) {
      ASSERT_NO_FATAL_FAILURE(Press(kPadKeycodes[pad]));
      std::this_thread::sleep_for(kPressGap);
      if (pad == 4) {
        for (const int keycode : kStrayKeycodes) {
          ASSERT_NO_FATAL_FAILURE(Press(keycode));
          std::this_thread::sleep_for(kStrayKeyGap);
        }
      }
    }
    ASSERT_NO_FATAL_FAILURE(SetNumLock(true));
    for (const int keycode : kPadKeycodes) {
      ASSERT_NO_FATAL_FAILURE(Press(keycode));
      std::this_thread::sleep_for(kPressGap);
    }
    for (const int pad : {2, 8}) {
      ASSERT_NO_FATAL_FAILURE(Keys({"keydown", Key(kShiftKeycode), "key", Key(kPadKeycodes[pad]),
                                    "keyup", Key(kShiftKeycode)}));
      std::this_thread::sleep_for(kPressGap);
    }
    ASSERT_NO_FATAL_FAILURE(
        Keys({"key", Key(kPadKeycodes[5]), "sleep", "0.06", "key", Key(kPadKeycodes[5])}));
    std::this_thread::sleep_for(kPressGap);
  }

  // One close request, to the window a script finds by its title.
  void CloseOnceAndExpectExitZero()
  {
    const std::optional<WindowId> window = fDisplay->FindShownWindow("Padthump");
    ASSERT_TRUE(window.has_value()) << "no window \"Padthump\" on screen";
    if (!fSoundEnv.empty()) {
      ASSERT_TRUE(fClientLock.Lock(JackServer::kFixedNameClientLock, kShowTimeout))
          << "another test held " << JackServer::kFixedNameClientLock;
    }
    ASSERT_TRUE(fDisplay->RequestClose(*window));
    const std::optional<int> code = fLauncher.Program().WaitForExit(kExitTimeout);
    fClientLock.Unlock();
    ASSERT_TRUE(code.has_value()) << (fLauncher.Program().Running()
                                          ? "the close request was ignored"
                                          : "ended by a signal");
    EXPECT_EQ(*code, 0);
  }

  void DismissWithReturn(const std::string& title)
  {
    const WindowId alert = WaitShown(title);
    ASSERT_NE(alert, 0u);
    ASSERT_TRUE(fDisplay->Focus(alert)) << "no keyboard focus on \"" << title << "\"";
    ASSERT_NO_FATAL_FAILURE(Press(kReturnKeycode));
    WaitGone(title);
  }

  TempDir fDir;
  ProgramLauncher fLauncher{fDir};
  const std::string fBareAppDir = fDir / "bare-app";
  std::unique_ptr<XvfbServer> fX;
  std::unique_ptr<XDisplay> fDisplay;
  JackServer fJack;
  JackRecorder fRecorder;
  std::map<std::string, std::string> fSoundEnv;
  FileLock fClientLock;
};

class PlayThenClose : public CloseFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PlayThenClose, OneCloseRequestEndsTheProgram)
{
  ASSERT_NO_FATAL_FAILURE(StartJack());
  int run = 0;
  for (const Start start : kRuns) {
    SCOPED_TRACE("program run " + std::to_string(run++));
    if (start == Start::kFreshServer || !fX) {
      ASSERT_NO_FATAL_FAILURE(FreshServer());
    }
    const bool missingSet = start == Start::kAfterMissingSet;
    ASSERT_NO_FATAL_FAILURE(Launch(missingSet ? fBareAppDir + "/Padthump" : kAppDir + "/Padthump"));
    if (missingSet) {
      // No players are made, so no output opens.
      fClientLock.Unlock();
      ASSERT_NO_FATAL_FAILURE(DismissWithReturn("Error"));
    }
    const WindowId window = WaitShown("Padthump");
    ASSERT_NE(window, 0u);
    if (start == Start::kFreshServer) {
      EXPECT_EQ((window >> kClientShift) & kClientMask, 1u)
          << "the program was not the first client";
    }
    if (!missingSet) {
      ASSERT_NO_FATAL_FAILURE(WaitForOutput());
    }
    ASSERT_NO_FATAL_FAILURE(Play(window));
    ASSERT_NO_FATAL_FAILURE(CloseOnceAndExpectExitZero());
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, PlayThenClose, ::testing::Range(0, kCopies));

class AboutThenClose : public CloseFixture, public ::testing::WithParamInterface<bool> {};

// The window's thread waits in the alert, so the request can only be
// answered once the alert is dismissed; it must not be lost meanwhile.
TEST_P(AboutThenClose, CloseRequestEndsTheProgramOnceTheAlertIsDismissed)
{
  ASSERT_NO_FATAL_FAILURE(FreshServer());
  if (GetParam()) {
    ASSERT_TRUE(fLauncher.StartOpenbox(fX->Display())) << fLauncher.Error();
    fDisplay = std::make_unique<XDisplay>();
    ASSERT_TRUE(fDisplay->Open(fX->Display())) << "cannot open display " << fX->Display();
  }
  ASSERT_NO_FATAL_FAILURE(Launch(kAppDir + "/Padthump"));
  const WindowId window = WaitShown("Padthump");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(fDisplay->Click(window, kHelpTitleX, kMenuBarY));
  const WindowId menu = WaitShown("Help");
  ASSERT_NE(menu, 0u) << "the Help menu did not open";
  const auto size = fDisplay->Size(menu);
  ASSERT_TRUE(size.has_value());
  ASSERT_TRUE(fDisplay->Click(menu, size->first / 2, size->second / 2));
  const WindowId about = WaitShown("About...");
  ASSERT_NE(about, 0u);

  const std::optional<WindowId> main = fDisplay->FindShownWindow("Padthump");
  ASSERT_TRUE(main.has_value()) << "no window \"Padthump\" on screen";
  ASSERT_TRUE(fDisplay->RequestClose(*main));
  ASSERT_NO_FATAL_FAILURE(DismissWithReturn("About..."));
  const std::optional<int> code = fLauncher.Program().WaitForExit(kExitTimeout);
  ASSERT_TRUE(code.has_value()) << (fLauncher.Program().Running() ? "the close request was lost"
                                                                  : "ended by a signal");
  EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, AboutThenClose, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderOpenbox" : "WithoutWindowManager";
                         });

}  // namespace
