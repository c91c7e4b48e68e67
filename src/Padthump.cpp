#include "Padthump.h"

#include "PadthumpWindow.h"

namespace {

const char* const kSignature = "application/x-vnd.Quillbyte-Padthump";

}  // namespace

PadthumpApp::PadthumpApp()
  : BApplication(kSignature)
{
  const BRect frame(100, 80, 245, 285);
  // Shown, the window belongs to the platform, which destroys it on close.
  PadthumpWindow* window = new PadthumpWindow(frame);
  window->Show();
}

PadthumpApp::~PadthumpApp() = default;

int main()
{
  PadthumpApp app;
  app.Run();
  return 0;
}
