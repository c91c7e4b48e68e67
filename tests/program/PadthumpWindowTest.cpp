/*
 * Drives a real PadthumpWindow from outside and checks what its user would see, hear or find on
 * disk. A case first writes sounds and drumset files into the fixture's temporary directory,
 * because the default set is read while the window starts, and then hands Run or RunWith a body
 * that works with the window. Run takes an extra callback that answers the alerts raised during
 * startup. A message that ends in an alert is posted, which leaves the test thread free to answer
 * it; after the last answer the body waits until the window is idle before it reads pads, paths or
 * players. Sound is checked by rendering frames and looking at the samples.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <FilePanel.h>
#include <InterfaceTesting.h>
#include <MediaTesting.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <OS.h>
#include <Message.h>
#include <Path.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "AppTesting.h"
#include "Commands.h"
#include "Drumset.h"
#include "PadthumpView.h"
#include "PadthumpWindow.h"
#include "PadthumpWindowTest.h"
#include "Poll.h"
#include "TempDir.h"
#include "TestSounds.h"

TEST_F(PadthumpWindowTest, StartsWithTheDefaultSetFromTheProgramDirectory)
{
  WriteSounds();
  std::vector<std::string> lines;
  // Bare names have to be looked up in the program's directory: "pad4.wav" must come out as dir /
  // "pad4.wav" in the path check below.
  for (int pad = 0; pad < kPadCount; ++pad)
    lines.push_back("pad" + std::to_string(pad) + ".wav");
  lines[3] = dir / "pad3.wav";  // absolute lines stay as they are
  WriteSet(DefaultSetPath(), lines);

  RunWith([&](PadthumpWindow* w) {
    // Ten readable sounds leave nothing to report, so even one alert here means a line was
    // resolved to the wrong place.
    EXPECT_TRUE(it::AlertLog().empty());
    EXPECT_FALSE(w->IsHidden());
    for (int pad = 0; pad < kPadCount; ++pad) {
      EXPECT_TRUE(Loaded(w, pad)) << pad;
      EXPECT_EQ(PathOf(w, pad), dir / ("pad" + std::to_string(pad) + ".wav"));
      // An ASSERT, as the next lines use the pointer. It returns from the lambda only; the code
      // after RunWith would still run.
      ASSERT_NE(PlayerOf(w, pad), nullptr);
      EXPECT_FLOAT_EQ(PlayerOf(w, pad)->Volume(), 1.0f);
      EXPECT_FALSE(PlayerOf(w, pad)->IsPlaying());
    }
    // Before any pad button is pressed the pending target is the drumset, so the first file from
    // the open panel would be read as a set.
    EXPECT_EQ(PendingPad(w), kDrumsetTarget);
  });
}

TEST_F(PadthumpWindowTest, BuildsTheWindowMenusAndKeypad)
{
  // The default drumset is missing here.
  Run([&] { AnswerAlert(); },
      [&](PadthumpWindow* w) {
        EXPECT_STREQ(w->Title(), "Padthump");
        EXPECT_EQ(w->Type(), B_TITLED_WINDOW);
        EXPECT_EQ(w->Flags(), uint32(B_NOT_RESIZABLE | B_NOT_ZOOMABLE));
        // BRect edges are inclusive: 0 to 145 and 0 to 205 cover 146 by 206 pixels.
        EXPECT_EQ(w->Bounds(), BRect(0, 0, 145, 205));

        // Both menus flattened into one list in menu order; next runs on from one menu to the
        // following, so index 2 is the only item of "Help".
        struct Item {
          const char* menu;
          const char* label;
          uint32 command;
        } items[] = {{"Drumset", "Load", MENU_LOAD_SET},
                     {"Drumset", "Save", MENU_SAVE_SET},
                     {"Help", "About", MENU_ABOUT}};
        BMenuBar* bar = MenuBarOf(w);
        ASSERT_EQ(bar->CountItems(), 2);
        int next = 0;
        for (int32 m = 0; m < bar->CountItems(); ++m) {
          BMenu* menu = bar->ItemAt(m)->Submenu();
          ASSERT_NE(menu, nullptr);
          for (int32 i = 0; i < menu->CountItems(); ++i, ++next) {
            // Stops before an extra menu item could index past the table. Too few items are caught
            // by the final check on next.
            ASSERT_LT(next, 3);
            BMenuItem* item = menu->ItemAt(i);
            EXPECT_STREQ(bar->ItemAt(m)->Label(), items[next].menu);
            EXPECT_STREQ(item->Label(), items[next].label);
            EXPECT_EQ(item->Message()->what, items[next].command);
            // Starts at a value other than the expected one, so the check also shows that
            // Shortcut() wrote to it.
            uint32 modifiers = 1;
            EXPECT_EQ(item->Shortcut(&modifiers), 0);
            EXPECT_EQ(modifiers, 0u);
          }
        }
        EXPECT_EQ(next, 3);

        // The keypad fills the window right below the bar: no gap, no overlap.
        const float barHeight = bar->Bounds().Height();
        EXPECT_GT(barHeight, 0);
        // Height() is bottom minus top, so a bar of height 18 covers rows 0 to 18 and the keypad
        // starts at row 19.
        EXPECT_EQ(ViewOf(w)->Frame(), BRect(0, barHeight + 1, 145, 205));
        ASSERT_EQ(ViewOf(w)->CountChildren(), kPadCount);
        // In pad order, laid out like a numeric keypad: pad 0 spans the bottom row at y 145, 1 to
        // 3 sit above it at y 100, and 7 to 9 are on top at y 10. Columns start at x 10, 55 and
        // 100, a step of 45.
        const BRect frames[kPadCount] = {
            {10, 145, 135, 175}, {10, 100, 45, 135}, {55, 100, 90, 135}, {100, 100, 135, 135},
            {10, 55, 45, 90},    {55, 55, 90, 90},   {100, 55, 135, 90}, {10, 10, 45, 45},
            {55, 10, 90, 45},    {100, 10, 135, 45}};
        for (int pad = 0; pad < kPadCount; ++pad) {
          BButton* button = dynamic_cast<BButton*>(ViewOf(w)->ChildAt(pad));
          ASSERT_NE(button, nullptr);
          EXPECT_EQ(std::string(button->Name()), "b" + std::to_string(pad));
          EXPECT_EQ(std::string(button->Label()), std::to_string(pad));
          EXPECT_EQ(button->Frame(), frames[pad]);
          EXPECT_EQ(button->Message()->what, PadButtonCommand(pad));
          EXPECT_EQ(button->ResizingMode(), uint32(B_FOLLOW_LEFT | B_FOLLOW_TOP));
          EXPECT_EQ(button->Flags(), uint32(B_WILL_DRAW | B_NAVIGABLE));
        }
        const rgb_color grey = ViewOf(w)->ViewColor();
        EXPECT_EQ(grey.red, 216);
        EXPECT_EQ(grey.green, 216);
        EXPECT_EQ(grey.blue, 216);
        rgb_color pixel;
        // Checks the colour really drawn, not just the one set. The point is two rows below the
        // keypad's top edge and at x 2, left of the first button column at x 10, so it shows bare
        // background.
        ASSERT_EQ(it::GrabPixel(w, 2, static_cast<int32>(barHeight) + 3, &pixel), B_OK);
        EXPECT_EQ(pixel.red, 216);
        EXPECT_EQ(pixel.green, 216);
        EXPECT_EQ(pixel.blue, 216);

        // Keyboard navigation follows pad order, not the places on screen. The
        // first button has the focus once the toolkit has activated the window.
        EXPECT_TRUE(
            PollUntil(std::chrono::seconds(5), [&] { return it::FocusedViewName(w) == "b0"; }));
        // Starting on b0, ten steps collect b1 to b9 and then b0 again, a full round.
        std::vector<std::string> focus;
        for (int step = 0; step < kPadCount; ++step) {
          EXPECT_EQ(it::PressTab(w), B_OK);
          focus.push_back(it::FocusedViewName(w));
        }
        const auto first = std::find(focus.begin(), focus.end(), "b0");
        ASSERT_NE(first, focus.end());
        // Turns the round so that b0 comes first, which makes index and pad number agree. The
        // check is then about the cyclic order and does not depend on where the round began.
        std::rotate(focus.begin(), first, focus.end());
        for (int pad = 0; pad < kPadCount; ++pad)
          EXPECT_EQ(focus[pad], "b" + std::to_string(pad));

        // Messages meant for the view itself are dropped.
        BMessage forView('VIEW');
        // Posted with the view as its target, so it does not go through the window's own message
        // handling first.
        ASSERT_EQ(w->PostMessage(&forView, ViewOf(w)), B_OK);
        ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
        EXPECT_TRUE(it::BaseHandledMessages(w).empty());
      });
  // The list has a single entry, the startup alert, so nothing done in the body may have raised
  // another error.
  EXPECT_EQ(ErrorTexts(),
            std::vector<std::string>{"Could not load drumset file:\n" + DefaultSetPath()});
}

TEST_F(PadthumpWindowTest, MissingDefaultSetIsReportedBeforeTheWindowShows)
{
  Run(
      [&] {
        it::AlertInfo alert;
        ASSERT_EQ(it::WaitForAlert(&alert, kTimeout), B_OK) << "no alert came up in time";
        EXPECT_EQ(alert.text, "Could not load drumset file:\n" + DefaultSetPath());
        it::PressAlertButton(0, kTimeout);
      },
      [&](PadthumpWindow* w) {
        EXPECT_FALSE(w->IsHidden());
        // With no set read, no pad has a sound, yet the window must still come up and take
        // commands.
        EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, false));
        // The window works: the menu brings up the open panel.
        Handle(w, BMessage(MENU_LOAD_SET));
        EXPECT_EQ(it::WaitForPanel(B_OPEN_PANEL, kTimeout), B_OK)
            << "the open panel did not come up in time";
        it::CancelPanel(B_OPEN_PANEL, kTimeout);
      });
}

TEST_F(PadthumpWindowTest, LoadReportsEachFailingPadInOrderAndUsesPadZerosFormat)
{
  std::vector<std::string> sounds = WriteSounds();
  TestSounds::WriteTone(sounds[0], 22050, 1);  // pad 0 sets the format of all ten players
  // Pad 4 differs from pad 0 in rate and channels. Its player must still follow pad 0, while its
  // sound keeps 44100 Hz, as checked further down.
  TestSounds::WriteTone(sounds[4], 44100, 2);
  std::vector<std::string> lines(sounds.begin(), sounds.end());
  // A bare name again: the alert has to show the full path it was resolved to.
  lines[2] = "missing.wav";
  lines[7] = dir / "not-a-sound.wav";
  dir.Write("not-a-sound.wav", "plain text");
  lines.resize(9);  // pad 9 has no line at all
  WriteSet(dir / "set", lines);
  // The default set names the sounds that do exist, so startup stays silent and the alerts below
  // belong to the set loaded by the body.
  WriteSet(DefaultSetPath(), sounds);

  RunWith([&](PadthumpWindow* w) {
    // Kept for comparing addresses only. Loading a set replaces the players, so this pointer must
    // not be used once the load has begun.
    BSoundPlayer* before = PlayerOf(w, 3);
    Handle(w, BMessage(MENU_LOAD_SET));
    Post(w, OpenResult({dir / "set"}));
    // The alerts come in pad order: 2, 7, then 9. Pad 9 has an empty path, so nothing follows the
    // line break in its text.
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + (dir / "missing.wav"));
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + (dir / "not-a-sound.wav"));
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n");
    // The last answer only lets the window go on loading; the state below is settled once the
    // window is idle.
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";

    std::vector<bool> expected(kPadCount, true);
    expected[2] = expected[7] = expected[9] = false;
    EXPECT_EQ(LoadedFlags(w), expected);
    EXPECT_EQ(SoundOf(w, 2), nullptr);
    // A pad that fails as part of a set keeps its path. A failed assignment to a single pad
    // empties it instead, see PadAssignmentGivesThePadItsOwnFormat.
    EXPECT_EQ(PathOf(w, 2), dir / "missing.wav");
    EXPECT_EQ(PathOf(w, 9), "");
    EXPECT_NE(PlayerOf(w, 3), before);
    for (int pad = 0; pad < kPadCount; ++pad) {
      ASSERT_NE(PlayerOf(w, pad), nullptr);
      EXPECT_FLOAT_EQ(PlayerOf(w, pad)->Format().frame_rate, 22050) << pad;
      EXPECT_EQ(PlayerOf(w, pad)->Format().channel_count, 1u) << pad;
    }
    // The player runs at pad 0's 22050 Hz, but the loaded sound still reports the rate of its own
    // file.
    EXPECT_FLOAT_EQ(SoundOf(w, 4)->Format().frame_rate, 44100);

    // A silent pad's key does nothing, although the pad has a player.
    Handle(w, KeyDown(KeyForPad(2)));
    EXPECT_FALSE(PlayerOf(w, 2)->IsPlaying());
  });
}

// The platform opens a drumset's files early; each pad's verdict is still
// its file's as it is at that pad's turn, after the alerts before it.
TEST_F(PadthumpWindowTest, CompressedSetsReportTheirBrokenPadsAsTheirFilesAreAtTheirTurn)
{
  const std::vector<float> ramp = TestSounds::RampFrames(20000, 2);
  const struct {
    const char* name;
    int format;
  } encodings[] = {
      {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
  };
  std::vector<std::string> lines;
  for (int pad = 0; pad < kPadCount; ++pad) {
    // Pads 0, 3, 6 and 9 become FLAC, 1, 4 and 7 Vorbis, and 2, 5 and 8 Opus. The indices used
    // below rely on this pattern.
    const auto& encoding = encodings[pad % 3];
    lines.push_back(dir / ("pad" + std::to_string(pad) + encoding.name));
    // 48000 Hz suits all three encodings; Opus accepts only a few fixed rates, and this is one of
    // them.
    ASSERT_TRUE(TestSounds::Write(lines.back(), 48000, 2, ramp, encoding.format));
  }
  const auto cut = [](const std::string& path, uintmax_t size) {
    std::filesystem::resize_file(path, size);
  };
  const std::string whole = dir / "whole.ogg";
  // Copied before pad 4's file is cut, so that an intact version is at hand to put back later.
  std::filesystem::copy_file(lines[4], whole);
  cut(lines[1], std::filesystem::file_size(lines[1]) / 3);  // a Vorbis cut short
  cut(lines[4], 40);                                        // a Vorbis cut in its header
  // Changed while pad 1's alert is up, after their early opens.
  const std::string breaksLater = lines[6];  // a FLAC
  const std::string mendsLater = lines[4];
  WriteSet(dir / "set", lines);
  // A separate, healthy default set keeps startup free of alerts.
  WriteSet(DefaultSetPath(), WriteSounds());

  RunWith([&](PadthumpWindow* w) {
    Handle(w, BMessage(MENU_LOAD_SET));
    Post(w, OpenResult({dir / "set"}));
    it::AlertInfo alert;
    // Waits without answering: as long as this alert is up, the load is held at pad 1 and the
    // files of later pads can be changed.
    ASSERT_EQ(it::WaitForAlert(&alert, kTimeout), B_OK) << "no alert for the first broken pad";
    EXPECT_EQ(alert.text, "Could not load soundfile:\n" + lines[1]);
    // The changes must come after the early opens have ended. Otherwise an early open could
    // already see the changed files, and the test would pass without showing that a pad is judged
    // again at its turn.
    EXPECT_TRUE(PollUntil(std::chrono::seconds(10), [] {
      return MediaTesting::EarlyOpensUnderWay() == 0;
    })) << "the early opens did not end in time";
    cut(breaksLater, 100);
    // The rename replaces pad 4's damaged file with the intact copy in one step.
    std::filesystem::rename(whole, mendsLater);
    it::PressAlertButton(0, kTimeout);
    // Pad 4 comes before pad 6. If its early, failed open still counted, this alert would name pad
    // 4's file instead.
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + breaksLater);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";

    std::vector<bool> expected(kPadCount, true);
    // Pad 4 is not in this list although its file was broken when the set was chosen; pad 6 is,
    // although its file was intact then.
    expected[1] = expected[6] = false;
    EXPECT_EQ(LoadedFlags(w), expected);
  });
}

TEST_F(PadthumpWindowTest, HeaderOnlySetGivesTenAlertsAndPlayersForTheOutputFormat)
{
  // A header with no lines after it is still a drumset, so there is no alert about the set itself;
  // each of the ten pads reports its own empty path instead.
  dir.Write("Drumsets/Roland R-8 Set", std::string(DRUMSET_HEADER));
  Run(
      [&] {
        for (int pad = 0; pad < kPadCount; ++pad)
          EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n");
      },
      [&](PadthumpWindow* w) {
        EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, false));
        for (int pad = 0; pad < kPadCount; ++pad) {
          ASSERT_NE(PlayerOf(w, pad), nullptr);
          // No sound supplies a format here, so the rate depends on the output; the test asks only
          // that it is a usable one.
          EXPECT_GT(PlayerOf(w, pad)->Format().frame_rate, 0);
        }
      });
}

TEST_F(PadthumpWindowTest, WhenPadZeroFailsPlayersTakeTheFirstLoadedFormat)
{
  std::vector<std::string> sounds = WriteSounds();
  // Pad 1 is the first pad that loads once pad 0 is missing, so its 32000 Hz has to reach all ten
  // players, pad 0's included.
  TestSounds::WriteTone(sounds[1], 32000, 1);
  sounds[0] = dir / "missing.wav";
  WriteSet(DefaultSetPath(), sounds);
  Run([&] { EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + sounds[0]); },
      [&](PadthumpWindow* w) {
        EXPECT_FALSE(Loaded(w, 0));
        for (int pad = 0; pad < kPadCount; ++pad)
          EXPECT_FLOAT_EQ(PlayerOf(w, pad)->Format().frame_rate, 32000) << pad;
      });
}

TEST_F(PadthumpWindowTest, PadAssignmentGivesThePadItsOwnFormat)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  const std::string other = dir / "other.wav";
  TestSounds::WriteTone(other, 22050, 1);
  const std::string link = dir / "link.wav";
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);

  RunWith([&](PadthumpWindow* w) {
    std::vector<BSoundPlayer*> players;
    // Remembered to show that an assignment to pad 3 leaves the other nine players in place, where
    // loading a set would replace them.
    for (int pad = 0; pad < kPadCount; ++pad)
      players.push_back(PlayerOf(w, pad));

    // Only the first of several chosen files counts; a link keeps its own path.
    Handle(w, BMessage(PadButtonCommand(3)));
    // Two files are chosen; sounds[0] must be ignored. The path check expects the link's name, not
    // the name of the file it points to.
    Handle(w, OpenResult({link, sounds[0]}));
    EXPECT_TRUE(Loaded(w, 3));
    EXPECT_EQ(PathOf(w, 3), link);
    EXPECT_FLOAT_EQ(PlayerOf(w, 3)->Format().frame_rate, 22050);
    EXPECT_EQ(PlayerOf(w, 3)->Format().channel_count, 1u);
    EXPECT_FALSE(PlayerOf(w, 3)->IsPlaying());
    for (int pad = 0; pad < kPadCount; ++pad) {
      if (pad != 3) {
        EXPECT_EQ(PlayerOf(w, pad), players[pad]) << pad;
      }
    }
    // The target outlives the result. The two results posted below rely on this: they reach pad 3
    // without another press of its button.
    EXPECT_EQ(PendingPad(w), 3);

    // A failed assignment silences the pad and empties its path, keeping
    // its player; a later save writes an empty line for it.
    BSoundPlayer* kept = PlayerOf(w, 3);
    // Posted, not handled in place, because this one fails and the window will wait in an alert.
    Post(w, OpenResult({dir / "gone.wav"}));
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + (dir / "gone.wav"));
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    EXPECT_FALSE(Loaded(w, 3));
    EXPECT_EQ(PathOf(w, 3), "");
    EXPECT_EQ(SoundOf(w, 3), nullptr);
    EXPECT_EQ(PlayerOf(w, 3), kept);

    // No refs at all: the empty path.
    Post(w, OpenResult({}));
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n");
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
  });
}

TEST_F(PadthumpWindowTest, LatestSelectionDecidesWhatTheOpenPanelResultIsFor)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  // Pad p gets sounds[9 - p], so pad 0 holds sounds[9] and pad 3 holds sounds[6]. These paths show
  // whether the file was read as a set.
  std::vector<std::string> reversed(sounds.rbegin(), sounds.rend());
  WriteSet(dir / "reversed", reversed);

  RunWith([&](PadthumpWindow* w) {
    // Pad button, then "Load": the file is a drumset.
    Handle(w, BMessage(PadButtonCommand(3)));
    Handle(w, BMessage(MENU_LOAD_SET));
    Handle(w, OpenResult({dir / "reversed"}));
    EXPECT_EQ(PathOf(w, 0), sounds[9]);
    EXPECT_EQ(PathOf(w, 3), sounds[6]);

    // "Load", then a pad button, with "Save" in between: the file is pad 3's.
    Handle(w, BMessage(MENU_LOAD_SET));
    Handle(w, BMessage(PadButtonCommand(3)));
    // Saving has a panel of its own and must not change what the next open result is for.
    Handle(w, BMessage(MENU_SAVE_SET));
    Handle(w, OpenResult({sounds[1]}));
    EXPECT_EQ(PathOf(w, 3), sounds[1]);
    // Pad 0 still has its path from the reversed set, so the file went to pad 3 alone and was not
    // tried as a drumset.
    EXPECT_EQ(PathOf(w, 0), sounds[9]);
    EXPECT_EQ(PendingPad(w), 3);
    // The results were handed in as messages and not chosen in the panels, so both are closed
    // here.
    it::CancelPanel(B_OPEN_PANEL, kTimeout);
    it::CancelPanel(B_SAVE_PANEL, kTimeout);
  });
}

TEST_F(PadthumpWindowTest, PanelsOpenInTheProgramDirectoryAndDeliverTheirChoice)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  const std::string chosen = dir / "chosen.wav";
  TestSounds::WriteTone(chosen, 44100, 1);

  RunWith([&](PadthumpWindow* w) {
    // The view's children are in pad order, so child 5 is the button of pad 5.
    BButton* five = dynamic_cast<BButton*>(ViewOf(w)->ChildAt(5));
    ASSERT_NE(five, nullptr);
    // A real click and a real panel, so the way from the button to the panel and back to the
    // window is covered, not just the handling of its result.
    ASSERT_EQ(it::Click(five), B_OK);
    ASSERT_EQ(it::WaitForPanel(B_OPEN_PANEL, kTimeout), B_OK)
        << "the open panel did not come up in time";
    std::string shown;
    ASSERT_EQ(it::GetPanelDirectory(B_OPEN_PANEL, &shown), B_OK);
    EXPECT_EQ(shown, dir.Path());
    ASSERT_EQ(it::ConfirmOpenPanel({chosen}, kTimeout), B_OK);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    // The result message may still be on its way from the panel.
    EXPECT_TRUE(PollUntil(std::chrono::seconds(5), [&] {
      // Waits for idle first, so that the path is not read while the window is still busy loading
      // the sound.
      return it::WaitUntilIdle(w, kTimeout) == B_OK && PathOf(w, 5) == chosen;
    }));
    EXPECT_TRUE(Loaded(w, 5));

    // Item 1 of the first menu is "Save", item 0 is "Load".
    BMenuItem* save = MenuBarOf(w)->ItemAt(0)->Submenu()->ItemAt(1);
    ASSERT_EQ(it::Choose(save), B_OK);
    ASSERT_EQ(it::WaitForPanel(B_SAVE_PANEL, kTimeout), B_OK)
        << "the save panel did not come up in time";
    ASSERT_EQ(it::GetPanelDirectory(B_SAVE_PANEL, &shown), B_OK);
    EXPECT_EQ(shown, dir.Path());
    ASSERT_EQ(it::ConfirmSavePanel(dir.Path(), "mine", kTimeout), B_OK);
    std::string saved;
    // The file appears some time after the panel is confirmed. The last text read stays in saved
    // for the comparison below.
    EXPECT_TRUE(PollUntil(std::chrono::seconds(5), [&] {
      saved = TempDir::Read(dir / "mine");
      return !saved.empty();
    }));
    DrumsetPaths expected;
    std::copy(sounds.begin(), sounds.end(), expected.begin());
    expected[5] = chosen;
    EXPECT_EQ(saved, FormatSet(expected));
  });
}

// The program's directory as an installed program's is to its users: no file
// can be made there. Root may write whatever the mode bits say, so as root
// the directory is mounted read-only instead, in a mount namespace the test
// thread (which builds the window) takes for itself; others lose its write
// bits. Undone when the object goes, so the directory can be removed.
class UnwritableDirectory {
public:
  explicit UnwritableDirectory(const std::string& path) : fPath(path)
  {
    // As root, the steps depend on each other and stop at the first failure. The new namespace
    // comes first, then its mounts are made private so that nothing done here spreads to the rest
    // of the system, and then the directory is bound onto itself, which gives a mount that can be
    // changed on its own.
    if (geteuid() != 0) {
      // 0555 leaves reading and searching allowed, so the drumset and sounds still load, but no
      // entry can be created.
      fChanged = chmod(path.c_str(), 0555) == 0;
    } else if (unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      // Set as soon as the bind mount exists and before the remount is tried, so the destructor
      // detaches it even when the remount fails.
      fMounted = true;
      // Read-only takes a second call, since Linux ignores that flag when a bind mount is first
      // made.
      fChanged =
          mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    if (!fChanged)
      fError = std::string("cannot make the directory unwritable: ") + std::strerror(errno);
  }
  ~UnwritableDirectory()
  {
    // The mount is tested first because fChanged is true in that case as well. MNT_DETACH takes
    // the mount away even while something in it is still in use; without a mount, the mode is set
    // back to 0755.
    if (fMounted)
      umount2(fPath.c_str(), MNT_DETACH);
    else if (fChanged)
      chmod(fPath.c_str(), 0755);
  }
  // One object stands for one change to the directory; a copy would undo it a second time.
  UnwritableDirectory(const UnwritableDirectory&) = delete;
  UnwritableDirectory& operator=(const UnwritableDirectory&) = delete;

  // Empty on success. A constructor cannot use ASSERT, so the test has to check this before it
  // relies on the directory being unwritable.
  const std::string& Error() const { return fError; }

private:
  std::string fPath;
  // True once the directory is unwritable, by either way.
  bool fChanged = false;
  bool fMounted = false;
  std::string fError;
};

// Installed, the program sits in a directory its users cannot write: the
// save panel offers their home folder instead, while the open panel still
// shows the program's drumsets.
TEST_F(PadthumpWindowTest, SavePanelOpensAtHomeWhereTheProgramDirectoryIsNotWritable)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  TempDir home;
  // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
  const std::string formerHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ASSERT_EQ(setenv("HOME", home.Path().c_str(), 1), 0);
  // Made only after the sounds and the default set are written, as nothing can be added to the
  // directory from here on. It is destroyed at the end of the test body, before the fixture cleans
  // up.
  const UnwritableDirectory installed(dir.Path());
  ASSERT_EQ(installed.Error(), "");
  // What a user meets there: no file can be made.
  const int probe = open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  EXPECT_EQ(probe, -1) << "the program's directory is still writable";
  if (probe >= 0)
    close(probe);

  RunWith([&](PadthumpWindow* w) {
    BMenu* setMenu = MenuBarOf(w)->ItemAt(0)->Submenu();
    ASSERT_EQ(it::Choose(setMenu->ItemAt(1)), B_OK);
    ASSERT_EQ(it::WaitForPanel(B_SAVE_PANEL, kTimeout), B_OK)
        << "the save panel did not come up in time";
    std::string shown;
    ASSERT_EQ(it::GetPanelDirectory(B_SAVE_PANEL, &shown), B_OK);
    EXPECT_EQ(shown, home.Path());
    ASSERT_EQ(it::ConfirmSavePanel(shown, "mine", kTimeout), B_OK);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    DrumsetPaths expected;
    std::copy(sounds.begin(), sounds.end(), expected.begin());
    EXPECT_TRUE(PollUntil(std::chrono::seconds(5), [&] {
      return TempDir::Read(home / "mine") == FormatSet(expected);
    })) << "nothing saved in the home folder";

    // Opening needs no write access, so this panel must still start in the program's directory.
    ASSERT_EQ(it::Choose(setMenu->ItemAt(0)), B_OK);
    ASSERT_EQ(it::WaitForPanel(B_OPEN_PANEL, kTimeout), B_OK)
        << "the open panel did not come up in time";
    ASSERT_EQ(it::GetPanelDirectory(B_OPEN_PANEL, &shown), B_OK);
    EXPECT_EQ(shown, dir.Path());
    it::CancelPanel(B_OPEN_PANEL, kTimeout);
  });
  // The environment belongs to the whole process, so later tests would otherwise see a home folder
  // that is gone.
  setenv("HOME", formerHome.c_str(), 1);
}

TEST_F(PadthumpWindowTest, SaveWritesTheSetAndMarksEachPad)
{
  const std::vector<std::string> sounds = WriteSounds();
  std::vector<std::string> lines(sounds.begin(), sounds.end());
  lines[4] = "missing.wav";
  WriteSet(DefaultSetPath(), lines);
  // The old content makes it visible that saving through the link replaced the text of this file.
  const std::string target = dir.Write("target", "old");
  ASSERT_EQ(symlink(target.c_str(), (dir / "link").c_str()), 0);

  Run([&] { AnswerAlert(); },
      [&](PadthumpWindow* w) {
        DrumsetPaths expected;
        std::copy(sounds.begin(), sounds.end(), expected.begin());
        // A pad whose sound is missing is saved too, with the full path its bare name was resolved
        // to.
        expected[4] = dir / "missing.wav";

        // Captures around this one save only, so the later saves do not add to the count of marks.
        testing::internal::CaptureStderr();
        Handle(w, SaveResult(dir.Path(), "set1"));
        const std::string marks = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(marks.begin(), marks.end(), '#'), kPadCount);
        // Ten marks in total and ten in a row: nothing is printed between them, and the next check
        // allows no line break after the last.
        EXPECT_NE(marks.find("##########"), std::string::npos);
        EXPECT_EQ(marks.find("#\n"), std::string::npos);
        EXPECT_EQ(TempDir::Read(dir / "set1"), FormatSet(expected));

        // A directory that ends in a slash gives two in a row; still saved.
        Handle(w, SaveResult(dir.Path() + "/", "set2"));
        EXPECT_EQ(TempDir::Read(dir / "set2"), FormatSet(expected));

        // The longest name a file may have saves too: the temporary file
        // beside it must not need a longer one.
        const std::string longest(NAME_MAX, 'n');
        Handle(w, SaveResult(dir.Path(), longest.c_str()));
        EXPECT_EQ(TempDir::Read(dir / longest), FormatSet(expected));

        // A link is written through to the file it names.
        Handle(w, SaveResult(dir.Path(), "link"));
        EXPECT_EQ(TempDir::Read(target), FormatSet(expected));
        struct stat info;
        // lstat looks at the link itself; stat would follow it and could not tell whether the link
        // had been replaced by a plain file.
        ASSERT_EQ(lstat((dir / "link").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));

        // Reading it back gives the same bank.
        Handle(w, BMessage(MENU_LOAD_SET));
        Post(w, OpenResult({dir / "set1"}));
        // The saved path of pad 4 still leads nowhere, so loading the set reports it once more.
        EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + expected[4]);
        ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
        for (int pad = 0; pad < kPadCount; ++pad)
          EXPECT_EQ(PathOf(w, pad), expected[pad]);
      });
}

TEST_F(PadthumpWindowTest, KeysPlayTheirLoadedPadsAndAreNeverPassedOn)
{
  const std::vector<std::string> sounds = WriteSounds();
  std::vector<std::string> lines(sounds.begin(), sounds.end());
  lines[6] = "missing.wav";
  WriteSet(DefaultSetPath(), lines);
  Run([&] { AnswerAlert(); },
      [&](PadthumpWindow* w) {
        // Nothing may sound before the first key; otherwise the peaks below would prove little.
        EXPECT_EQ(RenderPeak(4800), 0.0f);
        // The plain number pins down the key code of pad 5, which KeyForPad alone would not do.
        Handle(w, KeyDown(73));
        EXPECT_EQ(LastKey(w), 73);
        EXPECT_TRUE(PlayerOf(w, 5)->IsPlaying());
        Handle(w, KeyDown(KeyForPad(0)));
        // Both sound together: the tones add up.
        EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 2);
        EXPECT_GT(RenderPeak(256), 0.6f);
        // Plays both tones to their end, so the zero counts below can only come from the keys that
        // follow.
        RenderPeak(9600);  // both 50 ms tones end
        EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 0);

        Handle(w, KeyDown(KeyForPad(6)));  // silent pad
        Handle(w, KeyDown(54));            // no pad
        Handle(w, BMessage(B_KEY_DOWN));   // no code at all
        EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 0);
        EXPECT_EQ(RenderPeak(4800), 0.0f);

        // Only messages the window does not know reach the base handling.
        Handle(w, BMessage('what'));
        const std::vector<BMessage> passed = it::BaseHandledMessages(w);
        // An ASSERT, as the next line reads the first element.
        ASSERT_EQ(passed.size(), 1u);
        EXPECT_EQ(passed[0].what, uint32('what'));
      });
}

// Ramps the size of the pad's sound (scale tells sets apart) as the pads'
// sounds, so a note's first sound is the ramp's first frame, exactly.
std::vector<std::string> WriteRamps(const TempDir& dir, const std::string& prefix, float scale)
{
  std::vector<std::string> paths;
  for (int pad = 0; pad < kPadCount; ++pad) {
    // 2400 frames at 48000 Hz last 50 ms.
    std::vector<float> samples = TestSounds::RampFrames(2400, 2);
    for (float& sample : samples)
      sample *= scale;
    paths.push_back(dir / (prefix + std::to_string(pad) + ".wav"));
    // EXPECT, since ASSERT needs a function that returns void.
    EXPECT_TRUE(TestSounds::Write(paths.back(), 48000, 2, samples));
  }
  return paths;
}

// The first frame of a render of one period with a kick note at frame 10,
// or -1 when nothing sounds; its level, against the ramp's, in *scale.
int64 KickHeardAt(float* scale)
{
  std::vector<float> out(256 * 2);
  // The note starts 10 frames into the period: 0x99 is note-on for MIDI channel 10, 36 the note,
  // 127 the highest velocity.
  EXPECT_EQ(MediaTesting::Render(out.data(), 256, {{10, {0x99, 36, 127}}}), B_OK);
  for (int64 f = 0; f < 256; ++f) {
    // Samples are interleaved, so out[f * 2] is the left one of frame f. A note that is on time
    // gives silence in frames 0 to 9 and returns 10; a set written with scale 0.5 gives half of
    // Ramp(0, 0), hence *scale 0.5. When nothing sounds, *scale is left as it was.
    if (out[f * 2] != 0.0f) {
      *scale = out[f * 2] / TestSounds::Ramp(0, 0);
      return f;
    }
  }
  return -1;
}

TEST_F(PadthumpWindowTest, MidiNotesPlayOnTimeWhileAlertsHoldTheWindowAndASetLoads)
{
  WriteSet(DefaultSetPath(), WriteRamps(dir, "old", 1.0f));
  std::vector<std::string> next = WriteRamps(dir, "new", 0.5f);
  next.resize(3);  // pads 3 to 9 have no line: seven alerts
  WriteSet(dir / "next", next);
  RunWith([&](PadthumpWindow* w) {
    float scale = 0;
    EXPECT_EQ(KickHeardAt(&scale), 10);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    // Lets the ramp run out, 4800 frames against its 2400. A rest of it would sound at frame 0 of
    // the next render and hide where the new note begins.
    RenderPeak(4800);

    // The window's thread waits in the About alert: notes still play.
    Post(w, BMessage(MENU_ABOUT));
    it::AlertInfo alert;
    ASSERT_EQ(it::WaitForAlert(&alert, kTimeout), B_OK) << "no alert came up in time";
    EXPECT_EQ(KickHeardAt(&scale), 10) << "a note was held back by the About alert";
    RenderPeak(4800);
    ASSERT_EQ(it::PressAlertButton(0, kTimeout), B_OK);

    // A set loading, held at its first soundfile alert: the pads it has
    // loaded play their new sounds, the others are silent already.
    BMessage load(LOAD_SET_FILE);
    load.AddString("path", (dir / "next").c_str());
    // Posted, because this load stops in alerts that the test thread must answer.
    Post(w, load);
    ASSERT_EQ(it::WaitForAlert(&alert, kTimeout), B_OK) << "no alert came up in time";
    EXPECT_EQ(KickHeardAt(&scale), 10) << "a note was held back by the drumset's alert";
    EXPECT_FLOAT_EQ(scale, 0.5f) << "the note played the old set's sound";
    RenderPeak(4800);
    std::vector<float> out(256 * 2);
    ASSERT_EQ(MediaTesting::Render(out.data(), 256, {{0, {0x99, 45, 127}}}), B_OK);  // pad 5
    // Pad 5 had a sound in the old set, so silence shows that the old sounds go before the new
    // ones are loaded one by one.
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f) << "a pad not loaded yet played";
    // Pads 3 to 9 make seven. The alert waited for above is still unanswered and is the first of
    // them.
    for (int answered = 0; answered < 7; ++answered)
      EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n");
    EXPECT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    EXPECT_EQ(KickHeardAt(&scale), 10);
    EXPECT_FLOAT_EQ(scale, 0.5f);
    EXPECT_TRUE(it::BaseHandledMessages(w).empty());
  });
}

TEST_F(PadthumpWindowTest, KeysPressedWhileAnAlertHeldTheWindowAreNotPlayedAfterIt)
{
  WriteSet(DefaultSetPath(), WriteRamps(dir, "pad", 1.0f));
  const auto keyNow = [](int32 key) {
    BMessage message(B_KEY_DOWN);
    // The time of the press travels with the message, which may wait in the window's queue until
    // the alert is closed.
    message.AddInt64("when", system_time());
    message.AddInt32("key", key);
    return message;
  };
  RunWith([&](PadthumpWindow* w) {
    Post(w, BMessage(MENU_ABOUT));
    it::AlertInfo alert;
    ASSERT_EQ(it::WaitForAlert(&alert, kTimeout), B_OK) << "no alert came up in time";
    // These reach the queue while the window's thread is held by the alert, so they are handled
    // only after it closes.
    for (int32 pad = 1; pad < 4; ++pad)
      Post(w, keyNow(KeyForPad(pad)));
    ASSERT_EQ(it::PressAlertButton(0, kTimeout), B_OK);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 0)
        << "keys pressed while the alert was up played after it";
    EXPECT_EQ(RenderPeak(4800), 0.0f);

    // Pad 2 was among the keys dropped above. A fresh press of it must play, so the dropping ends
    // with the alert.
    Handle(w, keyNow(KeyForPad(2)));
    EXPECT_EQ(MediaTesting::GetCounters().activePlaybacks, 1) << "a key after the alert plays";
    EXPECT_GT(RenderPeak(256), 0.0f);
  });
}

TEST_F(PadthumpWindowTest, AboutShowsTheSameInformationEachTime)
{
  WriteSet(DefaultSetPath(), WriteSounds());
  RunWith([&](PadthumpWindow* w) {
    // The second round would show text that had grown or changed since the first.
    for (int time = 0; time < 2; ++time) {
      Post(w, BMessage(MENU_ABOUT));
      it::AlertInfo alert;
      ASSERT_EQ(it::WaitForAlert(&alert, kTimeout), B_OK) << "no alert came up in time";
      EXPECT_EQ(alert.title, "About...");
      EXPECT_EQ(alert.type, B_INFO_ALERT);
      EXPECT_EQ(alert.buttons, std::vector<std::string>{"Cool!"});
      // rfind with position 0 can match only at the very start, so this tests for a prefix.
      EXPECT_EQ(alert.text.rfind("Padthump 2.0\n\nAuthor: ", 0), 0u) << alert.text;
      // The prefix already holds two of the four line breaks; the other two come after the author.
      EXPECT_EQ(std::count(alert.text.begin(), alert.text.end(), '\n'), 4);
      EXPECT_NE(alert.text.back(), '\n');
      ASSERT_EQ(it::PressAlertButton(0, kTimeout), B_OK);
      ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    }
    EXPECT_EQ(it::AlertLog().size(), 2u);
  });
}

TEST_F(PadthumpWindowTest, FilesDroppedOnAPadAreItsSoundAndElsewhereADrumset)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  std::vector<std::string> swapped(sounds.rbegin(), sounds.rend());
  WriteSet(dir / "reversed", swapped);
  const std::string other = dir / "other.wav";
  TestSounds::WriteTone(other, 44100, 1);
  const std::string text = dir.Write("notes.txt", "no sound\n");
  // Builds the message a file manager's drop would bring: simple data with the file under "refs".
  const auto dropped = [](const std::string& path) {
    BMessage message(B_SIMPLE_DATA);
    const entry_ref ref(path.c_str());
    message.AddRef("refs", &ref);
    return message;
  };
  RunWith([&](PadthumpWindow* w) {
    BView* padThree = ViewOf(w)->FindView("b3");
    ASSERT_NE(padThree, nullptr);
    // The panel was last opened for pad 7; drops do not change that.
    Handle(w, BMessage(PadButtonCommand(7)));
    BMessage onPad = dropped(other);
    // Goes to the button itself, as a drop there would, so it also covers the way from the button
    // to the window.
    ASSERT_EQ(w->PostMessage(&onPad, padThree), B_OK);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    EXPECT_EQ(PathOf(w, 3), other);
    EXPECT_TRUE(Loaded(w, 3));
    EXPECT_EQ(PendingPad(w), 7);

    // A drumset file dropped on a pad, or on the view, is a drumset.
    BMessage setOnPad = dropped(dir / "reversed");
    ASSERT_EQ(w->PostMessage(&setOnPad, padThree), B_OK);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    for (int pad = 0; pad < kPadCount; ++pad)
      EXPECT_EQ(PathOf(w, pad), swapped[pad]);
    // Every pad holds the reversed set now, so going back to the default order shows that this
    // drop was loaded too.
    BMessage setOnView = dropped(DefaultSetPath());
    ASSERT_EQ(w->PostMessage(&setOnView, ViewOf(w)), B_OK);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    for (int pad = 0; pad < kPadCount; ++pad)
      EXPECT_EQ(PathOf(w, pad), sounds[pad]);

    // What is neither says so as the panel's choice would.
    BMessage textOnPad = dropped(text);
    ASSERT_EQ(w->PostMessage(&textOnPad, padThree), B_OK);
    // On a pad, a file that is no drumset is tried as a sound, so the complaint is about a
    // soundfile.
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + text);
    BMessage soundOnView = dropped(other);
    ASSERT_EQ(w->PostMessage(&soundOnView, ViewOf(w)), B_OK);
    // Away from the pads only a drumset makes sense, so even a good sound file is turned down
    // here.
    EXPECT_EQ(AnswerAlert(), other + "\nis not a valid Padthump drumset file!");
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    // Failed drops leave the target alone as well: the open panel's next result would still go to
    // pad 7.
    EXPECT_EQ(PendingPad(w), 7);
    EXPECT_TRUE(it::BaseHandledMessages(w).empty());
  });
}
