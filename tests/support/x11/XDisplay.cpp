/*
 * Looks at and drives windows through one Xlib connection, and leaves mouse and key input to the
 * xdotool program. Open must succeed before the queries are used: it makes the connection, interns
 * the atoms they share and records the display name that xdotool later gets as DISPLAY. Window
 * searches walk down the tree from the root window and read each title afresh. Since another
 * client can destroy a window at any moment, failed requests are ignored process-wide and show up
 * as empty results or false.
 */
#include "XDisplay.h"

// Xlib first: the others build on it.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace {

// Bounds one xdotool run, which could otherwise hold up the test without end.
constexpr auto kKeyToolTimeout = std::chrono::seconds(20);
// A fresh look at the tree at least this often, whatever events say.
constexpr int kRescanMilliseconds = 20;
// How deep below a top-level frame a window manager puts its client.
constexpr int kFrameDepth = 3;

// Windows come and go while the tests look at them; a request about one
// that has just gone is no failure, and Xlib's default would exit.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

std::string TextProperty(Display* display, Window window, Atom property)
{
  XTextProperty text;
  if (XGetTextProperty(display, window, &text, property) == 0)
    return {};
  std::string value;
  // Only with format 8 does nitems count bytes; other formats leave the value empty.
  if (text.value != nullptr && text.format == 8)
    value.assign(reinterpret_cast<const char*>(text.value), text.nitems);
  XFree(text.value);
  return value;
}

}  // namespace

// Keeps the Xlib types and headers out of the class's own header. The atoms belong to the
// connection and are set anew by Open.
struct XDisplay::Impl {
  std::unique_ptr<Display, DisplayCloser> display;
  Atom netWmName = None;
  Atom wmProtocols = None;
  Atom wmDeleteWindow = None;

  bool IsShown(Window window)
  {
    XWindowAttributes attributes;
    // IsViewable means that the window and all its ancestors are mapped, so a mapped client in an
    // unmapped frame does not count. A window that has gone gives 0 and counts as not shown.
    return XGetWindowAttributes(display.get(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }

  std::string Title(Window window)
  {
    const std::string title = TextProperty(display.get(), window, netWmName);
    // _NET_WM_NAME wins when both titles are set; the older WM_NAME serves programs that set only
    // that one.
    return title.empty() ? TextProperty(display.get(), window, XA_WM_NAME) : title;
  }

  // Looks among the children of parent, and depth levels below them, where
  // a window manager's frames hold their clients.
  // Empty also when parent has just gone.
  std::vector<Window> Children(Window parent)
  {
    Window root;
    Window above;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display.get(), parent, &root, &above, &children, &count) == 0)
      return {};
    // The list is copied so that Xlib's array can be freed before the callers recurse.
    std::vector<Window> list(children, children + count);
    XFree(children);
    return list;
  }

  // Searches depth first and stops at the first match. A hidden child is skipped with its whole
  // subtree, since nothing below it can be viewable. With depth 3 the search covers the root's
  // children and three levels below them.
  std::optional<Window> FindShown(Window parent, const std::string& title, int depth)
  {
    for (const Window child : Children(parent)) {
      if (!IsShown(child))
        continue;
      if (Title(child) == title)
        return child;
      if (depth > 0)
        if (const std::optional<Window> found = FindShown(child, title, depth - 1))
          return found;
    }
    return std::nullopt;
  }

  // Unlike FindShown, goes into hidden windows and carries on after a match, so a frame and the
  // client inside it are both listed when they bear the same title, the frame first.
  void FindNamed(Window parent, const std::string& title, int depth, std::vector<Window>& found)
  {
    for (const Window child : Children(parent)) {
      if (Title(child) == title)
        found.push_back(child);
      if (depth > 0)
        FindNamed(child, title, depth - 1, found);
    }
  }
};

XDisplay::XDisplay() : fImpl(std::make_unique<Impl>()) {}

XDisplay::~XDisplay() = default;

bool XDisplay::Open(const std::string& display)
{
  // Xlib has one error handler for the process, so this also covers other connections. It is set
  // before the first request can fail.
  XSetErrorHandler(&IgnoreError);
  fImpl->display.reset(XOpenDisplay(display.c_str()));
  if (!fImpl->display)
    return false;
  Display* d = fImpl->display.get();
  fName = display;
  fImpl->netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  fImpl->wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
  fImpl->wmDeleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // Map notifications of top-level windows wake WaitForShownWindow at once.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // Waits until the server has handled the event selection, so that windows mapped after Open
  // returns are reported.
  XSync(d, False);
  return true;
}

std::optional<XDisplay::WindowId> XDisplay::FindShownWindow(const std::string& title)
{
  return fImpl->FindShown(DefaultRootWindow(fImpl->display.get()), title, kFrameDepth);
}

