// Key to trigger: from a raw keypad key sent to a virtual X server until the
// window's thread handles its B_KEY_DOWN, where the program triggers the
// pad. The window runs in this process, its thread raised as the program
// raises it, while an ordinary process spins on the one CPU all of the
// window's side runs on (the toolkit's threads included). The keys are sent
// from the other CPUs, where the X server runs too; both of them run at a
// low real-time level where the system allows it, so that what the rest of
// a shared machine does there stays out of the figures. Figures over 300
// presses: the worst, the median, and how many took over a millisecond;
// and the median to the key-down message's making ("when"), by the
// platform's reader or the toolkit's filter.
//
// The platform reads the window's keys off an X connection of its own, on a
// real-time thread. Then 300 more presses take the toolkit's road, which
// the platform falls back on where it cannot read keys itself: its X
// reader, its main thread and its event filter, raised as the platform
// raises them.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <InterfaceTesting.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <Window.h>

#include "Statistics.h"
#include "TempDir.h"
#include "XDisplay.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultPresses = 300;
constexpr int kWarmUpPresses = 5;
constexpr int kKeypad5 = 84;
constexpr const char* kTitle = "Key trigger";
constexpr auto kHandleTimeout = 2s;
constexpr auto kShowTimeout = 60s;

int Fail(const std::string& message)
{
  std::fprintf(stderr, "bench_key_trigger: %s\n", message.c_str());
  return 1;
}

// Notes when each key-down reaches the window's handler.
class TriggerWindow : public BWindow {
public:
  TriggerWindow()
    : BWindow(BRect(0, 0, 145, 205), kTitle, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
  {}

  void MessageReceived(BMessage* message) override
  {
    if (message->what != B_KEY_DOWN)
      return BWindow::MessageReceived(message);
    if (message->HasField("be:key_repeat"))
      return;
    bigtime_t when = 0;
    message->FindInt64("when", &when);
    fWhen.store(when, std::memory_order_relaxed);
    fHandled.store(system_time(), std::memory_order_release);
  }

  bool QuitRequested() override
  {
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
  }

  bigtime_t Handled() const { return fHandled.load(std::memory_order_acquire); }
  // When the last key-down was made, read after Handled().
  bigtime_t When() const { return fWhen.load(std::memory_order_relaxed); }

private:
  std::atomic<bigtime_t> fHandled{0};
  std::atomic<bigtime_t> fWhen{0};
};

// The last CPU this process may run on, and the others.
bool SplitCpus(cpu_set_t* one, cpu_set_t* others)
{
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
    return false;
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed))
      last = cpu;
  CPU_ZERO(one);
  CPU_SET(last, one);
  *others = allowed;
  CPU_CLR(last, others);
  return true;
}

// Threads and processes started from the calling thread inherit it.
void SetRealTime(bool on)
{
  sched_param param = {};
  param.sched_priority = on ? 1 : 0;
  sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &param);
}

// An ordinary process that never sleeps, on the given CPU.
pid_t StartBusyLoop(const cpu_set_t& cpu)
{
  const pid_t pid = fork();
  if (pid == 0) {
    sched_setaffinity(0, sizeof cpu, &cpu);
    for (;;)
      asm volatile("" ::: "memory");
  }
  return pid;
}

// Each press from its sending: to the key-down's making, and to its
// handling on the window's thread.
struct Road {
  std::vector<double> made;
  std::vector<double> handled;
};

struct Figures {
  Road platform;
  Road toolkit;
  int lost = 0;
};

