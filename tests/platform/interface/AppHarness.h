#pragma once

#include <functional>
#include <thread>

#include <AppDefs.h>
#include <Application.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <SupportDefs.h>
#include <Window.h>

// Generous: the machine is shared, and a wait returns as soon as its
// condition holds.
constexpr bigtime_t kTimeout = 20000000;

// Runs the application on the calling (main) thread while `driver` runs on a
// thread of its own; when the driver returns it asks the application to
// quit, so Run() returns even when an assertion cut the driver short.
inline void RunWithDriver(BApplication& app, const std::function<void()>& driver)
{
  std::thread thread([&] {
    driver();
    be_app->PostMessage(B_QUIT_REQUESTED);
  });
  app.Run();
  thread.join();
}

// A menu bar with one menu, "Drumset", whose one item "Load" sends 'LOME'.
inline BMenuBar* AddDrumsetMenu(BWindow* window)
{
  auto* bar = new BMenuBar(BRect(0, 0, 0, 0), "menubar");
  auto* drumset = new BMenu("Drumset");
  drumset->AddItem(new BMenuItem("Load", new BMessage('LOME')));
  bar->AddItem(drumset);
  window->AddChild(bar);
  return bar;
}
