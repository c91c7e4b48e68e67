/*
 * Keeps a tree of views and mirrors it in a tree of toolkit widgets. The view's fields are changed
 * on the calling thread, and the widget is touched only in closures handed to the main thread:
 * Call where the result is needed before going on, Post where it is not. Adding a child links it,
 * reparents its widget and passes the window down its subtree. A size change runs down the same
 * tree, each child working out its new frame from its resizing mode.
 */
#include "View.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include <GuiThread.h>

#include "ViewImpl.h"
#include "WidgetFactory.h"
#include "Window.h"

namespace {

// How far an edge moves when its parent's size changes by delta, by the
// nibble of the resizing mode that rules it.
float EdgeShift(uint32 rule, float delta)
{
  // If the parent grows by 10, an edge that follows its right or bottom moves by 10, a centred one
  // by 5, and one with another rule stays put.
  switch (rule) {
    case 3:  // follows the parent's bottom
    case 4:  // follows the parent's right
      return delta;
    case 5:  // stays centred
      return delta / 2;
    default:
      return 0;
  }
}

// For the other kinds SetViewColor() only records the colour, and the widget keeps the toolkit's
// own background.
bool FillsBackground(int32 kind) { return kind == kPlainWidget || kind == kWindowWidget; }

}  // namespace

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
  : BView(frame, name, resizingMode, flags, kPlainWidget)
{}

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, int32 widgetKind)
  : BHandler(name),
    fImpl(std::make_unique<Impl>()),
    fFrame(frame),
    fResizingMode(resizingMode),
    fFlags(flags)
{
  fImpl->kind = widgetKind;
  // Make() reads the view's name and flags, so both must be set by now. Call rather than Post,
  // because ApplyGeometry() needs the widget pointer right after.
  GuiThread::Call([this, widgetKind] { fImpl->widget = WidgetFactory::Make(widgetKind, this); });
  ApplyGeometry();
}

BView::~BView()
{
  if (fParent != nullptr) {
    auto& siblings = fParent->fChildren;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // Children go first, so that no view keeps a widget its parent's widget
  // has already taken down with it.
  std::vector<BView*> children;
  // A child's destructor erases itself from its parent's list. Swapping the list out and clearing
  // fParent keeps it from changing the vector this loop walks.
  children.swap(fChildren);
  for (BView* child : children) {
    child->fParent = nullptr;
    delete child;
  }
  QWidget* widget = fImpl->widget;
  GuiThread::Call([widget] { delete widget; });
}

void BView::MessageReceived(BMessage* message)
{
  // As every handler's base handling does, the message goes on to the next
  // handler: the parent view, or the window for a view directly in it.
  if (fParent != nullptr && !fParent->fIsTopView)
    fParent->MessageReceived(message);
  else if (fWindow != nullptr)
    fWindow->MessageReceived(message);
}

void BView::AddChild(BView* child, BView* before)
{
  if (child == nullptr || child == this || child->fParent != nullptr || child->fIsTopView)
    return;
  // The search ends at end() when `before` is null or not a child of this view, and the new child
  // is then appended.
  auto position = std::find(fChildren.begin(), fChildren.end(), before);
  fChildren.insert(position, child);
  child->fParent = this;
  QWidget* parentWidget = fImpl->widget;
  QWidget* childWidget = child->fImpl->widget;
  QWidget* beforeWidget =
      before != nullptr && position != fChildren.end() ? before->fImpl->widget : nullptr;
  const bool hidden = child->fImpl->hidden;
  GuiThread::Call([=] {
    // Reparenting puts the widget at the end of the focus chain, which is
    // the order of keyboard navigation.
    childWidget->setParent(parentWidget);
    if (beforeWidget != nullptr) {
      childWidget->stackUnder(beforeWidget);
      QWidget::setTabOrder(childWidget, beforeWidget);
    }
    // Qt hides a widget when its parent changes, so visibility has to be set again from the view's
    // own flag.
    childWidget->setVisible(!hidden);
  });
  child->ApplyGeometry();
  // In a tree that has no window yet, AttachedToWindow() waits until the topmost view is added to
  // one; SetWindow() then reaches the whole subtree.
  if (fWindow != nullptr)
    child->SetWindow(fWindow);
}

bool BView::RemoveChild(BView* child)
{
  if (child == nullptr || child->fParent != this)
    return false;
  fChildren.erase(std::remove(fChildren.begin(), fChildren.end(), child), fChildren.end());
  child->fParent = nullptr;
  child->SetWindow(nullptr);
  QWidget* childWidget = child->fImpl->widget;
  GuiThread::Call([childWidget] {
    // A widget without a parent is a window of its own, so it must not stay visible. The view's
    // hidden flag is left alone, and adding the child again shows it unless Hide() was called.
    childWidget->hide();
    childWidget->setParent(nullptr);
  });
  return true;
}

int32 BView::CountChildren() const { return static_cast<int32>(fChildren.size()); }

BView* BView::ChildAt(int32 index) const
{
  if (index < 0 || index >= CountChildren())
    return nullptr;
  return fChildren[index];
}

BView* BView::FindView(const char* name) const
{
  if (name == nullptr)
    return nullptr;
  // The search goes depth first: a child's whole subtree is searched before its next sibling, and
  // the first match wins. The view itself is not compared.
  for (BView* child : fChildren) {
    if (std::strcmp(child->Name(), name) == 0)
      return child;
    if (BView* found = child->FindView(name))
      return found;
  }
  return nullptr;
}

void BView::SetViewColor(rgb_color color)
{
  fViewColor = color;
  if (!FillsBackground(fImpl->kind))
    return;
  QWidget* widget = fImpl->widget;
  GuiThread::Post([widget, color] {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(color.red, color.green, color.blue));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
  });
}

