#pragma once

#include <memory>
#include <string>

#include "View.h"
#include "ViewImpl.h"
#include "Window.h"

class QWidget;

struct BWindow::WindowImpl {
  // The window's content: it stands for the window as the parent of the
  // views added to it, and its widget is the toolkit window.
  std::unique_ptr<BView> top;
  std::string title;
  window_type type = B_TITLED_WINDOW;
  uint32 flags = 0;
  BRect frame;
  bool hidden = true;

  QWidget* Widget() const { return top->fImpl->widget; }
};
