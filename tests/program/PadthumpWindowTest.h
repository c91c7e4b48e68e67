#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <EntryRef.h>
#include <InterfaceTesting.h>
#include <MediaTesting.h>
#include <Message.h>

#include "AppTesting.h"
#include "Commands.h"
#include "Drumset.h"
#include "PadthumpWindow.h"
#include "TempDir.h"
#include "TestSounds.h"

namespace it = InterfaceTesting;

inline constexpr bigtime_t kTimeout = 20'000'000;

// Builds a program directory in a temporary place, runs the real window from
// it on the main thread, and drives it from a thread of its own as a user
// would: posting the messages that clicks, keys and panels produce, and
// answering the alerts.
class PadthumpWindowTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(it::UseOffscreenPlatform(), B_OK);
    // Sound is pulled by the test itself, so it needs no sound server.
    ASSERT_EQ(MediaTesting::UseOfflineOutput(48000, 2), B_OK);
    ASSERT_EQ(mkdir((dir / "Drumsets").c_str(), 0755), 0);
    dir.Write("Padthump", "");
    ASSERT_EQ(AppTesting::SetExecutablePath((dir / "Padthump").c_str()), B_OK);
  }

  void TearDown() override { AppTesting::SetExecutablePath(nullptr); }

  std::string DefaultSetPath() const { return dir / "Drumsets/Roland R-8 Set"; }

  void WriteSet(const std::string& path, const std::vector<std::string>& lines) const
  {
    std::string content = std::string(DRUMSET_HEADER) + "\n";
    for (const std::string& line : lines)
      content += line + "\n";
    dir.Write(path.substr(dir.Path().size() + 1), content);
  }

  // Ten sounds at 48 kHz stereo, except those given other formats.
  std::vector<std::string> WriteSounds(int rate = 48000, int channels = 2) const
  {
    std::vector<std::string> paths;
    for (int pad = 0; pad < kPadCount; ++pad) {
      paths.push_back(dir / ("pad" + std::to_string(pad) + ".wav"));
      TestSounds::WriteTone(paths.back(), rate, channels);
    }
    return paths;
  }

  // Runs construction (answering its alerts with `construction`), shows the
  // window, runs `use` and closes the window as its close box would. Any alert
  // nobody expected is a failure, and is dismissed so the run still ends.
  void Run(const std::function<void()>& construction,
           const std::function<void(PadthumpWindow*)>& use)
  {
    BApplication app("application/x-vnd.Quillbyte-Padthump");
    std::promise<PadthumpWindow*> shown;
    std::future<PadthumpWindow*> window = shown.get_future();
    std::thread driver([&] {
      construction();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kTimeout);
      while (window.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        DismissUnexpectedAlerts();
        // The main thread is stuck in the window's constructor: nothing
        // could end the run cleanly, so it ends here, saying why.
        if (std::chrono::steady_clock::now() > deadline) {
          std::fprintf(stderr, "the window was not shown within %lld s\n",
                       static_cast<long long>(kTimeout / 1'000'000));
          std::abort();
        }
      }
      PadthumpWindow* w = window.get();
      use(w);
      DismissUnexpectedAlerts();
      EXPECT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK);
      EXPECT_EQ(it::CloseWindow(w), B_OK);
      // Closing asks nothing: the application quits with no alert.
      EXPECT_EQ(it::WaitUntilGone(w, kTimeout), B_OK);
      EXPECT_EQ(it::CountOpenAlerts(), 0);
    });
    PadthumpWindow* w = new PadthumpWindow(BRect(100, 80, 245, 285));
    w->Show();
    shown.set_value(w);
    app.Run();
    driver.join();
  }

  void RunWith(const std::function<void(PadthumpWindow*)>& use)
  {
    Run([] {}, use);
  }

  static void DismissUnexpectedAlerts()
  {
    it::AlertInfo alert;
    while (it::CountOpenAlerts() > 0 && it::WaitForAlert(&alert, kTimeout) == B_OK) {
      ADD_FAILURE() << "unexpected alert: " << alert.title << ": " << alert.text;
      it::PressAlertButton(0, kTimeout);
    }
  }

  // Waits for the next alert, dismisses it and gives its text.
  static std::string AnswerAlert()
  {
    it::AlertInfo alert;
    if (it::WaitForAlert(&alert, kTimeout) != B_OK)
      return "(no alert)";
    EXPECT_EQ(alert.title, "Error");
    EXPECT_EQ(alert.type, B_WARNING_ALERT);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Arg!"});
    it::PressAlertButton(0, kTimeout);
    return alert.text;
  }

  static void Post(PadthumpWindow* w, BMessage message)
  {
    ASSERT_EQ(w->PostMessage(&message), B_OK);
  }

  // Posts and waits until the window has handled it; any alerts it raises
  // must be answered first, so use this only where none is expected.
  static void Handle(PadthumpWindow* w, BMessage message)
  {
    Post(w, message);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK);
  }

  static BMessage OpenResult(const std::vector<std::string>& paths)
  {
    BMessage message(OPEN_PANEL_RESULT);
    for (const std::string& path : paths) {
      const entry_ref ref(path.c_str());
      message.AddRef("refs", &ref);
    }
    return message;
  }

  static BMessage SaveResult(const std::string& directory, const char* name)
  {
    BMessage message(SAVE_PANEL_RESULT);
    const entry_ref ref(directory.c_str());
    message.AddRef("directory", &ref);
    message.AddString("name", name);
    return message;
  }

  static BMessage KeyDown(int32 key)
  {
    BMessage message(B_KEY_DOWN);
    message.AddInt32("key", key);
    return message;
  }

  // The pad bank, read while the window is idle.
  static bool Loaded(PadthumpWindow* w, int pad) { return w->padLoaded[pad]; }
  static std::string PathOf(PadthumpWindow* w, int pad)
  {
    return std::string(w->padPaths[pad].String(), static_cast<size_t>(w->padPaths[pad].Length()));
  }
  static BSound* SoundOf(PadthumpWindow* w, int pad) { return w->padSounds[pad]; }
  static BSoundPlayer* PlayerOf(PadthumpWindow* w, int pad) { return w->padPlayers[pad]; }
  static int32 PendingPad(PadthumpWindow* w) { return w->pendingPad; }
  static int32 LastKey(PadthumpWindow* w) { return w->lastKey; }
  static BMenuBar* MenuBarOf(PadthumpWindow* w) { return w->menuBar; }
  static PadthumpView* ViewOf(PadthumpWindow* w) { return w->padView; }

  static std::vector<bool> LoadedFlags(PadthumpWindow* w)
  {
    return std::vector<bool>(w->padLoaded, w->padLoaded + kPadCount);
  }

  // The texts of the error alerts shown so far, oldest first.
  static std::vector<std::string> ErrorTexts()
  {
    std::vector<std::string> texts;
    for (const it::AlertInfo& alert : it::AlertLog()) {
      if (alert.title == "Error")
        texts.push_back(alert.text);
    }
    return texts;
  }

  // The loudest sample of the next frames of the output.
  static float RenderPeak(int64 frames)
  {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    EXPECT_EQ(MediaTesting::Render(out.data(), frames), B_OK);
    float peak = 0;
    for (const float sample : out)
      peak = std::max(peak, std::abs(sample));
    return peak;
  }

  TempDir dir;
};
