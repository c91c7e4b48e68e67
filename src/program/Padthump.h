#pragma once

#include <string>
#include <vector>

#include <Application.h>

// The application: registers the program's signature and opens its one
// window.
class PadthumpApp : public BApplication {
public:
  // The window loads each of setFiles in turn once it is up, after the
  // default drumset, as the "Load" item would.
  explicit PadthumpApp(const std::vector<std::string>& setFiles = {});
  ~PadthumpApp() override;
};
