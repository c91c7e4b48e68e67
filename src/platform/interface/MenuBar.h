#pragma once

#include "Menu.h"

// The bar of menus along the top of a window. With resizeToFit it takes the
// window's (or parent's) full width and the height its items need when it is
// added; Bounds() read after AddChild() gives that height.
class BMenuBar : public BMenu {
public:
  BMenuBar(BRect frame, const char* name, uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
           menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
  ~BMenuBar() override;

  void AttachedToWindow() override;

private:
  bool fResizeToFit;
};
