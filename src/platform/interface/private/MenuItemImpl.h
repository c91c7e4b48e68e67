#pragma once

#include "MenuItem.h"

class QAction;

struct BMenuItem::Impl {
  // The item's own action, or its submenu's, which the submenu owns.
  QAction* action = nullptr;
  bool ownsAction = false;
};
