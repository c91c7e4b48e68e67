#include "KeyReader.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>
// The header names a member after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cerrno>
#include <cstdlib>

#include <AppDefs.h>
#include <Message.h>
#include <OS.h>

#include "KeyMap.h"
#include "ToolkitThreads.h"
#include "XcbProperty.h"

namespace {

std::atomic<bool> gPopupOpen{false};

// How long the reader waits for the toolkit's window to reach the server.
constexpr int kConnectTries = 100;
constexpr int kConnectRetryMs = 10;

// Ctrl, Alt and the logo key in their usual places.
constexpr uint32 kToolkitModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Whether `window` exists on `connection`'s server and was made by this
// process, so that a display other than the toolkit's is never read from.
bool IsOurs(xcb_connection_t* connection, xcb_window_t window)
{
  return XcbProperty32(connection, window, "_NET_WM_PID", XCB_ATOM_CARDINAL) ==
         static_cast<uint32_t>(getpid());
}

// The server sends a held key's repeats as presses alone, with no release
// between them, so a press of a key already down is a repeat.
bool DetectRepeats(xcb_connection_t* connection)
{
  const XcbReply<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
      connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
      nullptr));
  if (!xkb || !xkb->supported)
    return false;
  constexpr uint32_t kDetectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  const XcbReply<xcb_xkb_per_client_flags_reply_t> flags(
      xcb_xkb_per_client_flags_reply(connection,
                                     xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                                              kDetectable, kDetectable, 0, 0, 0),
                                     nullptr));
  return flags && (flags->value & kDetectable) != 0;
}

bool SelectKeys(xcb_connection_t* connection, xcb_window_t window)
{
  const uint32_t mask =
      XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_generic_error_t* error = xcb_request_check(
      connection,
      xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask));
  std::free(error);
  return error == nullptr;
}

}  // namespace

std::unique_ptr<KeyReader> KeyReader::Start(uint32 window, const BMessenger& target)
{
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0)
    return nullptr;
  return std::unique_ptr<KeyReader>(new KeyReader(window, target, wake));
}

KeyReader::KeyReader(uint32 window, const BMessenger& target, int wake)
  : fWindow(window), fTarget(target), fWake(wake)
{
  fThread = std::thread([this] { Run(); });
}

KeyReader::~KeyReader()
{
  const uint64_t one = 1;
  while (write(fWake, &one, sizeof one) < 0 && errno == EINTR) {
  }
  fThread.join();
  if (fConnection != nullptr)
    xcb_disconnect(fConnection);
  close(fWake);
}

bool KeyReader::TakesState(uint32 state) { return (state & kToolkitModifiers) == 0; }

bool KeyReader::Sends(uint32 window, uint32 state) const
{
  return window == fWindow && TakesState(state) && fReading.load(std::memory_order_acquire);
}

void KeyReader::SetPopupOpen(bool open) { gPopupOpen.store(open, std::memory_order_release); }

bool KeyReader::Connect()
{
  fConnection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(fConnection) != 0 || !DetectRepeats(fConnection))
    return false;
  // The toolkit may not have flushed the window's making to the server yet.
  pollfd wake = {fWake, POLLIN, 0};
  for (int tries = 0; !IsOurs(fConnection, fWindow); ++tries) {
    if (tries == kConnectTries || poll(&wake, 1, kConnectRetryMs) != 0)
      return false;
  }
  return SelectKeys(fConnection, fWindow);
}

void KeyReader::Run()
{
  pthread_setname_np(pthread_self(), "KeyReader");
  set_thread_priority(find_thread(nullptr), B_REAL_TIME_DISPLAY_PRIORITY);
  if (!Connect()) {
    // The toolkit's road is the only one now.
    RaiseToolkitThreads();
    return;
  }
  fReading.store(true, std::memory_order_release);
  pollfd watched[2] = {{xcb_get_file_descriptor(fConnection), POLLIN, 0}, {fWake, POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(fConnection)) {
      Handle(event);
      std::free(event);
    }
    if (xcb_connection_has_error(fConnection) != 0)
      break;
    if (poll(watched, 2, -1) < 0 && errno != EINTR)
      break;
    if ((watched[1].revents & POLLIN) != 0) {
      fReading.store(false, std::memory_order_release);
      return;
    }
  }
  // From here the toolkit's filter sends every key again.
  fReading.store(false, std::memory_order_release);
  RaiseToolkitThreads();
}

void KeyReader::Handle(const void* received)
{
  const auto* event = static_cast<const xcb_generic_event_t*>(received);
  switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
      const bool repeat = fDown.test(key->detail);
      fDown.set(key->detail);
      if (key->event != fWindow || !TakesState(key->state) ||
          gPopupOpen.load(std::memory_order_acquire))
        return;
      BMessage message(B_KEY_DOWN);
      message.AddInt64("when", system_time());
      message.AddInt32("key", KeyMap::RawKeyForScanCode(key->detail));
      const bool shift = (key->state & XCB_MOD_MASK_SHIFT) != 0;
      message.AddInt32("modifiers", shift ? int32{B_SHIFT_KEY} : 0);
      if (repeat)
        message.AddInt32("be:key_repeat", 1);
      fTarget.SendMessage(&message);
      return;
    }
    case XCB_KEY_RELEASE:
      fDown.reset(reinterpret_cast<const xcb_key_release_event_t*>(event)->detail);
      return;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      // A key let go while another window had the keys sent its release
      // there.
      fDown.reset();
      return;
    default:
      return;
  }
}
