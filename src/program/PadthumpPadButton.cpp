#include "PadthumpPadButton.h"

#include <AppDefs.h>
#include <Entry.h>
#include <Message.h>
#include <Path.h>

#include "PadthumpKit.h"

namespace {

// A drumset or a kit dropped on a pad is still a drumset; anything else is
// meant for the pad, and the window says so if it is no sound.
bool IsMeantForPad(const BMessage* message)
{
  entry_ref ref;
  if (message->FindRef("refs", &ref) != B_OK)
    return true;
  BEntry entry(&ref, false);
  BPath path;
  return entry.GetPath(&path) != B_OK || path.Path() == nullptr || !OpensAsDrumset(path.Path());
}

}  // namespace

PadthumpPadButton::PadthumpPadButton(int32 pad, BRect frame, const char* name, const char* label,
                                     BMessage* message, uint32 resizingMode, uint32 flags)
  : BButton(frame, name, label, message, resizingMode, flags), fPad(pad)
{}

void PadthumpPadButton::MessageReceived(BMessage* message)
{
  if (message->what == B_SIMPLE_DATA && !message->HasField("pad") && IsMeantForPad(message))
    message->AddInt32("pad", fPad);
  BButton::MessageReceived(message);
}
