/*
 * Keeps a menu's item list in step with the actions of its toolkit widget. Adding an item stores
 * it in fItems, sets its back pointer and then hands its QAction to the widget on the main thread.
 * A submenu is first wrapped in an item, so both forms of AddItem end in the same path, and
 * Supermenu() climbs back through those pointers.
 */
#include "Menu.h"

#include <QAction>
#include <QWidget>

#include <GuiThread.h>

#include "MenuItem.h"
#include "MenuItemImpl.h"
#include "ViewImpl.h"
#include "KitAccess.h"

BMenu::BMenu(const char* name, menu_layout layout)
  : BMenu(BRect(0, 0, 0, 0), name, B_FOLLOW_NONE, layout, kMenuWidget)
{}

BMenu::BMenu(BRect frame, const char* name, uint32 resizingMode, menu_layout layout,
             int32 widgetKind)
  : BView(frame, name, resizingMode, 0, widgetKind), fLayout(layout)
{
  if (widgetKind == kMenuWidget) {
    QWidget* menu = KitAccess::ViewOf(*this).widget;
    const QString title = QString::fromUtf8(Name());
    GuiThread::Call([menu, title] { menu->setWindowTitle(title); });
  }
}

BMenu::~BMenu()
{
  for (BMenuItem* item : fItems) {
    item->fMenu = nullptr;
    delete item;
  }
}

bool BMenu::AddItem(BMenuItem* item)
{
  // An item can be in one menu at a time, and one built from a null submenu has no action to show.
  // On a false return the caller still owns the item.
  if (item == nullptr || item->fMenu != nullptr || item->fImpl->action == nullptr)
    return false;
  item->fMenu = this;
  fItems.push_back(item);
  QWidget* widget = KitAccess::ViewOf(*this).widget;
  QAction* action = item->fImpl->action;
  const QString label = QString::fromUtf8(item->Label());
  GuiThread::Call([widget, action, label] {
    action->setText(label);
    widget->addAction(action);
  });
  return true;
}

bool BMenu::AddItem(BMenu* submenu)
{
  if (submenu == nullptr || submenu->fSuperitem != nullptr)
    return false;
  return AddItem(new BMenuItem(submenu));
}

int32 BMenu::CountItems() const { return static_cast<int32>(fItems.size()); }

BMenuItem* BMenu::ItemAt(int32 index) const
{
  if (index < 0 || index >= CountItems())
    return nullptr;
  return fItems[index];
}

BMenu* BMenu::Supermenu() const { return fSuperitem != nullptr ? fSuperitem->Menu() : nullptr; }
