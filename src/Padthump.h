#pragma once

#include <Application.h>

// The application: registers the program's signature and opens its one window.
class PadthumpApp : public BApplication {
public:
  PadthumpApp();
  ~PadthumpApp() override;
};
