#pragma once

class BMessage;
class BWindow;

// Told what a window's base handling receives: messages a subclass passed on
// and nothing in the kit acts on.
class WindowObserver {
public:
  virtual ~WindowObserver() = default;
  // On the window's thread.
  virtual void PassedOn(BWindow* window, const BMessage& message) = 0;
  // As the window is deleted, before its memory is freed.
  virtual void Gone(BWindow* window) = 0;

  // One observer at most, set before the first window is made; null for none.
  static void Set(WindowObserver* observer);
  static WindowObserver* Get();
};
