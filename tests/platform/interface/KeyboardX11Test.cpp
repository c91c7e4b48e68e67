// Real key presses through a private X server: the raw key codes that reach
// a window must not depend on NumLock or Shift, and keypad keys must reach
// the window even when they act as arrow keys.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <InterfaceTesting.h>
#include <Message.h>
#include <View.h>
#include <Window.h>

#include "AppHarness.h"
#include "XvfbServer.h"

namespace {

// X keycodes of keypad 0..9, and the raw codes they must give.
const std::vector<std::string> kKeypadKeycodes = {"90", "87", "88", "89", "83",
                                                  "84", "85", "79", "80", "81"};
const std::vector<int32> kKeypadRawCodes = {100, 88, 89, 90, 72, 73, 74, 55, 56, 57};

constexpr int32 kRawNumLock = 0x22;
constexpr int32 kRawLeftShift = 0x4b;

struct KeyDown {
  int32 key;
  int32 modifiers;
  bool repeat;
};

class KeyWindow : public BWindow {
public:
  KeyWindow()
    : BWindow(BRect(0, 0, 145, 205), "Keys", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
  {
    auto* view = new BView(Bounds(), "pads", B_FOLLOW_NONE, B_WILL_DRAW);
    // A grid of focusable buttons, so that arrow keys would have somewhere
    // to move the focus to.
    const char* names[] = {"b0", "b1", "b2", "b3"};
    for (int i = 0; i < 4; ++i) {
      const float left = 10 + 45.0f * (i % 2), top = 10 + 45.0f * (i / 2);
      view->AddChild(new BButton(BRect(left, top, left + 35, top + 35), names[i], names[i],
                                 new BMessage('BUTN'), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                                 B_WILL_DRAW | B_NAVIGABLE));
    }
    AddChild(view);
  }

  void MessageReceived(BMessage* message) override
  {
    if (message->what != B_KEY_DOWN)
      return BWindow::MessageReceived(message);
    KeyDown down{-1, 0, message->HasField("be:key_repeat")};
    message->FindInt32("key", &down.key);
    message->FindInt32("modifiers", &down.modifiers);
    const std::lock_guard guard(mutex);
    keys.push_back(down);
  }

  bool QuitRequested() override
  {
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
  }

  // Waits until at least `count` key-downs arrived since the last Take()
  // and takes them.
  std::vector<KeyDown> Take(size_t count)
  {
    for (int i = 0; i < 4000; ++i) {
      {
        const std::lock_guard guard(mutex);
        if (keys.size() >= count)
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    InterfaceTesting::WaitUntilIdle(this, kTimeout);
    const std::lock_guard guard(mutex);
    std::vector<KeyDown> taken;
    taken.swap(keys);
    return taken;
  }

private:
  std::mutex mutex;
  std::vector<KeyDown> keys;
};

std::vector<int32> Codes(const std::vector<KeyDown>& keys)
{
  std::vector<int32> codes;
  for (const KeyDown& key : keys)
    codes.push_back(key.key);
  return codes;
}

bool NumLockOn(const XvfbServer& server)
{
  std::string state;
  server.Run({"xset", "q"}, &state);
  const size_t at = state.find("Num Lock:");
  return at != std::string::npos &&
         state.compare(state.find_first_not_of(' ', at + 9), 2, "on") == 0;
}

// Whether this process may put a thread at real time, tried on a thread
// that ends at once.
bool RealTimeAllowed()
{
  bool allowed = false;
  std::thread([&] {
    sched_param param = {};
    param.sched_priority = 1;
    allowed = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
  }).join();
  return allowed;
}

// The policy of the process's thread named `name`, with whether threads it
// starts come up ordinary; -1 when there is no such thread.
int PolicyOfThreadNamed(const std::string& name)
{
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (std::getline(comm, taskName) && taskName == name)
      return sched_getscheduler(std::stoi(task.path().filename().string()));
  }
  return -1;
}

// Holds the toolkit's main thread, where the application's messages are
// handled, until told to let go.
class HoldingApp : public BApplication {
public:
  static constexpr uint32 kHold = 'HOLD';

  HoldingApp() : BApplication("application/x-vnd.Test-Keys") {}

  void MessageReceived(BMessage* message) override
  {
    if (message->what != kHold)
      return BApplication::MessageReceived(message);
    std::unique_lock lock(mutex);
    holding = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [this] { return !holding; });
    holding = false;
  }

  // False when the main thread was not held within the timeout.
  bool Hold()
  {
    PostMessage(kHold);
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return holding; });
  }

