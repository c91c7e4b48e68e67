#pragma once

#include <string>
#include <vector>

#include <SupportDefs.h>

#include "InterfaceDefs.h"

// A box with a text and up to three buttons. Allocate it with new: Go()
// deletes it.
class BAlert {
public:
  BAlert(const char* title, const char* text, const char* button1, const char* button2 = nullptr,
         const char* button3 = nullptr, button_width width = B_WIDTH_AS_USUAL,
         alert_type type = B_INFO_ALERT);
  BAlert(const BAlert&) = delete;
  BAlert& operator=(const BAlert&) = delete;
  virtual ~BAlert();

  // Shows the alert without making it modal, blocks the calling thread until
  // a button is pressed, deletes the alert and gives the button's index from
  // 0. Works on a window's thread and on the main thread, also before the
  // application runs; the rest of the program keeps getting its input.
  int32 Go();

  const char* Title() const { return fTitle.c_str(); }
  const char* Text() const { return fText.c_str(); }
  alert_type Type() const { return fType; }
  int32 CountButtons() const { return static_cast<int32>(fButtons.size()); }

private:
  std::string fTitle;
  std::string fText;
  std::vector<std::string> fButtons;
  button_width fWidth;
  alert_type fType;
};
