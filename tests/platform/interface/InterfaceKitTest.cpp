/*
 * Tests windows, views, buttons, menus, alerts and file panels on an offscreen platform, with
 * InterfaceTesting standing in for the user. Layout tests check frames directly, while interactive
 * ones run the application on the main thread and act from a driver thread. The usual round there
 * is to act, wait until the window is idle, and then compare the messages that RecordingWindow
 * kept. The idle wait is essential, because clicks, menus and panels deliver their messages
 * through the window's queue. Closing a RecordingWindow also asks the application to quit.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <FilePanel.h>
#include <InterfaceTesting.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <Messenger.h>
#include <Rect.h>
#include <View.h>
#include <Window.h>

#include "AppHarness.h"
#include "Poll.h"
#include "TempDir.h"

namespace {

const char kSignature[] = "application/x-vnd.Test-Interface";

// Keeps a copy of every message it handles; the driver reads them once the
// window is idle.
class RecordingWindow : public BWindow {
public:
  explicit RecordingWindow(BRect frame = BRect(100, 80, 245, 285), uint32 flags = 0)
    : BWindow(frame, "Recording", B_TITLED_WINDOW, flags)
  {}

  // Two codes get special treatment: 'ALRT' opens an alert on the window's own thread and 'PASS'
  // goes to the base class unrecorded. Other messages are recorded and end here.
  void MessageReceived(BMessage* message) override
  {
    if (message->what == 'ALRT') {
      // Recorded before the alert opens, so the driver can already see 'ALRT' while Go() holds
      // this thread.
      Record(*message);
      BString text;
      message->FindString("text", &text);
      // Go() blocks until a button is pressed and returns its index, counted from 0. If the
      // message has no text, the string stays empty and the alert opens all the same.
      const int32 pressed = (new BAlert("Question", text.String(), "A", "B", "C"))->Go();
      BMessage answer('ANSW');
      answer.AddInt32("pressed", pressed);
      Record(answer);
      return;
    }
    if (message->what == 'PASS') {
      BWindow::MessageReceived(message);
      return;
    }
    Record(*message);
  }

  bool QuitRequested() override
  {
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
  }

  // Returns a copy made under the lock, so the driver can go through it while the window's thread
  // adds more.
  std::vector<BMessage> Received()
  {
    const std::lock_guard guard(mutex);
    return received;
  }

  std::vector<uint32> ReceivedCodes()
  {
    std::vector<uint32> codes;
    for (const BMessage& message : Received())
      codes.push_back(message.what);
    return codes;
  }

private:
  void Record(const BMessage& message)
  {
    const std::lock_guard guard(mutex);
    received.push_back(message);
  }

  std::mutex mutex;
  std::vector<BMessage> received;
};

// Takes each message it gets without calling the base class, so nothing travels on to its parent.
// The count is atomic because the driver reads it while the window's thread may add to it.
class CountingView : public BView {
public:
  CountingView(BRect frame, const char* name, uint32 mode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32 flags = 0)
    : BView(frame, name, mode, flags)
  {}
  void MessageReceived(BMessage*) override { ++received; }
  std::atomic<int> received{0};
};

std::string Describe(const BRect& r)
{
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

}  // namespace

class InterfaceKitTest : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(InterfaceTesting::UseOffscreenPlatform(), B_OK); }
};

TEST_F(InterfaceKitTest, RectsAreInclusive)
{
  // Both edges belong to the rectangle, so a width of 145 spans the 146 columns from 0 to 145.
  const BRect frame(0, 0, 145, 205);
  EXPECT_EQ(frame.Width(), 145);
  EXPECT_EQ(frame.Height(), 205);
  EXPECT_TRUE(frame.IsValid());
  // A default rectangle counts as empty and invalid, whereas (0, 0, 0, 0) covers one pixel and is
  // valid.
  EXPECT_FALSE(BRect().IsValid());
  EXPECT_TRUE(BRect(0, 0, 0, 0).IsValid());
  BRect moved = frame;
  // Moves the left top corner and keeps the size: 10 + 145 = 155 and 20 + 205 = 225.
  moved.OffsetTo(10, 20);
  EXPECT_EQ(moved, BRect(10, 20, 155, 225));
}

TEST_F(InterfaceKitTest, WindowBoundsMenuBarAndViewBelowIt)
{
  BApplication app(kSignature);
  auto* window = new BWindow(BRect(100, 80, 245, 285), "Frames", B_TITLED_WINDOW,
                             B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
  // The bounds are the frame moved to the origin: 245 - 100 = 145 and 285 - 80 = 205.
  EXPECT_EQ(window->Bounds(), BRect(0, 0, 145, 205));
  EXPECT_EQ(window->Frame(), BRect(100, 80, 245, 285));
  EXPECT_STREQ(window->Title(), "Frames");
  // The raw value of the two flags combined, fixed here so that a changed constant is noticed.
  EXPECT_EQ(window->Flags(), 0x42u);

  auto* bar = new BMenuBar(BRect(0, 0, 0, 0), "menubar", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
                           B_ITEMS_IN_ROW, true);
  auto* menu = new BMenu("Drumset", B_ITEMS_IN_COLUMN);
  menu->AddItem(new BMenuItem("Load", new BMessage('LOME')));
  bar->AddItem(menu);
  window->AddChild(bar);
  // The height is read from the bar instead of assumed, and what follows is computed from it. The
  // bar was created with an empty frame, so its width of 145 comes from being added to the window.
  const float h = bar->Bounds().Height();
  EXPECT_EQ(bar->Frame(), BRect(0, 0, 145, h));
  // A range, since the exact height may differ with the font and theme in use.
  EXPECT_GE(h, 12);
  EXPECT_LE(h, 40);

  auto* view = new BView(BRect(0, 0, 0, 0), "content", B_FOLLOW_NONE, B_WILL_DRAW);
  // Row h still belongs to the bar because edges are inclusive, so the view starts at h + 1. Its
  // height of 205 - h - 1 then puts its bottom edge at h + 1 + 204 - h = 205, the last row of the
  // window.
  view->MoveBy(0, h + 1);
  view->ResizeTo(window->Bounds().Width(), window->Bounds().Height() - h - 1);
  window->AddChild(view);
  EXPECT_EQ(view->Frame(), BRect(0, h + 1, 145, 205));
  EXPECT_EQ(view->Bounds(), BRect(0, 0, 145, 204 - h));
  EXPECT_EQ(window->CountChildren(), 2);
  EXPECT_EQ(window->ChildAt(0), bar);
  EXPECT_EQ(window->ChildAt(1), view);
  EXPECT_EQ(window->FindView("content"), view);
  // A view directly in the window has no parent view, although the window lists it as a child.
  EXPECT_EQ(view->Parent(), nullptr);
  EXPECT_EQ(view->Window(), window);
  EXPECT_EQ(view->Looper(), window);
  window->Quit();
}

TEST_F(InterfaceKitTest, ChildrenFollowTheirResizingModes)
{
  BApplication app(kSignature);
  struct Case {
    uint32 mode;
    BRect expected;  // after the parent grows by 40 wide and 20 high
  };
  const BRect start(10, 10, 29, 29);
  // Each child starts at (10, 10, 29, 29). Following the right edge adds the full 40 to left and
  // right, giving 50 and 69. Following both edges moves only the right one, to 69. Centring moves
  // by half the growth, 20 across and 10 down.
  const Case cases[] = {
      {B_FOLLOW_NONE, BRect(10, 10, 29, 29)},
      {B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 29, 29)},
      {B_FOLLOW_RIGHT | B_FOLLOW_TOP, BRect(50, 10, 69, 29)},
      {B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, BRect(10, 30, 29, 49)},
      {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 69, 29)},
      {B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, BRect(10, 10, 29, 49)},
      {B_FOLLOW_ALL, BRect(10, 10, 69, 49)},
      {B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(30, 20, 49, 39)},
  };
  // The modes are also checked as raw numbers, because each side has its own digit in the combined
  // value.
  EXPECT_EQ(B_FOLLOW_LEFT | B_FOLLOW_TOP, 0x1212);
  EXPECT_EQ(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, 0x1214);
  BView parent(BRect(0, 0, 99, 99), "parent", B_FOLLOW_NONE, 0);
  std::vector<BView*> children;
  for (const Case& c : cases) {
    children.push_back(new BView(start, "child", c.mode, 0));
    parent.AddChild(children.back());
  }
  // A grandchild follows its own parent's change of size.
  auto* grandchild =
      new BView(BRect(0, 0, 4, 4), "grandchild", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, 0);
  // Child 6 follows on all sides, so it grows by the full 40 by 20. That pushes the grandchild,
  // which keeps to the right bottom corner, from (0, 0) to (40, 20).
  children[6]->AddChild(grandchild);

  parent.ResizeBy(40, 20);
  EXPECT_EQ(parent.Bounds(), BRect(0, 0, 139, 119));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(children[i]->Frame(), cases[i].expected)
        << "mode " << std::hex << cases[i].mode << " gave " << Describe(children[i]->Frame());
  EXPECT_EQ(grandchild->Frame(), BRect(40, 20, 44, 24));
  EXPECT_EQ(grandchild->Parent(), children[6]);

  // A removed child belongs to the caller again, which is why it is deleted by hand below. Its
  // frame had to be checked before this point.
  EXPECT_TRUE(parent.RemoveChild(children[0]));
  EXPECT_EQ(children[0]->Parent(), nullptr);
  EXPECT_EQ(parent.CountChildren(), int32(std::size(cases)) - 1);
  delete children[0];
}

TEST_F(InterfaceKitTest, ViewsFollowTheUserResizingTheWindow)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow(BRect(0, 0, 99, 99));
  auto* bar = new BMenuBar(BRect(0, 0, 0, 0), "menubar");
  bar->AddItem(new BMenu("Drumset"));
  window->AddChild(bar);
  auto* corner = new BView(BRect(80, 80, 99, 99), "corner", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, 0);
  window->AddChild(corner);
  // Kept from before the resize: the bar should grow in width only.
  const float barHeight = bar->Bounds().Height();
  window->Show();
  RunWithDriver(app, [&] {
    // The size is given in pixels, so 150 by 130 makes bounds of 149 by 129. The corner view moves
    // by the growth of 50 and 30, from (80, 80) to (130, 110).
    ASSERT_EQ(InterfaceTesting::ResizeWindowAsUser(window, 150, 130), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 149, 129));
    EXPECT_EQ(bar->Frame(), BRect(0, 0, 149, barHeight));
    EXPECT_EQ(corner->Frame(), BRect(130, 110, 149, 129));
    // The views are moved without any message passing through the window's own MessageReceived().
    EXPECT_TRUE(window->Received().empty()) << "resizing is the platform's business";
    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(InterfaceKitTest, ViewColourFillsTheBackground)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow(BRect(0, 0, 99, 99));
  auto* view = new BView(BRect(0, 0, 99, 99), "grey", B_FOLLOW_ALL, B_WILL_DRAW);
  view->SetViewColor(rgb_color{216, 216, 216, 0});
  EXPECT_EQ(view->ViewColor().red, 216);
  view->AddChild(new BButton(BRect(10, 10, 45, 45), "b", "1", new BMessage('BUT1'),
                             B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE));
  window->AddChild(view);
  window->Show();
  RunWithDriver(app, [&] {
    // Starts at zero, so a grab that reported success without writing a colour could not pass.
    rgb_color pixel{};
    // The point (80, 80) lies outside the button, which ends at 45, so it shows the view's own
    // background.
    ASSERT_EQ(InterfaceTesting::GrabPixel(window, 80, 80, &pixel), B_OK);
    EXPECT_EQ(pixel.red, 216);
    EXPECT_EQ(pixel.green, 216);
    EXPECT_EQ(pixel.blue, 216);
    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(InterfaceKitTest, ButtonClickPostsOneCopyToItsWindow)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow();
  auto* view = new CountingView(BRect(0, 0, 145, 205), "pads");
  auto* message = new BMessage('B5C');
  auto* button = new BButton(BRect(55, 55, 90, 90), "b5", "5", message,
                             B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
  EXPECT_STREQ(button->Label(), "5");
  // The button keeps the very object it was given; that it is still the same after the click is
  // checked again below.
  EXPECT_EQ(button->Message(), message);
  EXPECT_EQ(button->Command(), uint32('B5C'));
  // Written as raw numbers so that the mode and flag constants are checked along with the values
  // the button stored.
  EXPECT_EQ(button->ResizingMode(), 0x1212u);
  EXPECT_EQ(button->Flags(), 0x22000000u);
  view->AddChild(button);
  window->AddChild(view);
  window->Show();
  RunWithDriver(app, [&] {
    ASSERT_EQ(InterfaceTesting::Click(button), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    const std::vector<BMessage> received = window->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].what, uint32('B5C'));
    // The message arrives as it was set up, with no fields added by the click.
    EXPECT_EQ(received[0].CountNames(), 0);
    // The click goes to the window even though the button sits inside a view that would have
    // counted it.
    EXPECT_EQ(view->received, 0);
    // The button keeps its own message.
    EXPECT_EQ(button->Message(), message);

    // A message for the view itself goes to the view, and no further.
    BMessenger(view).SendMessage('VIEW');
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(view->received, 1);
    EXPECT_EQ(window->Received().size(), 1u);
    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(InterfaceKitTest, MessagesAViewLeavesGoOnToItsParentsAndThenTheWindow)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow();
  auto* plain = new BView(BRect(0, 0, 60, 60), "plain", B_FOLLOW_NONE, 0);
  auto* deep = new BView(BRect(0, 0, 40, 40), "deep", B_FOLLOW_NONE, 0);
  auto* passing = new BButton(BRect(5, 5, 30, 30), "passing", "P", new BMessage('PRES'),
                              B_FOLLOW_NONE, B_WILL_DRAW);
  auto* handling = new CountingView(BRect(70, 0, 140, 60), "handling");
  auto* stopped = new BButton(BRect(5, 5, 30, 30), "stopped", "S", new BMessage('PRES'),
                              B_FOLLOW_NONE, B_WILL_DRAW);
  // Builds two paths: passing, deep, plain and then the window on one side, stopped and then
  // handling on the other. Only handling keeps messages for itself.
  deep->AddChild(passing);
  plain->AddChild(deep);
  handling->AddChild(stopped);
  window->AddChild(plain);
  window->AddChild(handling);
  window->Show();
  RunWithDriver(app, [&] {
    // Carries a field so the test can tell that the message came up through three views with its
    // contents intact.
    BMessage dropped(B_SIMPLE_DATA);
    dropped.AddInt32("value", 7);
    BMessenger(passing).SendMessage(&dropped);
    BMessenger(plain).SendMessage('PLAN');
    BMessenger(stopped).SendMessage('STOP');
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK)
        << "the window did not handle the drops in time";
    const std::vector<BMessage> received = window->Received();
    // Three were sent and two arrive, in the order sent: 'STOP' ended at the counting view.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].what, uint32(B_SIMPLE_DATA));
    int32 value = 0;
    EXPECT_EQ(received[0].FindInt32("value", &value), B_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(received[1].what, uint32('PLAN'));
    // A view that handles the message ends its way there.
    EXPECT_EQ(handling->received, 1);
    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(InterfaceKitTest, MenusHoldTheirItemsAndDeliverTheirMessages)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow();
  auto* bar = new BMenuBar(BRect(0, 0, 0, 0), "menubar", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
                           B_ITEMS_IN_ROW, true);
  auto* drumset = new BMenu("Drumset", B_ITEMS_IN_COLUMN);
  auto* load = new BMenuItem("Load", new BMessage('LOME'), 0, 0);
  drumset->AddItem(load);
  drumset->AddItem(new BMenuItem("Save", new BMessage('SAME')));
  auto* help = new BMenu("Help");
  auto* about = new BMenuItem("About", new BMessage('ABOU'));
  help->AddItem(about);
  bar->AddItem(drumset);
  bar->AddItem(help);
  window->AddChild(bar);

  ASSERT_EQ(bar->CountItems(), 2);
  EXPECT_STREQ(bar->ItemAt(0)->Label(), "Drumset");
  EXPECT_EQ(bar->ItemAt(0)->Submenu(), drumset);
  EXPECT_EQ(bar->ItemAt(1)->Submenu(), help);
  EXPECT_EQ(drumset->Supermenu(), bar);
  ASSERT_EQ(drumset->CountItems(), 2);
  EXPECT_STREQ(drumset->ItemAt(1)->Label(), "Save");
  EXPECT_EQ(drumset->ItemAt(1)->Command(), uint32('SAME'));
  // An index past the last item gives null, so code that walks a menu can stop on it.
  EXPECT_EQ(drumset->ItemAt(2), nullptr);
  EXPECT_STREQ(drumset->Name(), "Drumset");
  // Set to a value that is not expected, so it shows if Shortcut() fails to write the modifiers.
  uint32 modifiers = 99;
  EXPECT_EQ(load->Shortcut(&modifiers), 0);
  EXPECT_EQ(modifiers, 0u);
  EXPECT_EQ(load->Menu(), drumset);
  // The item already sits in this menu, so adding it once more is refused and its owner stays the
  // same.
  EXPECT_FALSE(drumset->AddItem(load)) << "an item is in one menu only";

  window->Show();
  RunWithDriver(app, [&] {
    // Chosen in the opposite order to the menu bar, so the list below proves that messages follow
    // the user's choices and not the layout.
    ASSERT_EQ(InterfaceTesting::Choose(about), B_OK);
    ASSERT_EQ(InterfaceTesting::Choose(load), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(window->ReceivedCodes(), (std::vector<uint32>{'ABOU', 'LOME'}));
    InterfaceTesting::CloseWindow(window);
  });
}

// Until an open menu holds the keyboard, and when it cannot, keys reach the
// window under it; Escape must still close the menu, and no key may play
// meanwhile.
TEST_F(InterfaceKitTest, EscapeReachingTheWindowClosesItsOpenMenu)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow();
  BMenuBar* bar = AddDrumsetMenu(window);
  window->Show();
  RunWithDriver(app, [&] {
    // The menu is open but Escape is sent to the window, which is the situation where the key
    // could end up in the wrong place.
    ASSERT_EQ(InterfaceTesting::OpenMenu(bar->ItemAt(0)), B_OK);
    ASSERT_TRUE(InterfaceTesting::MenuIsOpen());
    ASSERT_EQ(InterfaceTesting::PressEscape(window), B_OK);
    EXPECT_FALSE(InterfaceTesting::MenuIsOpen()) << "Escape left the menu open";
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    // An empty list means that the window did not see the key that closed the menu.
    EXPECT_EQ(window->ReceivedCodes(), std::vector<uint32>{}) << "the key went to the window";
    // The same key once more, now with no menu to close, shows that Escape is not swallowed for
    // good.
    ASSERT_EQ(InterfaceTesting::PressEscape(window), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(window->ReceivedCodes(), std::vector<uint32>{B_KEY_DOWN})
        << "with the menu closed the key is the window's";
    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(InterfaceKitTest, TabVisitsNavigableViewsInTheOrderTheyWereAdded)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow();
  auto* bar = new BMenuBar(BRect(0, 0, 0, 0), "menubar");
  bar->AddItem(new BMenu("Drumset"));
  window->AddChild(bar);
  auto* view = new BView(BRect(0, 20, 145, 205), "pads", B_FOLLOW_NONE, B_WILL_DRAW);
  // Placed bottom to top, added in name order, with a view that takes no
  // focus in between.
  const char* names[] = {"b0", "b1", "b2", "b3"};
  for (int i = 0; i < 4; ++i) {
    // The tops run 140, 100, 60 and 20, so the order of adding is the reverse of the order on
    // screen and the test can tell the two apart.
    const float top = 140 - 40.0f * i;
    view->AddChild(new BButton(BRect(10, top, 45, top + 30), names[i], names[i],
                               new BMessage('BUTN'), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                               B_WILL_DRAW | B_NAVIGABLE));
    // This button lacks B_NAVIGABLE and is added between b1 and b2, so Tab has to step over it.
    if (i == 1)
      view->AddChild(new BButton(BRect(100, 10, 135, 40), "skipped", "x", new BMessage('SKIP'),
                                 B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW));
  }
  window->AddChild(view);
  window->Show();
  RunWithDriver(app, [&] {
    // Showing the window gives the first navigable view the focus, once the
    // toolkit has activated it.
    EXPECT_TRUE(PollUntil(std::chrono::seconds(5),
                          [&] { return InterfaceTesting::FocusedViewName(window) == "b0"; }));
    std::vector<std::string> forward{InterfaceTesting::FocusedViewName(window)};
    // Four steps for four views, so the last one wraps round from b3 to b0.
    for (int step = 0; step < 4; ++step) {
      ASSERT_EQ(InterfaceTesting::PressTab(window), B_OK);
      forward.push_back(InterfaceTesting::FocusedViewName(window));
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"b0", "b1", "b2", "b3", "b0"}));
    std::vector<std::string> backward;
    // Going backwards from b0 wraps to b3 first and then reaches b2.
    for (int step = 0; step < 2; ++step) {
      ASSERT_EQ(InterfaceTesting::PressTab(window, true), B_OK);
      backward.push_back(InterfaceTesting::FocusedViewName(window));
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"b3", "b2"}));
    ASSERT_EQ(InterfaceTesting::PressTab(window), B_OK);
    // Tab also reaches the window as a key-down, with the raw code of Tab.
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    const std::vector<BMessage> received = window->Received();
    ASSERT_EQ(received.size(), 7u);  // four forward, three back and forth
    int32 key = 0;
    EXPECT_EQ(received[0].what, uint32(B_KEY_DOWN));
    EXPECT_EQ(received[0].FindInt32("key", &key), B_OK);
    EXPECT_EQ(key, 0x26);
    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(InterfaceKitTest, GoOnTheMainThreadBeforeRunGivesThePressedButton)
{
  BApplication app(kSignature);
  EXPECT_TRUE(InterfaceTesting::AlertLog().empty()) << "each application starts a fresh log";
  // The alert needs a thread of its own to answer it, because Go() below blocks the main thread
  // and Run() has not been called.
  std::thread driver([] {
    InterfaceTesting::AlertInfo info;
    ASSERT_EQ(InterfaceTesting::WaitForAlert(&info, kTimeout), B_OK);
    EXPECT_EQ(info.title, "Error");
    EXPECT_EQ(info.text, "Could not load soundfile:\n/x/y");
    EXPECT_EQ(info.type, B_WARNING_ALERT);
    EXPECT_EQ(info.buttons, (std::vector<std::string>{"Arg!", "Retry", "Cancel"}));
    // With three buttons, index 5 is refused. The alert must stay open after that, or the valid
    // press on the next line would have nothing to act on.
    EXPECT_EQ(InterfaceTesting::PressAlertButton(5, kTimeout), B_BAD_INDEX);
    EXPECT_EQ(InterfaceTesting::PressAlertButton(1, kTimeout), B_OK);
  });
  auto* alert = new BAlert("Error", "Could not load soundfile:\n/x/y", "Arg!", "Retry", "Cancel",
                           B_WIDTH_AS_USUAL, B_WARNING_ALERT);
  // The driver pressed index 1, "Retry", and Go() hands back that index.
  EXPECT_EQ(alert->Go(), 1);
  driver.join();
  EXPECT_EQ(InterfaceTesting::CountOpenAlerts(), 0);
  // The log keeps an alert after it has closed, while the count of open alerts drops back to 0.
  const std::vector<InterfaceTesting::AlertInfo> log = InterfaceTesting::AlertLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.back().title, "Error");
}

TEST_F(InterfaceKitTest, AlertOnTheWindowThreadHoldsBackLaterMessages)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow();
  window->Show();
  RunWithDriver(app, [&] {
    BMessage ask('ALRT');
    ask.AddString("text", "Which?");
    // The order of these two posts matters: 'NEXT' has to sit in the queue behind the message that
    // opens the alert.
    window->PostMessage(&ask);
    window->PostMessage('NEXT');
    InterfaceTesting::AlertInfo info;
    ASSERT_EQ(InterfaceTesting::WaitForAlert(&info, kTimeout), B_OK);
    EXPECT_EQ(info.text, "Which?");
    EXPECT_EQ(info.type, B_INFO_ALERT);
    // The window waits in Go(); the next message waits in the queue.
    EXPECT_EQ(InterfaceTesting::WaitUntilIdle(window, 300000), B_TIMED_OUT);
    // 'ALRT' shows up already because the window records it before it opens the alert; 'NEXT' must
    // not be there yet.
    EXPECT_EQ(window->ReceivedCodes(), std::vector<uint32>{'ALRT'});
    // The main thread is free meanwhile: a button still works.
    ASSERT_EQ(InterfaceTesting::PressAlertButton(2, kTimeout), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    const std::vector<BMessage> received = window->Received();
    // The order is 'ALRT', then 'ANSW' with the pressed index, then 'NEXT': the held message is
    // handled only after the alert has returned.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].what, uint32('ANSW'));
    int32 pressed = -1;
    received[1].FindInt32("pressed", &pressed);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(received[2].what, uint32('NEXT'));
    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(InterfaceKitTest, QuittingTheApplicationReleasesAWindowWaitingInAnAlert)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow();
  window->Show();
  // Noted while the window exists; the thread id is needed after Run() has ended and the window is
  // gone.
  const thread_id windowThread = window->Thread();
  std::thread driver([&] {
    window->PostMessage('ALRT');
    window->PostMessage('DROP');
    InterfaceTesting::AlertInfo info;
    ASSERT_EQ(InterfaceTesting::WaitForAlert(&info, kTimeout), B_OK);
    // Nobody presses a button here. The window's thread is still blocked in Go(), and quitting has
    // to set it free or Run() would not return.
    be_app->PostMessage(B_QUIT_REQUESTED);
  });
  app.Run();
  driver.join();
  EXPECT_EQ(InterfaceTesting::CountOpenAlerts(), 0);
  // The task directory lists the live threads of the process, so a missing entry means the
  // window's thread has ended.
  EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + std::to_string(windowThread)));
}

TEST_F(InterfaceKitTest, UnhandledMessagesReachTheBaseHandling)
{
  BApplication app(kSignature);
  auto* window = new RecordingWindow();
  window->Show();
  RunWithDriver(app, [&] {
    // RecordingWindow hands 'PASS' straight to BWindow without recording it, so it can be found
    // only in the list kept for the base class.
    BMessage pass('PASS');
    pass.AddInt32("value", 7);
    window->PostMessage(&pass);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    const std::vector<BMessage> base = InterfaceTesting::BaseHandledMessages(window);
    ASSERT_EQ(base.size(), 1u);
    int32 value = 0;
    EXPECT_EQ(base[0].FindInt32("value", &value), B_OK);
    EXPECT_EQ(value, 7);
    InterfaceTesting::CloseWindow(window);
  });
}

TEST_F(InterfaceKitTest, OpenPanelSendsEveryChosenRefAndHides)
{
  BApplication app(kSignature);
  const TempDir dir;
  const std::string first = dir.Write("kick.wav", "k");
  const std::string second = dir.Write("snare.wav", "s");
  const std::string third = dir.Write("hat.wav", "h");
  auto* window = new RecordingWindow();
  BMessenger target(window, nullptr, nullptr);
  // Of the flags, the first true allows several files to be chosen, false makes the panel
  // non-modal, and the last true hides it after a choice.
  auto* panel =
      new BFilePanel(B_OPEN_PANEL, &target, nullptr, 0, true, nullptr, nullptr, false, true);
  BMessage result('OPFP');
  panel->SetMessage(&result);
  panel->SetPanelDirectory(dir.Path().c_str());
  EXPECT_EQ(panel->PanelMode(), B_OPEN_PANEL);
  window->Show();
  RunWithDriver(app, [&] {
    panel->Show();
    ASSERT_EQ(InterfaceTesting::WaitForPanel(B_OPEN_PANEL, kTimeout), B_OK);
    EXPECT_TRUE(panel->IsShowing());
    std::string shown;
    EXPECT_EQ(InterfaceTesting::GetPanelDirectory(B_OPEN_PANEL, &shown), B_OK);
    // Both sides are resolved first, since the same directory can be spelled differently when a
    // symbolic link is on the way.
    EXPECT_EQ(std::filesystem::canonical(shown), std::filesystem::canonical(dir.Path()));

    // The window keeps handling messages while the panel is open.
    window->PostMessage('LIVE');
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(window->ReceivedCodes(), std::vector<uint32>{'LIVE'});

    // Given in an order that is neither that of creation nor that of the alphabet, so the
    // comparison below proves that the choice keeps its own order.
    ASSERT_EQ(InterfaceTesting::ConfirmOpenPanel({second, first, third}, kTimeout), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    const std::vector<BMessage> received = window->Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].what, uint32('OPFP'));
    std::vector<std::string> refs;
    entry_ref ref;
    // Counts upwards until FindRef() fails, which it does with the first index past the last ref.
    for (int32 i = 0; received[1].FindRef("refs", i, &ref) == B_OK; ++i)
      refs.push_back(ref.Path());
    EXPECT_EQ(refs, (std::vector<std::string>{second, first, third}));
    EXPECT_FALSE(panel->IsShowing());

    // Shown again, it offers nothing a stray Return would confirm.
    panel->Show();
    // Starts with text, so an empty result must have been written by the call.
    std::string name = "unread";
    ASSERT_EQ(InterfaceTesting::GetPanelName(B_OPEN_PANEL, &name, kTimeout), B_OK);
    EXPECT_EQ(name, "");
    // Its name box still completes what the user types.
    std::string completion;
    // Of the three files, just snare.wav begins with "sn", so the completion is unambiguous.
    EXPECT_EQ(InterfaceTesting::GetPanelCompletion(B_OPEN_PANEL, dir / "sn", &completion, kTimeout),
              B_OK);
    EXPECT_EQ(completion, "snare.wav");
    ASSERT_EQ(InterfaceTesting::CancelPanel(B_OPEN_PANEL, kTimeout), B_OK);
    InterfaceTesting::CloseWindow(window);
  });
  // Deleted only after the driver thread has finished, since the driver uses the panel until its
  // last steps.
  delete panel;
}

TEST_F(InterfaceKitTest, SavePanelSendsDirectoryAndNameAndAsksBeforeOverwriting)
{
  BApplication app(kSignature);
  const TempDir dir;
  // Exists before the panel opens, so that saving under this name brings up the overwrite
  // question.
  const std::string existing = dir.Write("old set", "x");
  auto* window = new RecordingWindow();
  BMessenger target(window);
  BFilePanel panel(B_SAVE_PANEL, &target);
  BMessage result('SAVE');
  panel.SetMessage(&result);
  panel.SetPanelDirectory(dir.Path().c_str());
  window->Show();
  // Looks up to 4000 times with 5 ms between, about 20 s in all. It returns whatever has arrived
  // when the time is up, so the caller has to check the size before using an element.
  const auto waitForMessages = [&](size_t count) {
    // The answer to the overwrite question is queued; poll for its result.
    for (int i = 0; i < 4000 && window->Received().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return window->Received();
  };
  RunWithDriver(app, [&] {
    panel.Show();
    ASSERT_EQ(InterfaceTesting::ConfirmSavePanel(dir.Path(), "set1", kTimeout), B_OK);
    std::vector<BMessage> received = waitForMessages(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].what, uint32('SAVE'));
    entry_ref directory;
    BString name;
    // The place and the name come as two fields, a ref to the directory and a string, so the
    // receiver has to join them itself.
    EXPECT_EQ(received[0].FindRef("directory", &directory), B_OK);
    EXPECT_EQ(received[0].FindString("name", &name), B_OK);
    EXPECT_EQ(std::string(directory.Path()), dir.Path());
    EXPECT_EQ(name, "set1");

    // An existing file: the toolkit asks; "no" sends nothing, "yes" sends.
    panel.Show();
    ASSERT_EQ(InterfaceTesting::ConfirmSavePanel(dir.Path(), "old set", kTimeout), B_OK);
    ASSERT_EQ(InterfaceTesting::AnswerOverwrite(false, kTimeout), B_OK);
    // The panel is not shown again in between, so a refused overwrite must lead back to the open
    // panel, where the same name can be confirmed once more.
    ASSERT_EQ(InterfaceTesting::WaitForPanel(B_SAVE_PANEL, kTimeout), B_OK);
    // Still just the message for "set1": the refusal sent nothing.
    EXPECT_EQ(window->Received().size(), 1u);
    ASSERT_EQ(InterfaceTesting::ConfirmSavePanel(dir.Path(), "old set", kTimeout), B_OK);
    ASSERT_EQ(InterfaceTesting::AnswerOverwrite(true, kTimeout), B_OK);
    received = waitForMessages(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].FindString("name", &name), B_OK);
    EXPECT_EQ(name, "old set");

    // Cancelling sends nothing. Shown again, the panel offers the name it
    // last saved under.
    panel.Show();
    std::string offered;
    ASSERT_EQ(InterfaceTesting::GetPanelName(B_SAVE_PANEL, &offered, kTimeout), B_OK);
    EXPECT_EQ(offered, "old set");
    ASSERT_EQ(InterfaceTesting::CancelPanel(B_SAVE_PANEL, kTimeout), B_OK);
    // Serves as a marker. Had cancelling sent a message beforehand, that one would be third in the
    // list and 'DONE' would come later.
    window->PostMessage('DONE');
    received = waitForMessages(3);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].what, uint32('DONE'));
    InterfaceTesting::CloseWindow(window);
  });
}

// A panel builds its dialog only when first needed; what it was given before
// must reach that dialog, and a panel never shown must answer as a hidden one.
TEST_F(InterfaceKitTest, PanelNeverShownKeepsItsDirectoryAndShowsIt)
{
  BApplication app(kSignature);
  const TempDir given;
  const TempDir set;
  const entry_ref givenRef(given.Path().c_str());
  // Describes one way for a panel to learn its directory: from the constructor, from
  // SetPanelDirectory(), or from both. A null pointer means that way is not used.
  struct Case {
    const char* what;
    file_panel_mode mode;
    const entry_ref* constructed;
    const char* setLater;
    bool askedBeforeShown;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"open, directory given", B_OPEN_PANEL, &givenRef, nullptr, false, given.Path()},
      {"save, directory set later", B_SAVE_PANEL, nullptr, set.Path().c_str(), false, set.Path()},
      {"open, set later wins over given", B_OPEN_PANEL, &givenRef, set.Path().c_str(), true,
       set.Path()},
  };
  RunWithDriver(app, [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // No target is given, because each panel is cancelled and no result is awaited. The panel is
      // local to the loop, so it is gone before the next case makes its own.
      BFilePanel panel(c.mode, nullptr, c.constructed);
      if (c.setLater != nullptr)
        panel.SetPanelDirectory(c.setLater);
      EXPECT_FALSE(panel.IsShowing());
      // Hiding a panel that was never shown has to be harmless, and it must not lose the directory
      // checked further down.
      panel.Hide();
      // Asked in one case only, so the others reach Show() without an earlier question that might
      // have prepared the panel.
      if (c.askedBeforeShown) {
        entry_ref reported;
        panel.GetPanelDirectory(&reported);
        EXPECT_EQ(std::filesystem::canonical(reported.Path()),
                  std::filesystem::canonical(c.expected));
      }

      panel.Show();
      ASSERT_EQ(InterfaceTesting::WaitForPanel(c.mode, kTimeout), B_OK);
      std::string shown;
      EXPECT_EQ(InterfaceTesting::GetPanelDirectory(c.mode, &shown), B_OK);
      EXPECT_EQ(std::filesystem::canonical(shown), std::filesystem::canonical(c.expected));
      std::string name = "unread";
      ASSERT_EQ(InterfaceTesting::GetPanelName(c.mode, &name, kTimeout), B_OK);
      // A panel that was given a directory and no name must open with an empty name box in both
      // modes.
      EXPECT_EQ(name, "");
      // Ends the case with the panel closed, so the wait in the next turn cannot be met by this
      // one.
      ASSERT_EQ(InterfaceTesting::CancelPanel(c.mode, kTimeout), B_OK);
    }
  });
}
