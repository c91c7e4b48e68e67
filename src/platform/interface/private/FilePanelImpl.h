#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Message.h>
#include <Messenger.h>

#include "FilePanel.h"

class QCompleter;
class QFileDialog;

struct BFilePanel::Impl {
  file_panel_mode mode = B_OPEN_PANEL;
  uint32 nodeFlavors = 0;
  bool allowMultipleSelection = false;
  bool modal = false;
  // Built on first need, since the toolkit's dialog is costly to build and
  // most starts never show a panel. Owned; main thread only.
  QFileDialog* dialog = nullptr;
  // Where the dialog starts once built, and the directory set before it was;
  // main thread only.
  std::string startDirectory;
  std::string pendingDirectory;
  bool hasPendingDirectory = false;
  // Set when the panel is deleted, so that a Show still queued builds nothing.
  bool deleted = false;
  // The name box's completer, the dialog's own, set on the name box only
  // while it has the keyboard focus; main thread only.
  QCompleter* completer = nullptr;
  // The name the save panel last saved under; main thread only.
  std::string savedName;

  // Set on any thread, read on the main thread when the user confirms.
  std::mutex mutex;
  BMessenger target;
  std::unique_ptr<BMessage> message;
  bool hideWhenDone = true;

  // Every panel alive, for the test support.
  static std::mutex registryMutex;
  static std::vector<std::weak_ptr<Impl>> registry;
  static std::vector<std::shared_ptr<Impl>> Panels();
};
