#pragma once

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

// An address for messages: a handler and the looper that runs it. Copies are
// cheap and independent. Sending to a looper or a handler that has gone
// fails; a message to a handler deleted before it is handled is dropped.
class BMessenger {
public:
  BMessenger() = default;
  // With a handler, the looper is the handler's own; a looper alone targets
  // the looper itself.
  BMessenger(const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);

  // Copies the message.
  status_t SendMessage(BMessage* message) const;
  status_t SendMessage(uint32 command) const;
  bool IsValid() const;

private:
  BHandler* fHandler = nullptr;
  uint64 fToken = 0;
  BLooper* fLooper = nullptr;
};
