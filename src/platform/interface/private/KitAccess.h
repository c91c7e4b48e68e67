#pragma once

#include "View.h"
#include "Window.h"

// The kit's own way to the implementation behind a view or a window, which
// the public headers keep private: the kit's classes that are not the view
// itself (a menu item and its menu, the window's parts) and its test
// support reach it here.
class KitAccess {
public:
  static BView::Impl& ViewOf(const BView& view) { return *view.fImpl; }
  static BWindow::WindowImpl& WindowOf(const BWindow& window) { return *window.fWindowImpl; }
};
