/*
 * Ties each menu item to a QAction and turns its triggering into a message for a window. A plain
 * item creates and owns its action, while a submenu's item borrows the one its QMenu already has.
 * When the action fires, the handler walks up the chain of menus to find the window and posts the
 * item's message there.
 */
#include "MenuItem.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <cctype>

#include <AppDefs.h>
#include <GuiThread.h>
#include <Message.h>

#include "Menu.h"
#include "MenuItemImpl.h"
#include "ViewImpl.h"
#include "Window.h"
#include "KitAccess.h"

namespace {

QKeySequence ShortcutSequence(char shortcut, uint32 modifiers)
{
  // Ctrl is part of each shortcut and case does not matter: 'q' with B_SHIFT_KEY gives
  // Ctrl+Shift+Q. The cast is needed because toupper is undefined for negative char values.
  int key = Qt::CTRL | std::toupper(static_cast<unsigned char>(shortcut));
  if ((modifiers & B_SHIFT_KEY) != 0)
    key |= Qt::SHIFT;
  if ((modifiers & B_OPTION_KEY) != 0)
    key |= Qt::ALT;
  return QKeySequence(key);
}

}  // namespace

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
  : fImpl(std::make_unique<Impl>()),
    fLabel(label != nullptr ? label : ""),
    fMessage(message),
    fShortcut(shortcut),
    fModifiers(modifiers)
{
  const QString text = QString::fromUtf8(fLabel.c_str());
  GuiThread::Call([this, text] {
    auto* action = new QAction(text);
    if (fShortcut != 0)
      action->setShortcut(ShortcutSequence(fShortcut, fModifiers));
    // The item's message and its place in the menus are settled before the
    // window shows, so reading them on the main thread is safe.
    QObject::connect(action, &QAction::triggered, action, [this] {
      // AddItem does not make a submenu a child view, so the submenu gets no window from it. The
      // window is therefore asked of the outermost menu, the one without a superitem.
      const BMenu* menu = fMenu;
      while (menu != nullptr && menu->Superitem() != nullptr)
        menu = menu->Superitem()->Menu();
      BWindow* window = menu != nullptr ? menu->Window() : nullptr;
      if (window != nullptr && fMessage != nullptr)
        window->PostMessage(fMessage.get());
    });
    fImpl->action = action;
    fImpl->ownsAction = true;
  });
}

BMenuItem::BMenuItem(BMenu* submenu) : fImpl(std::make_unique<Impl>()), fSubmenu(submenu)
{
  if (submenu == nullptr)
    return;
  fLabel = submenu->Name();
  submenu->fSuperitem = this;
  auto* menu = static_cast<QMenu*>(KitAccess::ViewOf(*submenu).widget);
  GuiThread::Call([this, menu] { fImpl->action = menu->menuAction(); });
}

BMenuItem::~BMenuItem()
{
  // A submenu takes its action with it.
  delete fSubmenu;
  if (fImpl->ownsAction) {
    QAction* action = fImpl->action;
    // Waiting for the delete matters: the triggered handler reads this item, so the action must be
    // gone before the item's members are.
    GuiThread::Call([action] { delete action; });
  }
}

const char* BMenuItem::Label() const { return fLabel.c_str(); }

uint32 BMenuItem::Command() const { return fMessage != nullptr ? fMessage->what : 0; }

char BMenuItem::Shortcut(uint32* modifiers) const
{
  if (modifiers != nullptr)
    *modifiers = fModifiers;
  return fShortcut;
}
