#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A client connection to an X server through which the tests see and drive
// the program's windows as a user would, with a window manager or without.
class XDisplay {
public:
  using WindowId = unsigned long;

  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool Open(const std::string& display);
  const std::string& Name() const { return fName; }

  // A window on screen whose title is exactly title: a top-level one, or a
  // client a window manager has put in a frame of its own.
  std::optional<WindowId> FindShownWindow(const std::string& title);
  // Every window whose title is exactly title, shown or not, top-level or
  // in a window manager's frame: what a script that looks a window up by
  // its title has to choose from.
  std::vector<WindowId> FindWindowsNamed(const std::string& title);
  // Waits for such a window to be mapped; it may already be.
  std::optional<WindowId> WaitForShownWindow(const std::string& title,
                                             std::chrono::milliseconds timeout);

  // Gives the window the keyboard focus and waits until the server has.
  bool Focus(WindowId window);
  // Width and height of the window's own area, without a frame.
  std::optional<std::pair<int, int>> Size(WindowId window);
  // Whether a window manager has announced itself on the screen.
  bool HasWindowManager();
  // The close box: asks the window's client to close it (WM_DELETE_WINDOW).
  bool RequestClose(WindowId window);
  std::optional<bool> NumLockOn();
  // The window's WM_CLASS: its instance name and its class name, by which
  // docks find its desktop entry.
  std::optional<std::pair<std::string, std::string>> WindowClass(WindowId window);
  // The first picture of the window's _NET_WM_ICON, pixels as ARGB rows.
  struct Icon {
    unsigned long width = 0;
    unsigned long height = 0;
    std::vector<uint32_t> pixels;
  };
  std::optional<Icon> WindowIcon(WindowId window);
  // Clicks the first mouse button at x, y inside the window.
  bool Click(WindowId window, int x, int y);

  // Sends real key events, as xdotool arguments ("key", "84", ...). The
  // keys pass through the server's keyboard, so NumLock and Shift apply.
  bool SendKeys(const std::vector<std::string>& xdotoolArguments);

private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  std::string fName;
};
