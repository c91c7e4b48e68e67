/*
 * Registers each handler for its lifetime and keeps the token that tells it from a later one at
 * its address.
 */
#include "Handler.h"

#include "HandlerRegistry.h"
#include "Message.h"

BHandler::BHandler(const char* name)
  : fName(name != nullptr ? name : ""), fToken(HandlerRegistry::Get().Add(this))
{}

BHandler::~BHandler() { HandlerRegistry::Get().Remove(this); }

void BHandler::MessageReceived(BMessage*)
{
  // A message nobody handles ends here.
}

void BHandler::SetName(const char* name) { fName = name != nullptr ? name : ""; }