std::vector<XDisplay::WindowId> XDisplay::FindWindowsNamed(const std::string& title)
{
  std::vector<Window> found;
  fImpl->FindNamed(DefaultRootWindow(fImpl->display.get()), title, kFrameDepth, found);
  return {found.begin(), found.end()};
}

std::optional<XDisplay::WindowId> XDisplay::WaitForShownWindow(const std::string& title,
                                                               std::chrono::milliseconds timeout)
{
  Display* d = fImpl->display.get();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The events serve only to wake the loop; what they say is dropped. They are drained before
    // the search, so a window mapped after it leaves a new event.
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
    }
    if (const auto window = FindShownWindow(title))
      return window;
    // Tested after the search, so even a zero timeout looks once.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    pollfd entry = {ConnectionNumber(d), POLLIN, 0};
    // The search's own round trips can move events from the socket into Xlib's queue, where poll
    // does not see them. The short wait keeps such a map notification from being missed for more
    // than about 20 ms.
    poll(&entry, 1, kRescanMilliseconds);
  }
}

bool XDisplay::Focus(WindowId window)
{
  Display* d = fImpl->display.get();
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  // Setting the focus is only a request, which the server rejects for a window that is not
  // viewable. Asking for the focus afterwards shows whether it took effect.
  XSync(d, False);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus == window;
}

std::optional<std::pair<int, int>> XDisplay::Size(WindowId window)
{
  XWindowAttributes attributes;
  if (XGetWindowAttributes(fImpl->display.get(), window, &attributes) == 0)
    return std::nullopt;
  return std::make_pair(attributes.width, attributes.height);
}

bool XDisplay::HasWindowManager()
{
  Display* d = fImpl->display.get();
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // A missing property, or one of another type, still gives Success but with no items, so the
  // count has to be checked too.
  const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data != nullptr)
    XFree(data);
  return found;
}

// The result says only that the message was sent. The client may close the window later or not at
// all, so a caller has to watch for that itself.
bool XDisplay::RequestClose(WindowId window)
{
  Display* d = fImpl->display.get();
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = fImpl->wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(fImpl->wmDeleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  const Status sent = XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
  return sent != 0;
}

std::optional<bool> XDisplay::NumLockOn()
{
  Display* d = fImpl->display.get();
  const Atom numLock = XInternAtom(d, "Num Lock", False);
  Bool on = False;
  // Fails when the keyboard has no indicator of that name, which is kept apart from an indicator
  // that is off.
  if (!XkbGetNamedIndicator(d, numLock, nullptr, &on, nullptr, nullptr))
    return std::nullopt;
  return on != False;
}

std::optional<std::pair<std::string, std::string>> XDisplay::WindowClass(WindowId window)
{
  XClassHint hint = {};
  if (XGetClassHint(fImpl->display.get(), window, &hint) == 0)
    return std::nullopt;
  // The names are copied into strings before Xlib's buffers are freed.
  std::pair<std::string, std::string> names(hint.res_name != nullptr ? hint.res_name : "",
                                            hint.res_class != nullptr ? hint.res_class : "");
  XFree(hint.res_name);
  XFree(hint.res_class);
  return names;
}

std::optional<XDisplay::Icon> XDisplay::WindowIcon(WindowId window)
{
  Display* d = fImpl->display.get();
  const Atom netWmIcon = XInternAtom(d, "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 1048576 values are fetched, width and height
  // included.
  if (XGetWindowProperty(d, window, netWmIcon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr)
    return std::nullopt;
  // Format 32 arrives as longs, whatever their size.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  std::optional<Icon> icon;
  // The first two values are width and height, the rest pixels: a 48 by 48 icon needs 2304 pixels,
  // so count must be at least 2306. Testing count >= 2 first keeps count - 2 from wrapping around.
  if (format == 32 && count >= 2 && values[0] * values[1] <= count - 2) {
    icon = Icon{values[0], values[1], {}};
    for (unsigned long i = 0; i < icon->width * icon->height; ++i)
      icon->pixels.push_back(static_cast<uint32_t>(values[2 + i]));
  }
  XFree(data);
  return icon;
}

bool XDisplay::Click(WindowId window, int x, int y)
{
  // The --sync option makes xdotool wait for the pointer to move before it clicks.
  return SendKeys({"mousemove", "--sync", "--window", std::to_string(window), std::to_string(x),
                   std::to_string(y), "click", "1"});
}

bool XDisplay::SendKeys(const std::vector<std::string>& xdotoolArguments)
{
  ChildProcess::Options options;
  options.argv = {"xdotool"};
  options.argv.insert(options.argv.end(), xdotoolArguments.begin(), xdotoolArguments.end());
  options.setEnv = {{"DISPLAY", fName}};
  // A run without an exit code compares unequal to 0, so it gives false just as a failing xdotool
  // does.
  return RunToEnd(options, kKeyToolTimeout) == 0;
}
