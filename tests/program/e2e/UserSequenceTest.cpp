// The built program under the hands of a user: sequences of real key
// presses and clicks (XTest, through xdotool) on a virtual X server, with
// Debian's openbox as the window manager and with none. After each sequence
// the next click on a menu title must open its menu, a click on a pad must
// open its panel, and in the end a close request must end the program with
// status 0. The close goes where a script's lookup of the window by its title
// sends it, so the main window must be the only one of that title.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Poll.h"
#include "ProgramLauncher.h"
#include "PulseServer.h"
#include "TempDir.h"
#include "XDisplay.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;
using WindowId = XDisplay::WindowId;

const std::string kAppDir = PADTHUMP_APP_DIR;
const std::string kDefaultSet = kAppDir + "/Drumsets/Roland R-8 Set";

// Each sequence runs this many times in one program, and the program this
// many times: twenty runs of a sequence, and a close request after each fifth.
constexpr int kProgramRuns = 4;
constexpr int kRoundsPerRun = 5;
constexpr int kPanelCycles = 100;

// Limits that catch a hang, generous for a loaded machine.
constexpr auto kShowTimeout = 60s;
constexpr auto kExitTimeout = 60s;

// X keycodes of the keys used. Escape's, 9, would be read by xdotool as the
// digit's name, so it goes by its own name.
constexpr int kKeypadKeycodes[] = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81};
constexpr int kNumLockKeycode = 77;
constexpr int kShiftKeycode = 50;
constexpr int kReturnKeycode = 36;
constexpr int kSpaceKeycode = 65;
constexpr int kDigitOneKeycode = 10;
constexpr int kDigitTwoKeycode = 11;
constexpr int kLetterAKeycode = 38;

// Places in the main window, in its own pixels: the menu titles in the bar,
// and the pad buttons below it (the keypad view starts 20 pixels down).
constexpr int kMenuBarY = 9;
constexpr int kDrumsetTitleX = 20;
constexpr int kHelpTitleX = 75;
constexpr int kPadThreeX = 117;
constexpr int kPadThreeY = 137;
constexpr int kPadFiveX = 72;
constexpr int kPadFiveY = 92;
// The file panels' Cancel button and the alerts' one button, from the
// bottom right corner.
constexpr int kCancelFromRight = 40;
constexpr int kCancelFromBottom = 24;
constexpr int kAlertButtonFromRight = 50;
constexpr int kAlertButtonFromBottom = 25;
constexpr auto kHeldKey = 5s;

std::string Key(int keycode) { return std::to_string(keycode); }

class UserFixture : public ::testing::Test {
protected:
  void StartDisplay(bool windowManager)
  {
    ASSERT_TRUE(fX.Start()) << fX.Error();
    ASSERT_TRUE(fDisplay.Open(fX.Display())) << "cannot open display " << fX.Display();
    fWindowManager = windowManager;
    if (windowManager) {
      ASSERT_TRUE(fLauncher.StartOpenbox(fX.Display())) << fLauncher.Error();
    }
    // Pads really play, through a sound server of the test's own.
    ASSERT_TRUE(fPulse.Start()) << fPulse.Error();
  }

  void TearDown() override { fLauncher.Stop(HasFailure()); }

  void Launch()
  {
    ChildProcess::Options options =
        fLauncher.Options(fX.Display(), {{"PULSE_SERVER", fPulse.Address()}});
    options.argv = {kAppDir + "/Padthump"};
    ASSERT_TRUE(fLauncher.Start(options)) << fLauncher.Error();
    const auto window = fDisplay.WaitForShownWindow("Padthump", kShowTimeout);
    ASSERT_TRUE(window.has_value()) << "the main window did not come up";
    fMain = *window;
    ExpectOnlyMainWindowNamed();
  }

  // The toolkit's hidden windows (its client leader among them) must not
  // carry the main window's title: a close request sent to one is lost.
  void ExpectOnlyMainWindowNamed()
  {
    EXPECT_EQ(fDisplay.FindWindowsNamed("Padthump"), std::vector<WindowId>{fMain})
        << "a window other than the main one (" << fMain << ") is named \"Padthump\"";
  }

  WindowId WaitShown(const std::string& title)
  {
    const auto window = fDisplay.WaitForShownWindow(title, kShowTimeout);
    EXPECT_TRUE(window.has_value()) << "no window \"" << title << "\" came up";
    return window.value_or(0);
  }

