#pragma once

#include <Button.h>

// A pad's button. Files dropped on it go on to the window with the pad's
// index as "pad", so the window can tell a pad's sound from a drumset.
class PadthumpPadButton : public BButton {
public:
  PadthumpPadButton(int32 pad, BRect frame, const char* name, const char* label, BMessage* message,
                    uint32 resizingMode, uint32 flags);

  void MessageReceived(BMessage* message) override;

private:
  int32 fPad;
};
