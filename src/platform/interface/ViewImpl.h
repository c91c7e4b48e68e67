#pragma once

#include "View.h"

class QWidget;

// The kinds of toolkit widget that stand for views.
enum WidgetKind : int32 {
  kPlainWidget,
  kWindowWidget,
  kButtonWidget,
  kMenuWidget,
  kMenuBarWidget,
};

struct BView::Impl {
  // Owned by the view; lives on the main thread.
  QWidget* widget = nullptr;
  int32 kind = kPlainWidget;
  bool hidden = false;
};

// The view a widget stands for, or null; main thread only.
BView* ViewForWidget(const QWidget* widget);
