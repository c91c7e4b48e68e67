#pragma once

#include <algorithm>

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

// Pixels a length of the view's coordinates spans: a rect of width 0 still
// covers one.
inline int PixelSize(float length) { return std::max(0, static_cast<int>(length) + 1); }

// The view a widget stands for, or null; main thread only.
BView* ViewForWidget(const QWidget* widget);