// Presses keypad 5 again and again at random moments and times each press
// to its handling.
Figures Drive(const std::string& name, TriggerWindow* window, int presses)
{
  Figures figures;
  XDisplay display;
  Display* keys = XOpenDisplay(name.c_str());
  int event = 0, error = 0, major = 0, minor = 0;
  if (!display.Open(name) || keys == nullptr ||
      !XTestQueryExtension(keys, &event, &error, &major, &minor)) {
    Fail("cannot drive display " + name + " with XTest");
    figures.lost = presses;
    return figures;
  }
  const auto shown = display.WaitForShownWindow(kTitle, kShowTimeout);
  if (!shown || !display.Focus(*shown)) {
    Fail("the window did not come up or take the focus");
    figures.lost = presses;
    XCloseDisplay(keys);
    return figures;
  }
  std::mt19937 random(11);
  const auto phase = [&](Road* road) {
    std::this_thread::sleep_for(300ms);
    std::uniform_int_distribution<int> pause(15, 45);
    for (int press = 0; press < kWarmUpPresses + presses; ++press) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      XTestFakeKeyEvent(keys, kKeypad5, True, CurrentTime);
      const bigtime_t sent = system_time();
      XFlush(keys);
      const auto deadline = std::chrono::steady_clock::now() + kHandleTimeout;
      while (window->Handled() < sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50us);
      const bigtime_t at = window->Handled();
      const bigtime_t made = window->When();
      XTestFakeKeyEvent(keys, kKeypad5, False, CurrentTime);
      XSync(keys, False);
      if (press < kWarmUpPresses)
        continue;
      if (at < sent)
        ++figures.lost;
      else {
        road->made.push_back(static_cast<double>(made - sent));
        road->handled.push_back(static_cast<double>(at - sent));
      }
    }
  };
  phase(&figures.platform);
  if (InterfaceTesting::ReadKeysOffX(window, false) == B_OK)
    phase(&figures.toolkit);
  XCloseDisplay(keys);
  return figures;
}

}  // namespace

int main(int argc, char** argv)
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultPresses;
  cpu_set_t windowCpu, otherCpus;
  if (!SplitCpus(&windowCpu, &otherCpus))
    return Fail("needs two CPUs");

  // The server, and everything started before the pinning, runs on the
  // other CPUs.
  if (sched_setaffinity(0, sizeof otherCpus, &otherCpus) != 0)
    return Fail("cannot choose CPUs");
  TempDir dir;
  XvfbServer x;
  SetRealTime(true);
  const bool started = x.Start();
  SetRealTime(false);
  if (!started)
    return Fail(x.Error());
  ::setenv("DISPLAY", x.Display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");

  const pid_t busy = StartBusyLoop(windowCpu);
  if (busy < 0)
    return Fail("cannot start the busy loop");
  // Every thread of the window's side starts from this one, on its CPU.
  sched_setaffinity(0, sizeof windowCpu, &windowCpu);
  Figures figures;
  {
    BApplication app("application/x-vnd.Padthump-KeyTriggerBench");
    auto* window = new TriggerWindow();
    window->Show();
    // As the program does.
    set_thread_priority(window->Thread(), B_REAL_TIME_DISPLAY_PRIORITY);
    std::thread driver([&] {
      sched_setaffinity(0, sizeof otherCpus, &otherCpus);
      SetRealTime(true);
      figures = Drive(x.Display(), window, presses);
      InterfaceTesting::CloseWindow(window);
    });
    app.Run();
    driver.join();
  }
  kill(busy, SIGKILL);
  waitpid(busy, nullptr, 0);

  const std::vector<double>& handled = figures.platform.handled;
  if (handled.size() < static_cast<size_t>(presses) / 2)
    return Fail("too few presses reached the window");
  int overMillisecond = 0;
  for (const double microseconds : handled)
    overMillisecond += microseconds > 1000.0 ? 1 : 0;
  std::printf("key-trigger-worst-us-busy: %.0f us\n", Statistics::Maximum(handled));
  std::printf("key-trigger-median-us-busy: %.0f us\n", Statistics::Median(handled));
  std::printf("key-trigger-over-1ms-busy: %d count\n", overMillisecond);
  std::printf("key-trigger-made-median-us-busy: %.0f us\n",
              Statistics::Median(figures.platform.made));
  std::printf("key-trigger-made-worst-us-busy: %.0f us\n",
              Statistics::Maximum(figures.platform.made));
  if (!figures.toolkit.handled.empty()) {
    std::printf("key-trigger-toolkit-worst-us-busy: %.0f us\n",
                Statistics::Maximum(figures.toolkit.handled));
    std::printf("key-trigger-toolkit-median-us-busy: %.0f us\n",
                Statistics::Median(figures.toolkit.handled));
    std::printf("key-trigger-toolkit-made-median-us-busy: %.0f us\n",
                Statistics::Median(figures.toolkit.made));
  }
  if (figures.lost > 0)
    std::fprintf(stderr, "bench_key_trigger: %d of %d presses never reached the window\n",
                 figures.lost, presses);
  return 0;
}
