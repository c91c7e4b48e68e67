#pragma once

#include <View.h>

#include "Pads.h"

class BButton;

// The window's content: ten pad buttons laid out like a numeric keypad on a
// grey background. A click sends the pad's command to the window.
class PadthumpView : public BView {
public:
  explicit PadthumpView(uint32 resizingMode);
  ~PadthumpView() override;

  void MessageReceived(BMessage* message) override;

private:
  // Children of the view: the view destroys them.
  BButton* padButtons[kPadCount];
};
