#pragma once

#include <functional>
#include <future>
#include <string>
#include <thread>

#include <AppDefs.h>
#include <Application.h>
#include <EntryRef.h>
#include <InterfaceTesting.h>
#include <Message.h>

#include "Commands.h"
#include "PadthumpWindow.h"

// Runs the program's window as the program does, on this thread's toolkit
// loop, and drive on a thread of its own once the window shows; then closes
// the window and ends the loop. The first alertsAtStart alerts, which the
// window's construction raises before it shows, are dismissed. timeout is
// each wait's, in microseconds.
inline void RunWindow(const std::function<void(PadthumpWindow*)>& drive, bigtime_t timeout,
                      int alertsAtStart = 0)
{
  namespace it = InterfaceTesting;
  BApplication app("application/x-vnd.Quillbyte-Padthump");
  std::promise<PadthumpWindow*> shown;
  std::thread driver([&] {
    PadthumpWindow* window = shown.get_future().get();
    drive(window);
    it::CloseWindow(window);
    if (it::WaitUntilGone(window, timeout) != B_OK)
      be_app->PostMessage(B_QUIT_REQUESTED);
  });
  std::thread dismiss([&] {
    it::AlertInfo alert;
    for (int n = 0; n < alertsAtStart && it::WaitForAlert(&alert, timeout) == B_OK; ++n)
      it::PressAlertButton(0, timeout);
  });
  PadthumpWindow* window = new PadthumpWindow(BRect(100, 80, 245, 285));
  dismiss.join();
  window->Show();
  shown.set_value(window);
  app.Run();
  driver.join();
}

// Hands the window path as the open panel's choice does; false when the
// window would not take it.
inline bool PostOpenResult(PadthumpWindow* window, const std::string& path)
{
  BMessage message(OPEN_PANEL_RESULT);
  const entry_ref ref(path.c_str());
  message.AddRef("refs", &ref);
  return window->PostMessage(&message) == B_OK;
}
