/*
 * Gives a menu the widget of a bar and, if asked to, sizes it on joining a window; the height is
 * the widget's size hint at that moment, so items added later do not change it.
 */
#include "MenuBar.h"

#include <QWidget>

#include <GuiThread.h>

#include "ViewImpl.h"
#include "Window.h"
#include "KitAccess.h"

BMenuBar::BMenuBar(BRect frame, const char* name, uint32 resizingMode, menu_layout layout,
                   bool resizeToFit)
  : BMenu(frame, name, resizingMode, layout, kMenuBarWidget), fResizeToFit(resizeToFit)
{}

BMenuBar::~BMenuBar() = default;

void BMenuBar::AttachedToWindow()
{
  if (!fResizeToFit)
    return;
  int height = 0;
  QWidget* bar = KitAccess::ViewOf(*this).widget;
  GuiThread::Call([bar, &height] { height = bar->sizeHint().height(); });
  // With a parent width of 639 and a left edge at 10 the bar gets width 629, which puts its right
  // edge at 639.
  const BRect parentBounds = Parent() != nullptr ? Parent()->Bounds() : Window()->Bounds();
  // Frames are inclusive: a bar `height` pixels high ends on row height - 1.
  ResizeTo(parentBounds.Width() - Frame().left, static_cast<float>(height - 1));
}
