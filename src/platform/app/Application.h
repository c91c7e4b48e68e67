#pragma once

#include <memory>

#include "Looper.h"

struct app_info;

// The application object. There is one; be_app points at it while it lives.
// Its messages are handled on the thread that calls Run(), which is also the
// toolkit's own thread: create the application on the main thread, first.
// An icon built into the executable (padthump_application_icon in CMake) is
// every window's icon.
class BApplication : public BLooper {
public:
  BApplication(const char* signature);
  ~BApplication() override;

  // Runs the toolkit's event loop on the calling thread until the
  // application quits. Before returning it ends every looper still running
  // and waits for their threads.
  thread_id Run() override;
  // The base handling of B_QUIT_REQUESTED calls QuitRequested() and then
  // this. Safe from any thread.
  void Quit() override;
  status_t GetAppInfo(app_info* info) const;

protected:
  void WakeUp() override;

private:
  struct AppImpl;
  std::unique_ptr<AppImpl> fAppImpl;
};

extern BApplication* be_app;
