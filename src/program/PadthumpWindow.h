#pragma once

#include <memory>

#include <MediaDefs.h>
#include <String.h>
#include <Window.h>

#include "Pads.h"

class BFilePanel;
class BMenuBar;
class BPath;
class BSound;
class BSoundPlayer;
class PadthumpMidiIn;
class PadthumpView;

// The program's one window. It owns the pad bank: for each pad a sound, a
// player and the sound file's path, and whether the pad plays on its key;
// and the MIDI input, to which it publishes what each pad plays whenever a
// pad changes.
class PadthumpWindow : public BWindow {
public:
  explicit PadthumpWindow(BRect frame);
  ~PadthumpWindow() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  // Replaces the whole pad bank with the drumset file at path; failures are
  // shown as alerts, one per pad that does not load.
  void LoadSet(const char* path);
  void SaveSet(const char* path);
  // A sound that opened without error, or null.
  BSound* LoadSound(const char* path);
  // A new, stopped player at full volume.
  BSoundPlayer* MakePlayer(const media_raw_audio_format& format);
  void TriggerPad(int32 pad);
  void ShowAbout();

private:
  friend class PadthumpWindowTest;

  void SelectPad(int32 pad);
  void SelectDrumset();
  void OpenPanelResult(const BMessage* message);
  void SavePanelResult(const BMessage* message);
  void LoadSetFile(const BMessage* message);
  void DropReceived(const BMessage* message);
  void KeyDown(const BMessage* message);

  // Each replaces a pad's sound or player, or its loaded flag, and has the
  // MIDI input play the new state before the old sound or player goes.
  void SetSound(int32 pad, BSound* sound);
  void SetPlayer(int32 pad, BSoundPlayer* player);
  void SetLoaded(int32 pad, bool loaded);
  void PublishPads();
  void MakeSetPlayers();
  const char* AppDirectoryText() const;

  int32 lastKey = 0;
  bool padLoaded[kPadCount] = {};
  int32 pendingPad = kDrumsetTarget;
  BMenuBar* menuBar = nullptr;  // a child: the window destroys it
  // The window holds one reference to each sound and owns each player.
  BSound* padSounds[kPadCount] = {};
  BSoundPlayer* padPlayers[kPadCount] = {};
  BString padPaths[kPadCount];
  BPath* appDirectory = nullptr;
  BFilePanel* openPanel = nullptr;
  BFilePanel* savePanel = nullptr;
  PadthumpView* padView = nullptr;  // a child: the window destroys it
  std::unique_ptr<PadthumpMidiIn> midiIn;
};
