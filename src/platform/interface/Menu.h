#pragma once

#include <vector>

#include "View.h"

class BMenuItem;

// A menu: a list of items it owns. A submenu added with AddItem(BMenu*)
// becomes an item whose Submenu() is that menu.
class BMenu : public BView {
public:
  BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
  ~BMenu() override;

  bool AddItem(BMenuItem* item);
  bool AddItem(BMenu* submenu);
  int32 CountItems() const;
  BMenuItem* ItemAt(int32 index) const;
  // The item this menu hangs from, or null.
  BMenuItem* Superitem() const { return fSuperitem; }
  BMenu* Supermenu() const;
  const char* Name() const { return BHandler::Name(); }
  menu_layout Layout() const { return fLayout; }

protected:
  BMenu(BRect frame, const char* name, uint32 resizingMode, menu_layout layout, int32 widgetKind);

private:
  friend class BMenuItem;

  menu_layout fLayout;
  std::vector<BMenuItem*> fItems;  // owned
  BMenuItem* fSuperitem = nullptr;
};
