#pragma once

#include <memory>
#include <string>

#include "View.h"

class BMessage;

// A push button. It owns its message; a click posts one copy of it to the
// button's window.
class BButton : public BView {
public:
  BButton(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
          uint32 flags);
  ~BButton() override;

  const char* Label() const { return fLabel.c_str(); }
  BMessage* Message() const { return fMessage.get(); }
  uint32 Command() const;

private:
  std::string fLabel;
  std::unique_ptr<BMessage> fMessage;
};