void BView::MoveBy(float dx, float dy)
{
  fFrame.OffsetBy(dx, dy);
  ApplyGeometry();
}

void BView::ResizeTo(float width, float height)
{
  ResizeBy(width - fFrame.Width(), height - fFrame.Height());
}

void BView::ResizeBy(float dw, float dh)
{
  // Stopping on no change also ends the round trip of a window resize, whose event comes back with
  // a size the views may already have.
  if (dw == 0 && dh == 0)
    return;
  fFrame.right += dw;
  fFrame.bottom += dh;
  ApplyGeometry();
  for (BView* child : fChildren)
    child->FollowParent(dw, dh);
}

void BView::FollowParent(float dw, float dh)
{
  // The mode holds four nibbles, from high to low: top, left, bottom, right. With 4 in the lowest
  // and no shift for the left edge, a frame from 0 to 99 becomes 0 to 149 when the parent widens
  // by 50, and its children are told of a growth of 50.
  const uint32 mode = fResizingMode;
  BRect frame = fFrame;
  frame.top += EdgeShift((mode >> 12) & 0xf, dh);
  frame.left += EdgeShift((mode >> 8) & 0xf, dw);
  frame.bottom += EdgeShift((mode >> 4) & 0xf, dh);
  frame.right += EdgeShift(mode & 0xf, dw);
  const float grownWidth = frame.Width() - fFrame.Width();
  const float grownHeight = frame.Height() - fFrame.Height();
  if (frame == fFrame)
    return;
  fFrame = frame;
  ApplyGeometry();
  // Children's frames are in this view's coordinates, so a view that only moved has nothing to
  // tell them.
  if (grownWidth != 0 || grownHeight != 0) {
    for (BView* child : fChildren)
      child->FollowParent(grownWidth, grownHeight);
  }
}

BRect BView::Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }

void BView::Show()
{
  fImpl->hidden = false;
  // Showing a parentless widget would open it as a separate window. The flag is enough here, as
  // AddChild() applies it later.
  if (fParent == nullptr)
    return;
  QWidget* widget = fImpl->widget;
  GuiThread::Post([widget] { widget->show(); });
}

void BView::Hide()
{
  fImpl->hidden = true;
  QWidget* widget = fImpl->widget;
  GuiThread::Post([widget] { widget->hide(); });
}

bool BView::IsHidden() const { return fImpl->hidden; }

void BView::AttachedToWindow() {}

void BView::SetWindow(BWindow* window)
{
  // The window and looper are set before the hook runs, so an override can use Window(). A view is
  // attached before its children are.
  fWindow = window;
  SetLooper(window);
  if (window != nullptr)
    AttachedToWindow();
  for (BView* child : fChildren)
    child->SetWindow(window);
}

void BView::ApplyGeometry()
{
  // A window's own content sits where the window puts it; its frame only
  // gives its size.
  if (fIsTopView)
    return;
  QWidget* widget = fImpl->widget;
  const BRect frame = fFrame;
  // The closure takes a copy of the frame, so the main thread does not read fFrame while the
  // view's thread may be changing it.
  GuiThread::Post([widget, frame] {
    widget->setGeometry(static_cast<int>(frame.left), static_cast<int>(frame.top),
                        PixelSize(frame.Width()), PixelSize(frame.Height()));
  });
}
