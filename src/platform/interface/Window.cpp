/*
 * Joins a looper, a top-level widget and a hidden top view that stands for the window's content.
 * Child management and bounds are passed to that top view, while title, type, flags and screen
 * position are kept in WindowImpl. Sizes travel both ways: ResizeBy() changes the views and then
 * the widget, and a resize of the widget returns as a kWindowResized message that
 * DispatchMessage() applies to the views on the window's thread. Show() starts that thread if it
 * is not running yet.
 */
#include "Window.h"

#include <QWidget>
#include <QWindow>

#include <mutex>

#include <AppDefs.h>
#include <GuiThread.h>
#include <Message.h>

#include "AlertRegistry.h"
#include "RaiseWindow.h"
#include "ViewImpl.h"
#include "WindowImpl.h"
#include "WindowMessages.h"
#include "WindowObserver.h"
#include "WindowWidget.h"

namespace {

Qt::WindowFlags ToolkitFlags(window_type type, uint32 flags)
{
  // CustomizeWindowHint turns off Qt's default title bar hints, so that only the buttons added
  // below are asked for.
  Qt::WindowFlags toolkit = Qt::Window | Qt::CustomizeWindowHint;
  if (type == B_BORDERED_WINDOW || type == B_UNTYPED_WINDOW)
    return toolkit | Qt::FramelessWindowHint;
  toolkit |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if ((flags & B_NOT_CLOSABLE) == 0)
    toolkit |= Qt::WindowCloseButtonHint;
  if ((flags & B_NOT_MINIMIZABLE) == 0)
    toolkit |= Qt::WindowMinimizeButtonHint;
  // Either flag alone is enough to drop the maximize button, since a window of fixed size cannot
  // be maximized.
  if ((flags & (B_NOT_ZOOMABLE | B_NOT_RESIZABLE)) == 0)
    toolkit |= Qt::WindowMaximizeButtonHint;
  return toolkit;
}

}  // namespace


BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32)
  : BLooper(title), fWindowImpl(std::make_unique<WindowImpl>())
{
  WindowImpl& impl = *fWindowImpl;
  impl.title = title != nullptr ? title : "";
  impl.type = type;
  impl.flags = flags;
  impl.frame = frame;
  impl.top.reset(new BView(BRect(0, 0, frame.Width(), frame.Height()), impl.title.c_str(),
                           B_FOLLOW_ALL, 0, kWindowWidget));
  // The mark makes Parent() return null for views directly in the window, keeps this view from
  // being added to another, and ends the upward passing of messages at the window. The window is
  // set by hand, so AttachedToWindow() is not called for the top view.
  impl.top->fIsTopView = true;
  impl.top->fWindow = this;
  impl.top->SetLooper(this);
  auto* widget = static_cast<WindowWidget*>(impl.Widget());
  GuiThread::Call([&impl, widget, this] {
    widget->SetOwner(this);
    widget->setWindowFlags(ToolkitFlags(impl.type, impl.flags));
    widget->setWindowTitle(QString::fromUtf8(impl.title.c_str()));
    widget->move(static_cast<int>(impl.frame.left), static_cast<int>(impl.frame.top));
    const QSize size(PixelSize(impl.frame.Width()), PixelSize(impl.frame.Height()));
    if ((impl.flags & B_NOT_RESIZABLE) != 0)
      widget->setFixedSize(size);
    else
      widget->resize(size);
    // These flags pin one direction only: with B_NOT_H_RESIZABLE alone the width is fixed at its
    // first value and the height can still change.
    if ((impl.flags & B_NOT_H_RESIZABLE) != 0)
      widget->setFixedWidth(size.width());
    if ((impl.flags & B_NOT_V_RESIZABLE) != 0)
      widget->setFixedHeight(size.height());
  });
}

BWindow::~BWindow()
{
  // The observer is told while the window still has its views and its widget.
  if (WindowObserver* observer = WindowObserver::Get())
    observer->Gone(this);
  auto* widget = static_cast<WindowWidget*>(fWindowImpl->Widget());
  GuiThread::Call([widget] {
    widget->SetOwner(nullptr);
    widget->hide();
  });
  // Deletes the child views and then the widget. It is done here, while the window's other members
  // still exist, because a view's destructor can still reach them through Window().
  fWindowImpl->top.reset();
}

void BWindow::Show()
{
  fWindowImpl->hidden = false;
  auto* widget = static_cast<WindowWidget*>(fWindowImpl->Widget());
  GuiThread::Call([widget] {
    widget->show();
    // CatchKeys() does nothing without a native window handle, which showing the widget creates,
    // so it must come after show().
    widget->CatchKeys();
    RaiseWindow(widget);
  });
  if (!IsRunning())
    Run();
}

