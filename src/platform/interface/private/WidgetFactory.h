#pragma once

#include <SupportDefs.h>

class BView;
class QWidget;

// Makes the toolkit widget for a view of a kind (WidgetKind); main thread.
class WidgetFactory {
public:
  static QWidget* Make(int32 kind, BView* view);
};
