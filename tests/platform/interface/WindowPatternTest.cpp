// The pattern the program's window tests follow (see InterfaceTesting.h):
// the main thread builds the application and a window whose constructor
// raises an alert, shows the window and runs the application; a driver
// thread answers the alert, then drives the window through messages, alerts
// and both file panels, and finally closes it, which ends Run().
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <FilePanel.h>
#include <InterfaceTesting.h>
#include <Message.h>
#include <Messenger.h>
#include <Window.h>

#include "AppHarness.h"
#include "TempDir.h"

namespace {

enum : uint32 {
  kAsk = 'ASK_',
  kOpen = 'OPEN',
  kSave = 'SAVS',
  kOpenResult = 'OPFP',
  kSaveResult = 'SAVE',
};

// A window much like the program's: it reports a failure while it is being
// built, asks on its own thread, and shows one open and one save panel.
class ExampleWindow : public BWindow {
public:
  explicit ExampleWindow(const std::string& directory)
    : BWindow(BRect(100, 80, 245, 285), "Example", B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
  {
    BMessenger self(this);
    openPanel =
        new BFilePanel(B_OPEN_PANEL, &self, nullptr, 0, true, nullptr, nullptr, false, true);
    savePanel =
        new BFilePanel(B_SAVE_PANEL, &self, nullptr, 0, true, nullptr, nullptr, false, true);
    BMessage openResult(kOpenResult), saveResult(kSaveResult);
    openPanel->SetMessage(&openResult);
    savePanel->SetMessage(&saveResult);
    openPanel->SetPanelDirectory(directory.c_str());
    savePanel->SetPanelDirectory(directory.c_str());
    constructionAnswer = (new BAlert("Error", "Could not open the drumset file", "Arg!", nullptr,
                                     nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT))
                             ->Go();
  }

  ~ExampleWindow() override
  {
    delete openPanel;
    delete savePanel;
  }

  void MessageReceived(BMessage* message) override
  {
    switch (message->what) {
      case kAsk:
        askAnswer = (new BAlert("About...", "Example 1.0", "Cool!", "Other"))->Go();
        break;
      case kOpen:
        openPanel->Show();
        break;
      case kSave:
        savePanel->Show();
        break;
      case kOpenResult: {
        entry_ref ref;
        message->FindRef("refs", &ref);
        opened = ref.Path();
        break;
      }
      case kSaveResult: {
        entry_ref directory;
        BString name;
        message->FindRef("directory", &directory);
        message->FindString("name", &name);
        saved = std::string(directory.Path()) + "/" + name.String();
        break;
      }
      default:
        BWindow::MessageReceived(message);
    }
  }

  bool QuitRequested() override
  {
    quitRequested = true;
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
  }

  // Written on the window's thread; read by the driver once the window is
  // idle.
  int32 constructionAnswer = -1;
  int32 askAnswer = -1;
  std::string opened;
  std::string saved;
  static std::atomic<bool> quitRequested;

private:
  BFilePanel* openPanel;
  BFilePanel* savePanel;
};

std::atomic<bool> ExampleWindow::quitRequested{false};

}  // namespace

TEST(WindowPatternTest, DriverAnswersConstructionAlertsThenDrivesTheRunningWindow)
{
  ASSERT_EQ(InterfaceTesting::UseOffscreenPlatform(), B_OK);
  const TempDir dir;
  const std::string sound = dir.Write("kick.wav", "RIFF");
  BApplication app("application/x-vnd.Test-Pattern");

  std::atomic<ExampleWindow*> shown{nullptr};
  const auto drive = [&] {
    // The constructor's alert, while the main thread is still inside it.
    InterfaceTesting::AlertInfo alert;
    ASSERT_EQ(InterfaceTesting::WaitForAlert(&alert, kTimeout), B_OK);
    EXPECT_EQ(alert.title, "Error");
    EXPECT_EQ(alert.type, B_WARNING_ALERT);
    ASSERT_EQ(InterfaceTesting::PressAlertButton(0, kTimeout), B_OK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kTimeout);
    while (shown.load() == nullptr && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ExampleWindow* window = shown;
    ASSERT_NE(window, nullptr) << "the window was not shown once its alert was answered";
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(window->constructionAnswer, 0);

    // An alert on the window's thread.
    window->PostMessage(kAsk);
    ASSERT_EQ(InterfaceTesting::WaitForAlert(&alert, kTimeout), B_OK);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cool!", "Other"}));
    ASSERT_EQ(InterfaceTesting::PressAlertButton(1, kTimeout), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(window->askAnswer, 1);

    // The open panel, then the save panel; each result is a message of its
    // own, so wait for the panel to hide and the window to be idle.
    // Confirming returns once the panel has sent its result, so waiting for
    // the window to be idle then covers the result too.
    window->PostMessage(kOpen);
    ASSERT_EQ(InterfaceTesting::ConfirmOpenPanel({sound}, kTimeout), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(window->opened, sound);

    window->PostMessage(kSave);
    ASSERT_EQ(InterfaceTesting::ConfirmSavePanel(dir.Path(), "set1", kTimeout), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK);
    EXPECT_EQ(window->saved, dir / "set1");

    // Closing goes through QuitRequested() and ends Run().
    ASSERT_EQ(InterfaceTesting::CloseWindow(window), B_OK);
    EXPECT_EQ(InterfaceTesting::WaitUntilGone(window, kTimeout), B_OK);
  };
  std::thread driver([&] {
    drive();
    // Should the driver stop early, nothing may be left waiting.
    while (InterfaceTesting::PressAlertButton(0, 0) == B_OK) {
    }
    be_app->PostMessage(B_QUIT_REQUESTED);
  });

  auto* window = new ExampleWindow(dir.Path());
  window->Show();
  shown = window;
  app.Run();
  driver.join();
  EXPECT_TRUE(ExampleWindow::quitRequested);
  const std::vector<InterfaceTesting::AlertInfo> log = InterfaceTesting::AlertLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, "Could not open the drumset file");
  EXPECT_EQ(log[1].title, "About...");
}
