#pragma once

#include <memory>

#include <Looper.h>

#include "InterfaceDefs.h"
#include "Rect.h"

class BView;

// A window on screen, and a looper with a thread of its own that Show()
// starts. Construct and fill it on any thread; once shown, use it on its own
// thread. Closing it calls QuitRequested() on that thread; `true` quits it,
// and the window then deletes itself.
class BWindow : public BLooper {
public:
  BWindow(BRect frame, const char* title, window_type type, uint32 flags,
          uint32 workspace = B_CURRENT_WORKSPACE);
  ~BWindow() override;

  virtual void Show();
  virtual void Hide();
  bool IsHidden() const;

  void AddChild(BView* child, BView* before = nullptr);
  bool RemoveChild(BView* child);
  int32 CountChildren() const;
  BView* ChildAt(int32 index) const;
  BView* FindView(const char* name) const;
  BView* CurrentFocus() const;

  // The content area, in the window's own coordinates.
  BRect Bounds() const;
  // The content area, in screen coordinates.
  BRect Frame() const;
  void ResizeTo(float width, float height);
  void ResizeBy(float dw, float dh);
  const char* Title() const;
  window_type Type() const;
  uint32 Flags() const;

  // The platform's handling of messages a subclass does not handle itself.
  void MessageReceived(BMessage* message) override;
  void DispatchMessage(BMessage* message, BHandler* handler) override;
  bool QuitRequested() override;
  void Quit() override;

  struct WindowImpl;

private:
  friend class KitAccess;

  std::unique_ptr<WindowImpl> fWindowImpl;
};
