#include "PadthumpWindow.h"

#include <cstdio>
#include <string>

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Entry.h>
#include <FilePanel.h>
#include <FileUtil.h>
#include <FindDirectory.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <Messenger.h>
#include <Path.h>
#include <Roster.h>
#include <Sound.h>
#include <SoundPlayer.h>
#include <SoundPrefetch.h>

#include "Commands.h"
#include "Drumset.h"
#include "PadthumpKit.h"
#include "PadthumpMidiIn.h"
#include "PadthumpView.h"

namespace {

const char* const kDefaultSet = "/Drumsets/Roland R-8 Set";

const char* const kAboutText =
    "Padthump 2.0\n"
    "\n"
    "Author: the Padthump developers\n"
    "<padthump@example.org>\n"
    "Play it loud.";

// A drumset file is a few hundred bytes. One this large before its tenth pad
// line is no drumset, and reading on would only exhaust memory.
constexpr size_t kMaxSetContent = 1 << 20;

void ShowError(const std::string& text)
{
  (new BAlert("Error", text.c_str(), "Arg!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT))
      ->Go();
}

}  // namespace

PadthumpWindow::PadthumpWindow(BRect frame)
  : BWindow(frame, "Padthump", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
            B_CURRENT_WORKSPACE)
{
  menuBar = new BMenuBar(BRect(0, 0, 0, 0), "menubar", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
                         B_ITEMS_IN_ROW, true);
  BMenu* setMenu = new BMenu("Drumset", B_ITEMS_IN_COLUMN);
  setMenu->AddItem(new BMenuItem("Load", new BMessage(MENU_LOAD_SET), 0, 0));
  setMenu->AddItem(new BMenuItem("Save", new BMessage(MENU_SAVE_SET), 0, 0));
  menuBar->AddItem(setMenu);
  BMenu* helpMenu = new BMenu("Help", B_ITEMS_IN_COLUMN);
  helpMenu->AddItem(new BMenuItem("About", new BMessage(MENU_ABOUT), 0, 0));
  menuBar->AddItem(helpMenu);
  AddChild(menuBar, nullptr);

  padView = new PadthumpView(B_FOLLOW_NONE);
  const float barHeight = menuBar->Bounds().Height();
  padView->MoveBy(0, barHeight + 1);
  const BRect bounds = Bounds();
  padView->ResizeTo(bounds.Width(), bounds.Height() - barHeight - 1);
  AddChild(padView, nullptr);

  app_info info;
  be_app->GetAppInfo(&info);
  appDirectory = new BPath();
  BEntry entry(&info.ref, false);
  entry.GetParent(&entry);
  entry.GetPath(appDirectory);

  BMessenger messenger(this, nullptr, nullptr);
  openPanel =
      new BFilePanel(B_OPEN_PANEL, &messenger, nullptr, 0, true, nullptr, nullptr, false, true);
  BMessage openMessage(OPEN_PANEL_RESULT);
  openPanel->SetMessage(&openMessage);
  openPanel->SetPanelDirectory(AppDirectoryText());
  savePanel =
      new BFilePanel(B_SAVE_PANEL, &messenger, nullptr, 0, true, nullptr, nullptr, false, true);
  BMessage saveMessage(SAVE_PANEL_RESULT);
  savePanel->SetMessage(&saveMessage);
  // Installed, the program's directory is the system's: a user could save
  // there under no name at all.
  BPath home;
  const bool saveHome =
      !storage::MayCreateIn(AppDirectoryText()) && find_directory(B_USER_DIRECTORY, &home) == B_OK;
  savePanel->SetPanelDirectory(saveHome ? home.Path() : AppDirectoryText());

  // Registered before the first pad loads, so that the port is there as
  // soon as the output is; until then every pad is silent to it.
  midiIn = std::make_unique<PadthumpMidiIn>();
  midiIn->Register();

  BString setPath(AppDirectoryText());
  setPath += kDefaultSet;
  LoadSet(setPath.String());
}

PadthumpWindow::~PadthumpWindow()
{
  // No note plays a pad once its player and sound go.
  midiIn.reset();
  for (int32 pad = 0; pad < kPadCount; ++pad) {
    SetPlayer(pad, nullptr);
    SetSound(pad, nullptr);
  }
  delete openPanel;
  delete savePanel;
  delete appDirectory;
}

void PadthumpWindow::MessageReceived(BMessage* message)
{
  switch (message->what) {
    case MENU_LOAD_SET:
      SelectDrumset();
      break;
    case MENU_SAVE_SET:
      savePanel->Show();
      break;
    case MENU_ABOUT:
      ShowAbout();
      break;
    case OPEN_PANEL_RESULT:
      OpenPanelResult(message);
      break;
    case SAVE_PANEL_RESULT:
      SavePanelResult(message);
      break;
    case LOAD_SET_FILE:
      LoadSetFile(message);
      break;
    case B_KEY_DOWN:
      KeyDown(message);
      break;
    case B_SIMPLE_DATA:
      DropReceived(message);
      break;
    default:
      if (const int32 pad = PadForCommand(message->what); pad >= 0)
        SelectPad(pad);
      else
        BWindow::MessageReceived(message);
      break;
  }
}

bool PadthumpWindow::QuitRequested()
{
  be_app->PostMessage(B_QUIT_REQUESTED);
  return true;
}

void PadthumpWindow::ShowAbout()
{
  (new BAlert("About...", kAboutText, "Cool!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))
      ->Go();
}

void PadthumpWindow::SelectPad(int32 pad)
{
  pendingPad = pad;
  openPanel->Show();
}

void PadthumpWindow::SelectDrumset()
{
  pendingPad = kDrumsetTarget;
  openPanel->Show();
}

void PadthumpWindow::OpenPanelResult(const BMessage* message)
{
  entry_ref ref;
  message->FindRef("refs", &ref);
  BEntry entry(&ref, false);
  BPath path;
  entry.GetPath(&path);
  const char* chosen = path.Path() != nullptr ? path.Path() : "";

  if (pendingPad == kDrumsetTarget) {
    LoadSet(chosen);
    return;
  }
  const int32 pad = pendingPad;
  SetSound(pad, LoadSound(chosen));
  if (padSounds[pad] != nullptr) {
    padPaths[pad] = chosen;
    const media_raw_audio_format format = padSounds[pad]->Format();
    SetPlayer(pad, MakePlayer(format));
    SetLoaded(pad, true);
  } else {
    SetLoaded(pad, false);
    padPaths[pad] = "";
    ShowError(std::string("Could not load soundfile:\n") + chosen);
  }
}

void PadthumpWindow::DropReceived(const BMessage* message)
{
  // Dropped files are named as the open panel names them; a drop on a pad
  // button is that pad's sound, anywhere else a drumset, whichever panel
  // selection came last.
  int32 pad = kDrumsetTarget;
  if (message->FindInt32("pad", &pad) != B_OK || !IsPadIndex(pad))
    pad = kDrumsetTarget;
  const int32 selected = pendingPad;
  pendingPad = pad;
  OpenPanelResult(message);
  pendingPad = selected;
}

void PadthumpWindow::LoadSetFile(const BMessage* message)
{
  BString path;
  if (message->FindString("path", &path) == B_OK)
    LoadSet(path.String());
}

void PadthumpWindow::SavePanelResult(const BMessage* message)
{
  entry_ref directory;
  BString name;
  // The panel always sends both; without them there is no place to save to.
  if (message->FindRef("directory", &directory) != B_OK ||
      message->FindString("name", &name) != B_OK)
    return;
  BEntry entry(&directory, false);
  BPath path;
  if (entry.GetPath(&path) != B_OK) {
    // The directory has gone: "/" plus the name would land in the root.
    ShowError(std::string("Could not save drumset file:\n") + name.String());
    return;
  }
  BString fullPath(path.Path());
  fullPath += "/";
  name.Insert(fullPath, 0);
  SaveSet(name.String());
}

void PadthumpWindow::KeyDown(const BMessage* message)
{
  // Raw code 0 is no key, so a key-down without a code plays nothing.
  if (message->FindInt32("key", 0, &lastKey) != B_OK)
    lastKey = 0;
  const int32 pad = PadForKey(lastKey);
  if (pad >= 0)
    TriggerPad(pad);
}

void PadthumpWindow::TriggerPad(int32 pad)
{
  if (!IsPadIndex(pad) || !padLoaded[pad])
    return;
  BSoundPlayer* player = padPlayers[pad];
  player->Stop(true, true);
  player->StartPlaying(padSounds[pad], 0);
  player->Start();
}

void PadthumpWindow::LoadSet(const char* path)
{
  std::string content;
  if (storage::ReadRegularFile(path, kMaxSetContent, &content, SetContentComplete) != B_OK)
    content.clear();

  for (bool& loaded : padLoaded)
    loaded = false;
  PublishPads();

  ParsedSet parsed = ParseSet(content, AppDirectoryText());
  if (parsed.outcome != SET_VALID)
    parsed = KitAsSet(path, std::move(parsed));
  if (parsed.outcome == SET_EMPTY) {
    ShowError(std::string("Could not load drumset file:\n") + path);
    return;
  }
  for (int32 pad = 0; pad < kPadCount; ++pad) {
    const std::string& padPath = parsed.paths[pad];
    padPaths[pad].SetTo(padPath.data(), static_cast<int32>(padPath.size()));
  }
  if (parsed.outcome == SET_INVALID) {
    ShowError(std::string(path) + "\nis not a valid Padthump drumset file!");
    return;
  }

  // The platform opens the files meanwhile on threads of its own; each
  // LoadSound below still decides, on this thread and in pad order, whether
  // its file opens.
  const char* expected[kPadCount] = {};
  for (int32 pad = 0; pad < kPadCount; ++pad)
    if (parsed.paths[pad].find('\0') == std::string::npos)
      expected[pad] = padPaths[pad].String();
  const BSoundPrefetch prefetch(expected, kPadCount);

  for (int32 pad = 0; pad < kPadCount; ++pad) {
    // A NUL ends the path as text, so such a line would open some other file.
    const bool nameable = expected[pad] != nullptr;
    SetSound(pad, nameable ? LoadSound(padPaths[pad].String()) : nullptr);
    if (padSounds[pad] != nullptr)
      SetLoaded(pad, true);
    else
      ShowError(std::string("Could not load soundfile:\n") + padPaths[pad].String());
  }
  MakeSetPlayers();
}

void PadthumpWindow::SaveSet(const char* path)
{
  DrumsetPaths paths;
  for (int32 pad = 0; pad < kPadCount; ++pad)
    paths[pad].assign(padPaths[pad].String(), static_cast<size_t>(padPaths[pad].Length()));

  // A path holding a line feed would come back as two pads: keep the old file.
  const bool saved = SetIsStorable(paths) && storage::ReplaceFile(path, FormatSet(paths)) == B_OK;
  for (int32 pad = 0; pad < kPadCount; ++pad)
    std::fputc('#', stderr);
  std::fflush(stderr);
  if (!saved)
    ShowError(std::string("Could not save drumset file:\n") + path);
}

BSound* PadthumpWindow::LoadSound(const char* path)
{
  entry_ref ref;
  BEntry entry(path, true);
  if (entry.InitCheck() != B_OK)
    return nullptr;
  if (entry.GetRef(&ref) != B_OK)
    return nullptr;
  BSound* sound = new BSound(&ref, false);
  if (sound->InitCheck() != B_OK) {
    sound->ReleaseRef();
    return nullptr;
  }
  return sound;
}

BSoundPlayer* PadthumpWindow::MakePlayer(const media_raw_audio_format& format)
{
  BSoundPlayer* player = new BSoundPlayer(&format, nullptr, nullptr, nullptr, nullptr);
  player->SetVolume(1.0);
  return player;
}

void PadthumpWindow::MakeSetPlayers()
{
  // Pad 0's format; when pad 0 did not load, the first pad that did, and
  // when none did, the usual output format.
  const BSound* source = nullptr;
  for (const BSound* sound : padSounds) {
    if (sound != nullptr) {
      source = sound;
      break;
    }
  }
  media_raw_audio_format format = {};
  if (source != nullptr) {
    format = source->Format();
  } else {
    format.frame_rate = 48000;
    format.channel_count = 2;
    format.format = B_AUDIO_FLOAT;
    format.byte_order = B_MEDIA_HOST_ENDIAN;
    format.buffer_size = 0;
  }
  for (int32 pad = 0; pad < kPadCount; ++pad)
    SetPlayer(pad, MakePlayer(format));
}

void PadthumpWindow::SetSound(int32 pad, BSound* sound)
{
  BSound* old = padSounds[pad];
  padSounds[pad] = sound;
  PublishPads();
  // A player still sounding it keeps its own reference.
  if (old != nullptr)
    old->ReleaseRef();
}

void PadthumpWindow::SetPlayer(int32 pad, BSoundPlayer* player)
{
  BSoundPlayer* old = padPlayers[pad];
  padPlayers[pad] = player;
  PublishPads();
  delete old;
}

void PadthumpWindow::SetLoaded(int32 pad, bool loaded)
{
  padLoaded[pad] = loaded;
  PublishPads();
}

void PadthumpWindow::PublishPads()
{
  if (!midiIn)
    return;
  // A note plays exactly what a key would: a loaded pad's sound on its
  // player, and nothing for a silent pad.
  PadthumpMidiIn::Pads pads;
  for (int32 pad = 0; pad < kPadCount; ++pad)
    if (padLoaded[pad])
      pads[pad] = {padPlayers[pad], padSounds[pad]};
  midiIn->SetPads(pads);
}

const char* PadthumpWindow::AppDirectoryText() const
{
  const char* text = appDirectory != nullptr ? appDirectory->Path() : nullptr;
  return text != nullptr ? text : "";
}
