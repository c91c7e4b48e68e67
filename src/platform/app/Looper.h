#pragma once

#include <memory>

#include "Handler.h"

class BMessage;

// A handler with a message queue and a thread that empties it: messages are
// handled one at a time, in the order they were posted, each to its end
// before the next. Posting is safe from any thread.
class BLooper : public BHandler {
public:
  BLooper(const char* name = nullptr);
  ~BLooper() override;

  status_t PostMessage(uint32 command);
  // Copies the message; the caller keeps its own. A null handler means the
  // looper itself; a handler that is gone or belongs to another looper is
  // refused with B_BAD_HANDLER, and one deleted before the message is
  // handled never receives it.
  status_t PostMessage(BMessage* message, BHandler* handler = nullptr);

  // Starts the looper's thread, once. Gives its id.
  virtual thread_id Run();
  virtual bool QuitRequested();
  // On the looper's own thread the looper ends after the current message and
  // then deletes itself; from any other thread the call waits for that. A
  // looper that never ran is deleted at once, its lock released first if
  // the caller holds it: it must not be unlocked afterwards.
  virtual void Quit();
  // Called on the looper's thread for each message.
  virtual void DispatchMessage(BMessage* message, BHandler* handler);

  thread_id Thread() const;
  bool IsRunning() const;
  // Holding the lock keeps the looper from handling its next message.
  bool Lock();
  void Unlock();

  struct Impl;

protected:
  // Hands a freshly queued message to whoever empties this looper's queue.
  // The base wakes the looper's own thread.
  virtual void WakeUp();
  // Takes and handles everything queued so far; for loopers that run on a
  // thread they do not own.
  void DispatchPending();
  // Makes the calling thread the one Thread() names, for such loopers.
  void AdoptCallingThread();

private:
  friend class LooperRegistry;
  friend class BMessenger;

  void ThreadLoop();
  // For the handler with that token only.
  status_t PostTo(BMessage* message, BHandler* handler, uint64 token);
  void PostUrgent(uint32 command);
  status_t Enqueue(std::unique_ptr<BMessage> message, BHandler* handler, uint64 token, bool urgent);
  void Deliver(BMessage* message, BHandler* handler, uint64 token);

  std::unique_ptr<Impl> fImpl;
};
