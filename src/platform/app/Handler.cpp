#include "Handler.h"

#include "Message.h"

BHandler::BHandler(const char* name) : fName(name != nullptr ? name : "") {}

BHandler::~BHandler() = default;

void BHandler::MessageReceived(BMessage*)
{
  // A message nobody handles ends here.
}

void BHandler::SetName(const char* name) { fName = name != nullptr ? name : ""; }