  void WaitGone(const std::string& title)
  {
    ASSERT_TRUE(PollUntil(kShowTimeout, [&] { return !fDisplay.FindShownWindow(title); }))
        << "\"" << title << "\" stayed on screen";
  }

  // The keyboard goes to the window: a window manager gives it on a click,
  // and without one the server gives it to whoever asks.
  void FocusOn(WindowId window) { ASSERT_TRUE(fDisplay.Focus(window)) << "no keyboard focus"; }

  void Keys(const std::vector<std::string>& arguments)
  {
    ASSERT_TRUE(fDisplay.SendKeys(arguments));
  }

  void Press(int keycode) { Keys({"key", Key(keycode)}); }

  void Click(WindowId window, int x, int y) { ASSERT_TRUE(fDisplay.Click(window, x, y)); }

  // Clicks where a place measured from the window's bottom right corner is.
  void ClickFromCorner(WindowId window, int fromRight, int fromBottom)
  {
    const auto size = fDisplay.Size(window);
    ASSERT_TRUE(size.has_value()) << "the window has gone";
    Click(window, size->first - fromRight, size->second - fromBottom);
  }

  // Opens a menu by its title and clicks the item in the given row of
  // `rows` equal ones.
  void ChooseItem(int titleX, const std::string& menu, int row, int rows)
  {
    Click(fMain, titleX, kMenuBarY);
    const WindowId popup = WaitShown(menu);
    ASSERT_NE(popup, 0u) << "the " << menu << " menu did not open on the first click";
    const auto size = fDisplay.Size(popup);
    ASSERT_TRUE(size.has_value());
    Click(popup, size->first / 2, size->second * (2 * row + 1) / (2 * rows));
    WaitGone(menu);
  }

  void ChooseLoad() { ChooseItem(kDrumsetTitleX, "Drumset", 0, 2); }
  void ChooseSave() { ChooseItem(kDrumsetTitleX, "Drumset", 1, 2); }
  void ChooseAbout() { ChooseItem(kHelpTitleX, "Help", 0, 1); }

  // Types a name into the panel's name box and confirms it with Return.
  void ConfirmPanel(const std::string& title, const std::string& text)
  {
    const WindowId panel = WaitShown(title);
    ASSERT_NE(panel, 0u);
    FocusOn(panel);
    Keys({"type", "--delay", "2", text});
    Press(kReturnKeycode);
    WaitGone(title);
  }

  void EscapeFrom(const std::string& title)
  {
    const WindowId window = WaitShown(title);
    ASSERT_NE(window, 0u);
    FocusOn(window);
    Keys({"key", "Escape"});
    WaitGone(title);
  }

  void DismissAlertWithReturn(const std::string& title)
  {
    const WindowId alert = WaitShown(title);
    ASSERT_NE(alert, 0u);
    FocusOn(alert);
    Press(kReturnKeycode);
    WaitGone(title);
  }

  void DismissAlertWithClick(const std::string& title)
  {
    const WindowId alert = WaitShown(title);
    ASSERT_NE(alert, 0u);
    ClickFromCorner(alert, kAlertButtonFromRight, kAlertButtonFromBottom);
    WaitGone(title);
  }

  // The window's thread handles one message at a time, so once the About
  // box its menu item asks for is up, everything asked before has been
  // handled: no panel may have opened, nor an error alert.
  void ExpectNothingElseHappened()
  {
    ChooseAbout();
    const auto about = fDisplay.WaitForShownWindow("About...", kShowTimeout);
    EXPECT_FALSE(fDisplay.FindShownWindow("Error").has_value()) << "an error alert came up";
    ASSERT_TRUE(about.has_value()) << "no About box";
    EXPECT_FALSE(fDisplay.FindShownWindow("Open").has_value()) << "a panel opened";
    DismissAlertWithReturn("About...");
  }

  // The first click on a menu title opens its menu, and the first on a pad
  // its panel.
  void ExpectFirstClicksWork()
  {
    Click(fMain, kDrumsetTitleX, kMenuBarY);
    ASSERT_NE(WaitShown("Drumset"), 0u) << "the first click on the menu title opened no menu";
    Keys({"key", "Escape"});
    WaitGone("Drumset");
    Click(fMain, kPadFiveX, kPadFiveY);
    ASSERT_NE(WaitShown("Open"), 0u) << "the first click on a pad opened no panel";
    EscapeFrom("Open");
  }

