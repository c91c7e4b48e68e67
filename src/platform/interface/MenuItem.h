#pragma once

#include <memory>
#include <string>

#include <SupportDefs.h>

class BMenu;
class BMessage;

// An entry of a menu: a label with a message, or a submenu. It owns either.
// Choosing it posts a copy of its message to the window of its menu bar.
class BMenuItem {
public:
  BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
  BMenuItem(BMenu* submenu);
  BMenuItem(const BMenuItem&) = delete;
  BMenuItem& operator=(const BMenuItem&) = delete;
  virtual ~BMenuItem();

  const char* Label() const;
  BMessage* Message() const { return fMessage.get(); }
  uint32 Command() const;
  char Shortcut(uint32* modifiers = nullptr) const;
  BMenu* Submenu() const { return fSubmenu; }
  // The menu the item is in, or null.
  BMenu* Menu() const { return fMenu; }

  struct Impl;
  Impl& ItemImpl() const { return *fImpl; }

private:
  friend class BMenu;

  std::unique_ptr<Impl> fImpl;
  std::string fLabel;
  std::unique_ptr<BMessage> fMessage;
  char fShortcut = 0;
  uint32 fModifiers = 0;
  BMenu* fSubmenu = nullptr;  // owned
  BMenu* fMenu = nullptr;
};
