#pragma once

#include <memory>

#include <EntryRef.h>
#include <SupportDefs.h>

class BMessage;
class BMessenger;

enum file_panel_mode {
  B_OPEN_PANEL,
  B_SAVE_PANEL,
};

enum {
  B_FILE_NODE = 1,
  B_SYMLINK_NODE = 2,
  B_DIRECTORY_NODE = 4,
};

// Filters what a panel lists. Panels here list everything.
class BRefFilter;

// The file panel: a window in which the user picks files to open or a place
// to save. It is not modal. When the user confirms, it hides (when asked to)
// and sends its message to its target: an open panel with every chosen entry
// under "refs", a save panel with "directory" (a ref) and "name" (a string).
// Cancelling sends nothing. Safe to use from any thread.
class BFilePanel {
public:
  // Copies the target; without one the application is the target. Takes the
  // message, which may be null for the default (B_REFS_RECEIVED or
  // B_SAVE_REQUESTED).
  BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = nullptr,
             const entry_ref* directory = nullptr, uint32 nodeFlavors = 0,
             bool allowMultipleSelection = true, BMessage* message = nullptr,
             BRefFilter* filter = nullptr, bool modal = false, bool hideWhenDone = true);
  BFilePanel(const BFilePanel&) = delete;
  BFilePanel& operator=(const BFilePanel&) = delete;
  virtual ~BFilePanel();

  void Show();
  void Hide();
  bool IsShowing() const;

  // Copies the message.
  void SetMessage(BMessage* message);
  void SetPanelDirectory(const char* path);
  void SetPanelDirectory(const entry_ref* directory);
  void GetPanelDirectory(entry_ref* directory) const;
  file_panel_mode PanelMode() const;

  struct Impl;

private:
  std::shared_ptr<Impl> fImpl;
};