  void CloseAndExpectExitZero()
  {
    ExpectOnlyMainWindowNamed();
    const std::vector<WindowId> named = fDisplay.FindWindowsNamed("Padthump");
    ASSERT_FALSE(named.empty()) << "no window is named \"Padthump\"";
    ASSERT_TRUE(fDisplay.RequestClose(named.front()));
    const std::optional<int> code = fLauncher.Program().WaitForExit(kExitTimeout);
    ASSERT_TRUE(code.has_value()) << (fLauncher.Program().Running()
                                          ? "the close request was ignored"
                                          : "ended by a signal");
    EXPECT_EQ(*code, 0);
  }

  std::string WriteNotADrumset() const
  {
    const std::string path = fDir / "notes.txt";
    std::ofstream(path) << "not a drumset\n";
    return path;
  }

  TempDir fDir;
  ProgramLauncher fLauncher{fDir};
  XvfbServer fX;
  XDisplay fDisplay;
  PulseServer fPulse;
  bool fWindowManager = false;
  WindowId fMain = 0;
  int fRound = 0;
};

class UserSequenceTest;

// One sequence of the table: what the user does, from a window that has
// nothing open.
struct Sequence {
  const char* name;
  void (*perform)(UserSequenceTest&);
};

class UserSequenceTest : public UserFixture {
public:
  void RunSequence(const Sequence& sequence, bool windowManager)
  {
    ASSERT_NO_FATAL_FAILURE(StartDisplay(windowManager));
    for (int run = 0; run < kProgramRuns; ++run) {
      SCOPED_TRACE("program run " + std::to_string(run));
      ASSERT_NO_FATAL_FAILURE(Launch());
      for (int round = 0; round < kRoundsPerRun; ++round, ++fRound) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(sequence.perform(*this));
        ASSERT_NO_FATAL_FAILURE(ExpectFirstClicksWork());
      }
      ASSERT_NO_FATAL_FAILURE(CloseAndExpectExitZero());
    }
  }

  // Playing as in a session: every pad twice, NumLock off and on again,
  // Shift held for two presses, a pad struck again 60 ms later, and keys of
  // no pad in between.
  static void PlayKeys(UserSequenceTest& user)
  {
    user.FocusOn(user.fMain);
    std::vector<std::string> keys;
    for (int twice = 0; twice < 2; ++twice) {
      for (const int keycode : kKeypadKeycodes) {
        keys.insert(keys.end(), {"key", Key(keycode)});
      }
    }
    keys.insert(keys.end(), {"key", Key(kNumLockKeycode), "key", Key(kKeypadKeycodes[4]), "key",
                             Key(kNumLockKeycode)});
    keys.insert(keys.end(), {"keydown", Key(kShiftKeycode), "key", Key(kKeypadKeycodes[2]), "key",
                             Key(kKeypadKeycodes[8]), "keyup", Key(kShiftKeycode)});
    keys.insert(keys.end(),
                {"key", Key(kKeypadKeycodes[5]), "sleep", "0.06", "key", Key(kKeypadKeycodes[5])});
    keys.insert(keys.end(), {"key", Key(kDigitOneKeycode), "key", Key(kDigitTwoKeycode), "key",
                             Key(kLetterAKeycode), "key", Key(kReturnKeycode)});
    user.Keys(keys);
  }

  static void LoadConfirmed(UserSequenceTest& user)
  {
    user.ChooseLoad();
    user.ConfirmPanel("Open", kDefaultSet);
  }

  static void LoadCancelled(UserSequenceTest& user)
  {
    user.ChooseLoad();
    const WindowId panel = user.WaitShown("Open");
    ASSERT_NE(panel, 0u);
    user.ClickFromCorner(panel, kCancelFromRight, kCancelFromBottom);
    user.WaitGone("Open");
  }

  static void PadPanelEscaped(UserSequenceTest& user)
  {
    user.Click(user.fMain, kPadThreeX, kPadThreeY);
    user.EscapeFrom("Open");
  }

  static void SavePanelClosedByItsCloseBox(UserSequenceTest& user)
  {
    user.ChooseSave();
    const WindowId panel = user.WaitShown("Save");
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(user.fDisplay.RequestClose(panel));
    user.WaitGone("Save");
  }

  static void SaveConfirmed(UserSequenceTest& user)
  {
    user.ChooseSave();
    // A new name each time: an existing one would ask first.
    user.ConfirmPanel("Save", user.fDir / ("set-" + std::to_string(user.fRound)));
  }

  static void ErrorDismissedWithReturn(UserSequenceTest& user)
  {
    user.ChooseLoad();
    user.ConfirmPanel("Open", user.WriteNotADrumset());
    user.DismissAlertWithReturn("Error");
  }

  static void ErrorDismissedWithClick(UserSequenceTest& user)
  {
    user.ChooseLoad();
    user.ConfirmPanel("Open", user.WriteNotADrumset());
    user.DismissAlertWithClick("Error");
  }

  static void AboutDismissed(UserSequenceTest& user)
  {
    user.ChooseAbout();
    user.DismissAlertWithClick("About...");
  }

  static void KeyHeld(UserSequenceTest& user)
  {
    user.FocusOn(user.fMain);
    user.Keys({"keydown", Key(kKeypadKeycodes[5])});
    std::this_thread::sleep_for(kHeldKey);
    user.Keys({"keyup", Key(kKeypadKeycodes[5])});
  }

  // A drumset typed into the open panel, then stray keys on the main window
  // and in a pad's panel: Return does nothing on the window, Space opens the
  // focused pad's panel, and that panel does not offer the drumset's path to
  // a Return.
  static void StrayReturnAndSpace(UserSequenceTest& user)
  {
    LoadConfirmed(user);
    user.Click(user.fMain, kPadFiveX, kPadFiveY);
    user.EscapeFrom("Open");
    user.FocusOn(user.fMain);
    user.Press(kReturnKeycode);
    user.ExpectNothingElseHappened();
    user.FocusOn(user.fMain);
    user.Press(kSpaceKeycode);
    const WindowId panel = user.WaitShown("Open");
    ASSERT_NE(panel, 0u) << "Space on the focused pad opened no panel";
    user.FocusOn(panel);
    user.Press(kReturnKeycode);
    // Still up: the empty name box gave Return nothing to confirm.
    user.EscapeFrom("Open");
    user.ExpectNothingElseHappened();
  }
};

