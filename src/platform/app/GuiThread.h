#pragma once

#include <functional>

// Carries toolkit work to the toolkit's own (main) thread. Call() runs the
// work there and waits for it, or runs it at once when called on that thread;
// Post() queues it and returns. Both need the application object.
class GuiThread {
public:
  static bool IsCurrent();
  static void Call(const std::function<void()>& work);
  static void Post(std::function<void()> work);
  // Runs the toolkit's events on the main thread until done() holds, at most
  // timeoutMs milliseconds (negative: no limit). Gives whether done() held.
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = -1);
};
