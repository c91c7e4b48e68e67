#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Application.h>

class PadthumpMidiIn;

// The application: registers the program's signature, opens its one window
// and the MIDI input that plays it.
class PadthumpApp : public BApplication {
public:
  // The window loads each of setFiles in turn once it is up, after the
  // default drumset, as the "Load" item would.
  explicit PadthumpApp(const std::vector<std::string>& setFiles = {});
  ~PadthumpApp() override;

private:
  std::unique_ptr<PadthumpMidiIn> fMidiIn;
};
