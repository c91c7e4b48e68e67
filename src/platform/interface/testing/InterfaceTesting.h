#pragma once

#include <string>
#include <vector>

#include <Message.h>
#include <SupportDefs.h>

#include "FilePanel.h"
#include "InterfaceDefs.h"

class BButton;
class BLooper;
class BMenuItem;
class BView;
class BWindow;

// Test support for the application and interface kits; the program never
// uses it. Every function may be called from a test's own driver thread,
// also while the main thread waits in an alert's Go() during a window's
// construction, and none of them may be called on the main thread while it
// is meant to run the events they need. Timeouts are in microseconds.
//
// The pattern of a window test (tests/platform/interface/WindowPatternTest
// shows it whole):
//
//   main thread                               driver thread
//   -----------                               -------------
//   InterfaceTesting::UseOffscreenPlatform();
//   BApplication app(signature);
//   start the driver  ---------------------->  WaitForAlert(&alert, timeout);
//   window = new MyWindow(frame);              PressAlertButton(0, timeout);
//     (its constructor runs BAlert::Go())
//   window->Show();                            window->PostMessage(code);
//   app.Run();                                 WaitUntilIdle(window, timeout);
//                                              ...check the window's state,
//                                              answer alerts it raises...
//                                              ConfirmOpenPanel({paths}, ...);
//                                              WaitUntilIdle(window, timeout);
//                                              CloseWindow(window);
//   (Run() returns) join the driver
//
// Start the driver before constructing the window, so that it can answer
// alerts the constructor raises. Let the driver post B_QUIT_REQUESTED to the
// application whatever happens, so that a failed check cannot leave Run()
// waiting. The driver reads the window's state only while the window is
// idle: post, WaitUntilIdle(), then look.
namespace InterfaceTesting {

struct AlertInfo {
  std::string title;
  std::string text;
  alert_type type = B_EMPTY_ALERT;
  std::vector<std::string> buttons;
};

// Sets QT_QPA_PLATFORM to offscreen (unless `keepDisplay` and DISPLAY is set)
// and XDG_RUNTIME_DIR to a fresh private directory. Call before the
// application is made.
status_t UseOffscreenPlatform(bool keepDisplay = false);

// Every alert shown so far under the current application, oldest first.
std::vector<AlertInfo> AlertLog();
int32 CountOpenAlerts();
// Waits until an alert is open and gives the oldest one open.
status_t WaitForAlert(AlertInfo* info, bigtime_t timeout);
// Presses a button of the oldest open alert; waits for one to open first.
status_t PressAlertButton(int32 index, bigtime_t timeout);

// Waits until a panel of the mode is showing.
status_t WaitForPanel(file_panel_mode mode, bigtime_t timeout);
// The directory the showing panel of the mode lists.
status_t GetPanelDirectory(file_panel_mode mode, std::string* path);
// Confirms the showing open panel with these absolute paths (all in one
// directory), as the user choosing them. Returns once the panel has sent its
// message to its target (so WaitUntilIdle() on the target then sees it
// handled).
status_t ConfirmOpenPanel(const std::vector<std::string>& paths, bigtime_t timeout);
// Confirms the showing save panel with a directory and a file name, and
// returns once it has sent its message. When the file exists the toolkit
// asks first and this returns at once; answer with AnswerOverwrite().
status_t ConfirmSavePanel(const std::string& directory, const std::string& name, bigtime_t timeout);
status_t AnswerOverwrite(bool replace, bigtime_t timeout);
status_t CancelPanel(file_panel_mode mode, bigtime_t timeout);
// What the name box of the showing panel of the mode holds.
status_t GetPanelName(file_panel_mode mode, std::string* name, bigtime_t timeout);
// The first completion the name box of the showing panel offers for typed
// text, once the panel's file list (read on a thread of the toolkit's own)
// has one.
status_t GetPanelCompletion(file_panel_mode mode, const std::string& typed, std::string* completion,
                            bigtime_t timeout);

// Waits until the looper has handled everything posted to it before the
// call. Gives B_TIMED_OUT if it is still busy then, B_BAD_VALUE if it is
// gone.
status_t WaitUntilIdle(BLooper* looper, bigtime_t timeout);
// Waits until the looper has gone (quit and deleted).
status_t WaitUntilGone(BLooper* looper, bigtime_t timeout);

// As the user: click a button, choose a menu item, close a window with its
// close box, resize a window, press Tab (or Shift+Tab) in a window.
status_t Click(BButton* button);
status_t Choose(BMenuItem* item);
status_t CloseWindow(BWindow* window);
// Resizes the toolkit window, as the user dragging its corner (size in
// pixels); the window's views follow once the window has handled it.
status_t ResizeWindowAsUser(BWindow* window, int32 width, int32 height);
status_t PressTab(BWindow* window, bool backwards = false);
// Opens the menu of a menu bar's item, as a click on its title does.
status_t OpenMenu(BMenuItem* title);
// Whether a menu of the application is open.
bool MenuIsOpen();
// Escape reaching the window itself, as it does while an open menu's hold
// on the keyboard is not in place.
status_t PressEscape(BWindow* window);
// The name of the view that has the keyboard focus, empty for none.
std::string FocusedViewName(BWindow* window);

// The messages that reached the base BWindow::MessageReceived, oldest first.
std::vector<BMessage> BaseHandledMessages(BWindow* window);
// The window's X window id, 0 when it has none.
unsigned long NativeWindowId(BWindow* window);
// Whether the shown window reads its keys off an X connection of the
// platform's own from now on, or only through the toolkit's event filter.
status_t ReadKeysOffX(BWindow* window, bool on);
// The colour of one pixel of a window's content, as drawn.
status_t GrabPixel(BWindow* window, int32 x, int32 y, rgb_color* color);

}  // namespace InterfaceTesting