void BWindow::Hide()
{
  fWindowImpl->hidden = true;
  auto* widget = static_cast<WindowWidget*>(fWindowImpl->Widget());
  GuiThread::Post([widget] { widget->hide(); });
}

bool BWindow::IsHidden() const { return fWindowImpl->hidden; }

void BWindow::AddChild(BView* child, BView* before) { fWindowImpl->top->AddChild(child, before); }

bool BWindow::RemoveChild(BView* child) { return fWindowImpl->top->RemoveChild(child); }

int32 BWindow::CountChildren() const { return fWindowImpl->top->CountChildren(); }

BView* BWindow::ChildAt(int32 index) const { return fWindowImpl->top->ChildAt(index); }

BView* BWindow::FindView(const char* name) const { return fWindowImpl->top->FindView(name); }

BView* BWindow::CurrentFocus() const
{
  BView* focus = nullptr;
  auto* widget = static_cast<WindowWidget*>(fWindowImpl->Widget());
  // The lookup reads a property of the widget and so belongs on the main thread; waiting for it is
  // what makes the captured local valid. Without a focused widget the result is null.
  GuiThread::Call([widget, &focus] { focus = ViewForWidget(widget->focusWidget()); });
  return focus;
}

BRect BWindow::Bounds() const { return fWindowImpl->top->Bounds(); }

BRect BWindow::Frame() const
{
  // The size comes from the top view, because a resize by the user changes that view and not the
  // stored frame. A stored corner of (100, 100) and bounds 499 wide and 299 high give (100, 100,
  // 599, 399).
  const BRect bounds = Bounds();
  const BRect& frame = fWindowImpl->frame;
  return BRect(frame.left, frame.top, frame.left + bounds.Width(), frame.top + bounds.Height());
}

void BWindow::ResizeTo(float width, float height)
{
  const BRect bounds = Bounds();
  ResizeBy(width - bounds.Width(), height - bounds.Height());
}

void BWindow::ResizeBy(float dw, float dh)
{
  // The top view goes first, as Bounds() is read from it for both the stored frame and the
  // widget's new size.
  fWindowImpl->top->ResizeBy(dw, dh);
  const BRect bounds = Bounds();
  fWindowImpl->frame.right = fWindowImpl->frame.left + bounds.Width();
  fWindowImpl->frame.bottom = fWindowImpl->frame.top + bounds.Height();
  const QSize size(PixelSize(bounds.Width()), PixelSize(bounds.Height()));
  const bool fixed = (fWindowImpl->flags & B_NOT_RESIZABLE) != 0;
  auto* widget = static_cast<WindowWidget*>(fWindowImpl->Widget());
  GuiThread::Post([widget, size, fixed] {
    if (fixed)
      widget->setFixedSize(size);
    else
      widget->resize(size);
  });
}

const char* BWindow::Title() const { return fWindowImpl->title.c_str(); }

window_type BWindow::Type() const { return fWindowImpl->type; }

uint32 BWindow::Flags() const { return fWindowImpl->flags; }

void BWindow::MessageReceived(BMessage* message)
{
  // Nothing here acts on a message yet.
  if (WindowObserver* observer = WindowObserver::Get())
    observer->PassedOn(this, *message);
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
  // A key pressed while an alert held this window's thread was meant for a
  // moment long gone: played once the alert closes, every such key would
  // sound at once, as one late burst.
  bigtime_t when = 0;
  // A key message without a "when" field is not dropped, since its age is unknown.
  if (message->what == B_KEY_DOWN && message->FindInt64("when", &when) == B_OK &&
      when < AlertRegistry::LastReturnOnThisThread())
    return;
  if (message->what == kWindowResized && handler == this) {
    int32 width = 0;
    int32 height = 0;
    // The event counts pixels and frames are inclusive: 300 pixels become a width of 299. Only the
    // top view is resized, because BWindow::ResizeTo() would send the size back to the widget it
    // came from.
    if (message->FindInt32("width", &width) == B_OK &&
        message->FindInt32("height", &height) == B_OK)
      fWindowImpl->top->ResizeTo(static_cast<float>(width - 1), static_cast<float>(height - 1));
    return;
  }
  BLooper::DispatchMessage(message, handler);
}

bool BWindow::QuitRequested() { return true; }

void BWindow::Quit()
{
  // Hiding has to come first: quitting can end in the window deleting itself, after which its
  // members must not be touched.
  Hide();
  BLooper::Quit();
}