// Names the row in the test's listing, where its bytes would say nothing.
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

const Sequence kSequences[] = {
    {"PlayKeys", &UserSequenceTest::PlayKeys},
    {"LoadConfirmed", &UserSequenceTest::LoadConfirmed},
    {"LoadCancelled", &UserSequenceTest::LoadCancelled},
    {"PadPanelEscaped", &UserSequenceTest::PadPanelEscaped},
    {"SavePanelClosedByItsCloseBox", &UserSequenceTest::SavePanelClosedByItsCloseBox},
    {"SaveConfirmed", &UserSequenceTest::SaveConfirmed},
    {"ErrorDismissedWithReturn", &UserSequenceTest::ErrorDismissedWithReturn},
    {"ErrorDismissedWithClick", &UserSequenceTest::ErrorDismissedWithClick},
    {"AboutDismissed", &UserSequenceTest::AboutDismissed},
    {"KeyHeld", &UserSequenceTest::KeyHeld},
    {"StrayReturnAndSpace", &UserSequenceTest::StrayReturnAndSpace},
};

class Sequences : public UserSequenceTest,
                  public ::testing::WithParamInterface<std::tuple<Sequence, bool>> {};

TEST_P(Sequences, NextClicksAndTheCloseRequestWork)
{
  RunSequence(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Table, Sequences,
                         ::testing::Combine(::testing::ValuesIn(kSequences), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Sequence, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "UnderOpenbox"
                                                           : "WithoutWindowManager");
                         });

class PanelCycles : public UserFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(PanelCycles, HundredOpenCancelCyclesOfEachPanelThenALoadWorks)
{
  ASSERT_NO_FATAL_FAILURE(StartDisplay(GetParam()));
  ASSERT_NO_FATAL_FAILURE(Launch());
  for (int cycle = 0; cycle < kPanelCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_NO_FATAL_FAILURE(ChooseLoad());
    ASSERT_NO_FATAL_FAILURE(EscapeFrom("Open"));
    ASSERT_NO_FATAL_FAILURE(ChooseSave());
    ASSERT_NO_FATAL_FAILURE(EscapeFrom("Save"));
  }
  ASSERT_NO_FATAL_FAILURE(ChooseLoad());
  ASSERT_NO_FATAL_FAILURE(ConfirmPanel("Open", kDefaultSet));
  ASSERT_NO_FATAL_FAILURE(ExpectNothingElseHappened());
  ASSERT_NO_FATAL_FAILURE(ExpectFirstClicksWork());
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectExitZero());
}

INSTANTIATE_TEST_SUITE_P(WindowManager, PanelCycles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderOpenbox" : "WithoutWindowManager";
                         });

}  // namespace
