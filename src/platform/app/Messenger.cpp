/*
 * Addresses a message by looper, handler and handler token, and checks at sending time that the
 * target still exists. The raw pointers own nothing, so the looper is reached only through the
 * registry.
 */
#include "Messenger.h"

#include "HandlerRegistry.h"
#include "Looper.h"
#include "LooperRegistry.h"
#include "Message.h"

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
  status_t status = B_OK;
  if (handler != nullptr) {
    fHandler = const_cast<BHandler*>(handler);
    // The token tells this handler from a later one at the same address.
    fToken = handler->fToken;
    fLooper = handler->Looper();
    if (fLooper == nullptr)
      status = B_BAD_VALUE;
    else if (looper != nullptr && looper != fLooper)
      status = B_BAD_VALUE;
  } else if (looper != nullptr) {
    fLooper = const_cast<BLooper*>(looper);
  } else {
    status = B_BAD_VALUE;
  }
  // A refused target leaves the same state as a default messenger.
  if (status != B_OK) {
    fHandler = nullptr;
    fToken = 0;
    fLooper = nullptr;
  }
  if (result != nullptr)
    *result = status;
}

status_t BMessenger::SendMessage(BMessage* message) const
{
  if (message == nullptr)
    return B_BAD_VALUE;
  // Stays the result if the looper is gone, since the work then never runs.
  status_t status = B_BAD_VALUE;
  LooperRegistry::Get().WithLive(fLooper, [&](BLooper* looper) {
    // The looper itself is addressed as a null handler with token 0.
    if (fHandler == nullptr || fHandler == looper)
      status = looper->PostTo(message, nullptr, 0);
    else
      status = looper->PostTo(message, fHandler, fToken);
  });
  return status;
}

status_t BMessenger::SendMessage(uint32 command) const
{
  BMessage message(command);
  return SendMessage(&message);
}

bool BMessenger::IsValid() const
{
  if (fHandler != nullptr && !HandlerRegistry::Get().IsAlive(fHandler, fToken))
    return false;
  return LooperRegistry::Get().IsAlive(fLooper);
}