  // Whether the main thread is still held, and then lets it go.
  bool Release()
  {
    const std::lock_guard guard(mutex);
    const bool wasHeld = holding;
    holding = false;
    changed.notify_all();
    return wasHeld;
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
};

}  // namespace

class KeyboardX11Test : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(server.Start()) << server.Error();
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ASSERT_EQ(InterfaceTesting::UseOffscreenPlatform(true), B_OK);
  }

  // There is no window manager: a window takes the focus only when told.
  void Focus(BWindow* window)
  {
    unsigned long id = 0;
    for (int i = 0; i < 2000 && (id = InterfaceTesting::NativeWindowId(window)) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(id, 0u) << "the window got no X window in 10 s";
    ASSERT_EQ(server.Run({"xdotool", "windowfocus", "--sync", std::to_string(id)}), 0);
  }

  XvfbServer server;
};

TEST_F(KeyboardX11Test, KeypadGivesTheSameRawCodesWhateverNumLockAndShiftDo)
{
  BApplication app("application/x-vnd.Test-Keys");
  auto* window = new KeyWindow();
  window->Show();
  RunWithDriver(app, [&] {
    ASSERT_NO_FATAL_FAILURE(Focus(window));
    const std::string focused = InterfaceTesting::FocusedViewName(window);

    std::vector<std::string> press = {"key", "--delay", "30"};
    press.insert(press.end(), kKeypadKeycodes.begin(), kKeypadKeycodes.end());
    const auto pressKeypad = [&](const std::vector<std::string>& before,
                                 const std::vector<std::string>& after) {
      std::vector<std::string> command = {"xdotool"};
      command.insert(command.end(), before.begin(), before.end());
      command.insert(command.end(), press.begin(), press.end());
      command.insert(command.end(), after.begin(), after.end());
      ASSERT_EQ(server.Run(command), 0);
    };

    for (const bool numLock : {true, false}) {
      if (NumLockOn(server) != numLock) {
        ASSERT_EQ(server.Run({"xdotool", "key", "77"}), 0);
        EXPECT_EQ(Codes(window->Take(1)), std::vector<int32>{kRawNumLock});
      }
      ASSERT_EQ(NumLockOn(server), numLock);
      pressKeypad({}, {});
      EXPECT_EQ(Codes(window->Take(10)), kKeypadRawCodes) << "NumLock " << (numLock ? "on" : "off");
      // Keypad 2 is an arrow key with NumLock off; alone (the digits above
      // move the focus back and forth and would hide it) it must still reach
      // the window and leave the focus where it was.
      ASSERT_EQ(server.Run({"xdotool", "key", "88"}), 0);
      EXPECT_EQ(Codes(window->Take(1)), std::vector<int32>{89});
      EXPECT_EQ(InterfaceTesting::FocusedViewName(window), focused);

      pressKeypad({"keydown", "50"}, {"keyup", "50"});
      const std::vector<KeyDown> shifted = window->Take(11);
      ASSERT_EQ(shifted.size(), 11u);
      EXPECT_EQ(shifted[0].key, kRawLeftShift);
      const std::vector<KeyDown> digits(shifted.begin() + 1, shifted.end());
      EXPECT_EQ(Codes(digits), kKeypadRawCodes)
          << "Shift held, NumLock " << (numLock ? "on" : "off");
      for (const KeyDown& key : digits)
        EXPECT_NE(key.modifiers & B_SHIFT_KEY, 0);
    }

    // A few keys of the rest of the keyboard. A number of one digit would be
    // read as a key name, so Escape (keycode 9) goes by its name.
    ASSERT_EQ(server.Run({"xdotool", "key", "--delay", "30", "Escape", "67", "10", "24", "36", "65",
                          "111", "113"}),
              0);
    EXPECT_EQ(Codes(window->Take(8)),
              (std::vector<int32>{0x01, 0x02, 0x12, 0x27, 0x47, 0x5e, 0x57, 0x61}));

    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(KeyboardX11Test, AHeldKeyRepeatsAsKeyDowns)
{
  BApplication app("application/x-vnd.Test-Keys");
  auto* window = new KeyWindow();
  window->Show();
  RunWithDriver(app, [&] {
    ASSERT_NO_FATAL_FAILURE(Focus(window));
    ASSERT_EQ(server.Run({"xdotool", "keydown", "84"}), 0);
    std::vector<KeyDown> held = window->Take(3);
    // The toolkit tells a repeat from a new press by the release the server
    // sends with it; on a busy machine the two may be read apart, and that
    // repeat passes for a press. So the key stays down until one is marked.
    const auto marked = [&] {
      return std::any_of(held.begin() + std::min<size_t>(1, held.size()), held.end(),
                         [](const KeyDown& key) { return key.repeat; });
    };
    for (int more = 0; more < 50 && !marked(); ++more) {
      const std::vector<KeyDown> next = window->Take(1);
      held.insert(held.end(), next.begin(), next.end());
    }
    server.Run({"xdotool", "keyup", "84"});
    ASSERT_GE(held.size(), 3u);
    for (const KeyDown& key : held)
      EXPECT_EQ(key.key, 73);
    EXPECT_FALSE(held[0].repeat);
    EXPECT_TRUE(marked()) << "none of " << held.size() << " key-downs of the held key was a repeat";
    InterfaceTesting::CloseWindow(window);
  });
}

// A key reaches the window off the platform's own X connection, not through
// the toolkit's main thread, and only once: the toolkit's copy of it, seen
// once the main thread is free again, is not sent as well. Keys held with
// Ctrl are the toolkit's to send, and come once the main thread is free.
TEST_F(KeyboardX11Test, KeysReachTheWindowWhileTheToolkitsMainThreadIsHeld)
{
  HoldingApp app;
  auto* window = new KeyWindow();
  window->Show();
  RunWithDriver(app, [&] {
    ASSERT_NO_FATAL_FAILURE(Focus(window));
    // The reader starts reading a moment after the window shows.
    ASSERT_EQ(server.Run({"xdotool", "key", "84"}), 0);
    ASSERT_EQ(Codes(window->Take(1)), std::vector<int32>{73});

    ASSERT_TRUE(app.Hold()) << "the main thread was not held in 20 s";
    ASSERT_EQ(server.Run({"xdotool", "key", "--delay", "30", "87", "88", "ctrl+89", "90"}), 0);
    // Ctrl itself is pressed with no modifier held yet.
    const std::vector<KeyDown> held = window->Take(4);
    const bool stillHeld = app.Release();
    EXPECT_TRUE(stillHeld) << "the keys came only once the main thread was let go";
    EXPECT_EQ(Codes(held), (std::vector<int32>{88, 89, 0x5c, 100}));
    // The toolkit's turn: Ctrl+3, then nothing more.
    std::vector<KeyDown> later = window->Take(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<KeyDown> more = window->Take(0);
    later.insert(later.end(), more.begin(), more.end());
    ASSERT_EQ(Codes(later), std::vector<int32>{90});
    EXPECT_NE(later[0].modifiers & B_CONTROL_KEY, 0);
    InterfaceTesting::CloseWindow(window);
  });
}

// While a menu is open its keys are its own: neither the platform's reader
// nor the toolkit sends them to the window, and Escape closes the menu.
TEST_F(KeyboardX11Test, KeysGoToAnOpenMenuAndNotToTheWindow)
{
  BApplication app("application/x-vnd.Test-Keys");
  auto* window = new KeyWindow();
  BMenuBar* bar = AddDrumsetMenu(window);
  window->Show();
  RunWithDriver(app, [&] {
    ASSERT_NO_FATAL_FAILURE(Focus(window));
    ASSERT_EQ(server.Run({"xdotool", "key", "84"}), 0);
    ASSERT_EQ(Codes(window->Take(1)), std::vector<int32>{73});

    ASSERT_EQ(InterfaceTesting::OpenMenu(bar->ItemAt(0)), B_OK);
    ASSERT_TRUE(InterfaceTesting::MenuIsOpen());
    ASSERT_EQ(server.Run({"xdotool", "key", "--delay", "30", "84", "88", "Escape"}), 0);
    bool open = true;
    for (int i = 0; i < 2000 && (open = InterfaceTesting::MenuIsOpen()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(open) << "Escape left the menu open for 10 s";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Codes(window->Take(0)), std::vector<int32>{})
        << "keys of the menu reached the window";

    ASSERT_EQ(server.Run({"xdotool", "key", "84"}), 0);
    EXPECT_EQ(Codes(window->Take(1)), std::vector<int32>{73}) << "with the menu closed";
    InterfaceTesting::CloseWindow(window);
  });
}

// A key passes the platform's key reader before it reaches the window's
// thread; at an ordinary priority it could be held back behind a busy
// process on its CPU. The toolkit's threads stay ordinary then: at the
// reader's level they would hold its keys back while they handle their own
// copies. Where keys take the toolkit's road, its X reader and main thread
// are raised instead, and threads they start are not.
TEST_F(KeyboardX11Test, TheThreadsOnAKeysRoadRunAtRealTime)
{
  if (!RealTimeAllowed())
    GTEST_SKIP() << "this process may not run threads at real time";
  BApplication app("application/x-vnd.Test-Keys");
  auto* window = new KeyWindow();
  window->Show();
  RunWithDriver(app, [&] {
    // The platform's key reader names itself once it runs.
    int reader = -1;
    for (int i = 0; i < 2000 && (reader = PolicyOfThreadNamed("KeyReader")) != SCHED_FIFO; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(reader, SCHED_FIFO) << "the platform's key reader, after 10 s";
    EXPECT_EQ(sched_getscheduler(getpid()), SCHED_OTHER) << "the toolkit's main thread";
    EXPECT_EQ(PolicyOfThreadNamed("QXcbEventQueue"), SCHED_OTHER) << "the toolkit's X reader";

    ASSERT_EQ(InterfaceTesting::ReadKeysOffX(window, false), B_OK);
    EXPECT_EQ(PolicyOfThreadNamed("KeyReader"), -1) << "the key reader did not end";
    EXPECT_EQ(sched_getscheduler(getpid()), SCHED_FIFO | SCHED_RESET_ON_FORK)
        << "the toolkit's main thread";
    EXPECT_EQ(PolicyOfThreadNamed("QXcbEventQueue"), SCHED_FIFO | SCHED_RESET_ON_FORK)
        << "the toolkit's X reader";
    ASSERT_NO_FATAL_FAILURE(Focus(window));
    ASSERT_EQ(server.Run({"xdotool", "key", "--delay", "30", "84", "88"}), 0);
    EXPECT_EQ(Codes(window->Take(2)), (std::vector<int32>{73, 89})) << "by the toolkit's road";
    InterfaceTesting::CloseWindow(window);
  });
  // The platform never lowers a thread it raised; a repeat of this test in
  // the same process starts from an ordinary main thread again.
  const sched_param ordinary = {};
  sched_setscheduler(0, SCHED_OTHER, &ordinary);
}
