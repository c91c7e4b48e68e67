#include "PadthumpView.h"

#include <AppDefs.h>
#include <Button.h>
#include <Message.h>

#include "Commands.h"
#include "PadthumpPadButton.h"

namespace {

const rgb_color BKG_GREY = {216, 216, 216, 0};

struct PadButtonPlace {
  const char* name;
  const char* label;
  BRect frame;
};

// In pad order, which is also the order of keyboard navigation.
const PadButtonPlace kPadButtons[kPadCount] = {
    {"b0", "0", BRect(10, 145, 135, 175)}, {"b1", "1", BRect(10, 100, 45, 135)},
    {"b2", "2", BRect(55, 100, 90, 135)},  {"b3", "3", BRect(100, 100, 135, 135)},
    {"b4", "4", BRect(10, 55, 45, 90)},    {"b5", "5", BRect(55, 55, 90, 90)},
    {"b6", "6", BRect(100, 55, 135, 90)},  {"b7", "7", BRect(10, 10, 45, 45)},
    {"b8", "8", BRect(55, 10, 90, 45)},    {"b9", "9", BRect(100, 10, 135, 45)},
};

}  // namespace

PadthumpView::PadthumpView(uint32 resizingMode)
  : BView(BRect(0, 0, 0, 0), "PadthumpView", resizingMode, B_WILL_DRAW)
{
  SetViewColor(BKG_GREY);
  for (int32 pad = 0; pad < kPadCount; ++pad) {
    const PadButtonPlace& place = kPadButtons[pad];
    padButtons[pad] = new PadthumpPadButton(
        pad, place.frame, place.name, place.label, new BMessage(PadButtonCommand(pad)),
        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
  }
  for (BButton* button : padButtons)
    AddChild(button, nullptr);
}

PadthumpView::~PadthumpView() = default;

void PadthumpView::MessageReceived(BMessage* message)
{
  // Nothing else is meant for the view itself: the buttons talk to the
  // window, and files dropped on the view or a button go on to it.
  if (message->what == B_SIMPLE_DATA)
    BView::MessageReceived(message);
}
