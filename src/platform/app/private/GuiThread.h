#pragma once

#include <functional>

// Carries toolkit work to the toolkit's own (main) thread. Call() runs the
// work there and waits for it; Post() queues it and returns. Both run the
// work at once when called on that thread, so work posted from one thread
// always runs in the order it was asked for. Later() always queues. Without
// the application object they run the work on the calling thread.
class GuiThread {
public:
  // The application starts and stops the carrier on the main thread.
  static void Start();
  static void Stop();
  // Counts the applications started so far in this process.
  static int Generation();

  static bool IsCurrent();
  static void Call(const std::function<void()>& work);
  static void Post(std::function<void()> work);
  static void Later(std::function<void()> work);
  // Work the main thread runs, again and again, while the application ends
  // its loopers: the interface kit dismisses alerts a looper may wait in.
  static void AddEndingHook(std::function<void()> hook);
  static void RunEndingHooks();

  // Runs the toolkit's events on the main thread until done() holds, at most
  // timeoutMs milliseconds (negative: no limit). Gives whether done() held.
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = -1);
};
