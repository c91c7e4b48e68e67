#pragma once

#include <memory>
#include <vector>

#include <Handler.h>

#include "InterfaceDefs.h"
#include "Rect.h"

class BWindow;

// A rectangle of a window. Its frame is in its parent's coordinates, its
// bounds in its own. A child added to a view or a window belongs to it and is
// destroyed with it. Once in a window, a view is meant to be used on that
// window's thread.
class BView : public BHandler {
public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  ~BView() override;

  // The base handling passes the message on to the parent view, or to the
  // window for a view directly in it.
  void MessageReceived(BMessage* message) override;

  // Appends the child, or puts it in front of `before`; fails silently for
  // a child that already has a parent.
  void AddChild(BView* child, BView* before = nullptr);
  // Hands the child back to the caller, who then owns it.
  bool RemoveChild(BView* child);
  int32 CountChildren() const;
  BView* ChildAt(int32 index) const;
  BView* FindView(const char* name) const;
  // Null for a view added to a window directly.
  BView* Parent() const { return fParent != nullptr && !fParent->fIsTopView ? fParent : nullptr; }
  BWindow* Window() const { return fWindow; }

  void SetViewColor(rgb_color color);
  rgb_color ViewColor() const { return fViewColor; }

  void MoveBy(float dx, float dy);
  // Children follow the change as their resizing modes say.
  void ResizeTo(float width, float height);
  void ResizeBy(float dw, float dh);
  BRect Bounds() const;
  BRect Frame() const { return fFrame; }
  uint32 ResizingMode() const { return fResizingMode; }
  uint32 Flags() const { return fFlags; }

  void Show();
  void Hide();
  bool IsHidden() const;

  // Called when the view, or a view above it, joins a window.
  virtual void AttachedToWindow();

  struct Impl;

protected:
  // What kind of toolkit widget stands for the view; the kinds are the
  // platform's own.
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, int32 widgetKind);

private:
  friend class BWindow;
  friend class KitAccess;

  void SetWindow(BWindow* window);
  void ApplyGeometry();
  void FollowParent(float dw, float dh);

  std::unique_ptr<Impl> fImpl;
  BRect fFrame;
  uint32 fResizingMode;
  uint32 fFlags;
  rgb_color fViewColor = {255, 255, 255, 255};
  BView* fParent = nullptr;
  BWindow* fWindow = nullptr;
  bool fIsTopView = false;        // the content of a window, which stands for it
  std::vector<BView*> fChildren;  // owned
};
