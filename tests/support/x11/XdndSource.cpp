/*
 * Plays the source side of one XDND drop without moving the real pointer. DropFiles opens a
 * connection, converts the drop point to root coordinates and the paths to a URI list, then hands
 * both to a Drag. Its Run announces the drag, waits for the target's status, sends the drop and
 * waits for the finish message, serving requests for the list meanwhile. The protocol steps are
 * client messages, while the list itself travels through the XdndSelection selection.
 */
#include "XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <memory>

namespace XdndSource {

namespace {

// The protocol version spoken here. It goes in the top byte of the enter message's second value: 5
// << 24 is 0x05000000.
constexpr long kVersion = 5;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

std::string FileUri(const std::string& path)
{
  std::string uri = "file://";
  // Works on bytes, so a UTF-8 letter becomes several escapes: é gives %C3%A9. Read as signed
  // char, such bytes would be negative and print as longer hex numbers.
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the closing null.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// One drag from one source to one target. The display is borrowed and must outlive the object,
// since the destructor still uses it.
class Drag {
public:
  Drag(Display* display, Window target) : fDisplay(display), fTarget(target)
  {
    // This window is never mapped. It gives the drag an identity, owns the selection and receives
    // the target's replies.
    fSource = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, 0, nullptr);
    for (const auto& [atom, name] : {std::pair{&fAware, "XdndAware"},
                                     {&fEnter, "XdndEnter"},
                                     {&fPosition, "XdndPosition"},
                                     {&fStatus, "XdndStatus"},
                                     {&fDrop, "XdndDrop"},
                                     {&fFinished, "XdndFinished"},
                                     {&fLeave, "XdndLeave"},
                                     {&fSelection, "XdndSelection"},
                                     {&fCopy, "XdndActionCopy"},
                                     {&fUriList, "text/uri-list"}})
      *atom = XInternAtom(display, name, False);
  }
  ~Drag() { XDestroyWindow(fDisplay, fSource); }
  Drag(const Drag&) = delete;
  Drag& operator=(const Drag&) = delete;

  std::string Run(int rootX, int rootY, const std::string& uris, std::chrono::milliseconds timeout)
  {
    if (!IsAware())
      return "the window does not take drops (no XdndAware)";
    // Ownership comes before the enter message because a target may ask for the data as soon as it
    // knows of the drag.
    XSetSelectionOwner(fDisplay, fSelection, fSource, CurrentTime);
    // The low bit of the second value stays clear: the types are all in this message, here just
    // the one, and no longer list has to be looked up.
    Send(fEnter, {static_cast<long>(fSource), kVersion << 24, static_cast<long>(fUriList), 0, 0});
    // The point is packed as x in the high and y in the low 16 bits: 100, 50 becomes 6553650.
    Send(fPosition, {static_cast<long>(fSource), 0, (rootX << 16) | rootY, CurrentTime,
                     static_cast<long>(fCopy)});
    XFlush(fDisplay);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
      // XPending also counts events Xlib has already read, which poll on the socket would miss.
      // The 20 ms limit brings the loop back to its deadline test.
      if (XPending(fDisplay) == 0) {
        pollfd ready = {ConnectionNumber(fDisplay), POLLIN, 0};
        poll(&ready, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(fDisplay, &event);
      // Served in any phase: the target may fetch the list before the drop or after it, and cannot
      // finish without an answer.
      if (event.type == SelectionRequest) {
        // A target may send several status messages. Those after the drop are ignored, so the drop
        // is sent once.
        Answer(event.xselectionrequest, uris);
      } else if (event.type == ClientMessage && event.xclient.message_type == fStatus && !dropped) {
        // The low bit says whether the target would take a drop at this point. If not, the leave
        // message ends the drag on its side.
        if ((event.xclient.data.l[1] & 1) == 0) {
          Send(fLeave, {static_cast<long>(fSource), 0, 0, 0, 0});
          XFlush(fDisplay);
          return "the window refused the drop";
        }
        Send(fDrop, {static_cast<long>(fSource), 0, CurrentTime, 0, 0});
        XFlush(fDisplay);
        dropped = true;
      } else if (event.type == ClientMessage && event.xclient.message_type == fFinished) {
        // The low bit of the finish message says whether the target carried out the drop.
        return (event.xclient.data.l[1] & 1) != 0 ? "" : "the window did not take the files";
      }
    }
    // Which message is lacking tells whether the target stalled before the drop or after it.
    return dropped ? "no XdndFinished in time" : "no XdndStatus in time";
  }

private:
  bool IsAware()
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(fDisplay, fTarget, fAware, 0, 1, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    // Only the presence of a value counts; the version the target names in it is not compared.
    const bool aware = status == Success && count == 1;
    if (data != nullptr)
      XFree(data);
    return aware;
  }

  // A client message in format 32 holds five longs, so values must have no more than five entries.
  // Those not given stay 0.
  void Send(Atom what, std::initializer_list<long> values)
  {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.display = fDisplay;
    event.xclient.window = fTarget;
    event.xclient.message_type = what;
    event.xclient.format = 32;
    int index = 0;
    for (const long value : values)
      event.xclient.data.l[index++] = value;
    XSendEvent(fDisplay, fTarget, False, NoEventMask, &event);
  }

  void Answer(const XSelectionRequestEvent& request, const std::string& uris)
  {
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = fDisplay;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor that the conversion was refused; it stays for any other selection
    // or type.
    reply.xselection.property = None;
    if (request.selection == fSelection && request.target == fUriList) {
      // The data must be on the requestor's window before the notification goes out, as the
      // requestor reads it on that signal.
      XChangeProperty(fDisplay, request.requestor, request.property, fUriList, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uris.data()),
                      static_cast<int>(uris.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(fDisplay, request.requestor, False, NoEventMask, &reply);
    XFlush(fDisplay);
  }

  Display* fDisplay;
  Window fTarget;
  Window fSource = None;
  Atom fAware = None;
  Atom fEnter = None;
  Atom fPosition = None;
  Atom fStatus = None;
  Atom fDrop = None;
  Atom fFinished = None;
  Atom fLeave = None;
  Atom fSelection = None;
  Atom fCopy = None;
  Atom fUriList = None;
};

}  // namespace

std::string DropFiles(const std::string& display, unsigned long window, int x, int y,
                      const std::vector<std::string>& paths, std::chrono::milliseconds timeout)
{
  const std::unique_ptr<Display, DisplayCloser> connection(XOpenDisplay(display.c_str()));
  if (!connection)
    return "cannot open display " + display;
  Display* dpy = connection.get();
  int rootX = 0;
  int rootY = 0;
  Window child = None;
  // The caller gives window coordinates, but the position message carries root coordinates.
  if (XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child) == 0)
    return "the window is gone";
  std::string uris;
  for (const std::string& path : paths)
    uris += FileUri(path) + "\r\n";
  // Declared after the connection and so destroyed before it, while the display is still open.
  Drag drag(dpy, window);
  return drag.Run(rootX, rootY, uris, timeout);
}

}  // namespace XdndSource
