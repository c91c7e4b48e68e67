#pragma once

#include <string>

#include <SupportDefs.h>

class BLooper;
class BMessage;

// Something that messages can be addressed to. A handler belongs to at most
// one looper, which calls MessageReceived on its own thread.
class BHandler {
public:
  BHandler(const char* name = nullptr);
  BHandler(const BHandler&) = delete;
  BHandler& operator=(const BHandler&) = delete;
  virtual ~BHandler();

  // The base handling drops the message.
  virtual void MessageReceived(BMessage* message);

  BLooper* Looper() const { return fLooper; }
  const char* Name() const { return fName.c_str(); }
  void SetName(const char* name);

protected:
  // Set by the looper or window that takes the handler in.
  void SetLooper(BLooper* looper) { fLooper = looper; }

private:
  friend class BLooper;
  friend class BMessenger;

  std::string fName;
  BLooper* fLooper = nullptr;
  // Names this handler, and no other, for as long as the process lives.
  uint64 fToken;
};
