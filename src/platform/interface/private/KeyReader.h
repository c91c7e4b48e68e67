#pragma once

#include <atomic>
#include <bitset>
#include <memory>
#include <thread>

#include <Messenger.h>
#include <SupportDefs.h>

struct xcb_connection_t;

// The key presses of one toolkit window, read off an X connection of its own
// on a thread at the window thread's level and sent to the window as
// B_KEY_DOWN. The toolkit's own road to its event filter passes its X
// reader, its main thread and its dispatch first: most of a period at 64
// frames, and every step of it a thread the window's work can keep busy.
//
// X gives a key event to every client that asked for it, so the toolkit
// still gets its copy, and still moves the focus or opens what it opens
// for it; its filter sends no key-down for a key the reader sends (`Sends`).
// The reader leaves to the toolkit what only the toolkit can tell: keys
// held with Ctrl, Alt or the logo key (shortcuts, Ctrl+Q), and every key
// while a popup is open, whose keys are the popup's.
class KeyReader {
public:
  // The reader connects on its own thread and gives up where keys cannot be
  // read this way: no X display that holds this process's `window`, or no
  // XKB to tell a held key's repeats by. Until it reads, and after, the
  // toolkit's filter sends every key.
  static std::unique_ptr<KeyReader> Start(uint32 window, const BMessenger& target);
  ~KeyReader();

  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // Whether a key event of `window` in the X modifier state `state` is
  // this reader's to send; never once its connection is lost.
  bool Sends(uint32 window, uint32 state) const;

  // Told on the main thread when a popup opens or closes.
  static void SetPopupOpen(bool open);

private:
  KeyReader(uint32 window, const BMessenger& target, int wake);

  static bool TakesState(uint32 state);
  // On the reader's thread, so that the toolkit's thread never waits on
  // the server for it.
  bool Connect();
  void Run();
  // One event off the connection.
  void Handle(const void* event);

  const uint32 fWindow;
  const BMessenger fTarget;
  // Written to stop the thread.
  const int fWake;
  // Null until the reader's thread connects; its alone until it ends.
  xcb_connection_t* fConnection = nullptr;
  // Set once the server sends this reader the window's keys.
  std::atomic<bool> fReading{false};
  // Keys down, by X keycode; the reader's thread alone touches it.
  std::bitset<256> fDown;
  std::thread fThread;
};
