/*
 * Exercises loopers, windows, messengers and the application object together with the threads they
 * run on, using an offscreen platform. In many tests the main thread sits in Run() while a driver
 * thread posts messages, waits until the receiver is idle, and then reads what a recording
 * subclass kept. That wait, or the return of Run(), has to come before the reading, because
 * several of the recorders keep plain vectors without a lock. Thread ids are compared with the
 * process's own task list to see whether a thread has really ended.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <Application.h>
#include <InterfaceTesting.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <Roster.h>
#include <View.h>
#include <Window.h>

#include "../interface/AppHarness.h"
#include "TempDir.h"

namespace {

const char kSignature[] = "application/x-vnd.Test-App";

// Each entry in that directory is named after a thread id. The result is a snapshot, so compare it
// only for threads whose start or end has already been waited for.
std::set<int> ThreadsOfProcess()
{
  std::set<int> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    threads.insert(std::stoi(entry.path().filename().string()));
  return threads;
}

// Records what it handles and checks that no two handlings overlap.
class RecordingLooper : public BLooper {
public:
  void MessageReceived(BMessage* message) override
  {
    // exchange() returns the former value, so true here means another handling has set the flag
    // and not yet reached the reset at the end.
    EXPECT_FALSE(inside.exchange(true)) << "two messages handled at once";
    int32 poster = 0, sequence = 0;
    message->FindInt32("poster", &poster);
    message->FindInt32("sequence", &sequence);
    {
      // The test reads both containers from its own thread under this same mutex.
      const std::lock_guard guard(mutex);
      seen.emplace_back(poster, sequence);
      threads.insert(gettid());
    }
    // Offers the processor to other threads while the flag is still set, which gives an
    // overlapping handling a better chance to show.
    std::this_thread::yield();
    inside = false;
  }

  std::atomic<bool> inside{false};
  std::mutex mutex;
  std::vector<std::pair<int32, int32>> seen;
  std::set<int> threads;
};

// Closing this window also ends the application: QuitRequested() posts the quit to be_app before
// it agrees. Messages are noted first and then still get the base handling.
class QuittingWindow : public BWindow {
public:
  QuittingWindow() : BWindow(BRect(10, 10, 109, 79), "Quitting", B_TITLED_WINDOW, 0) {}

  bool QuitRequested() override
  {
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
  }

  void MessageReceived(BMessage* message) override
  {
    handled.push_back(message->what);
    BWindow::MessageReceived(message);
  }

  std::vector<uint32> handled;
};

// Keeps the code and does not call the base class, so a message that reaches this view goes no
// further.
class RecordingView : public BView {
public:
  RecordingView() : BView(BRect(0, 0, 9, 9), "target", B_FOLLOW_NONE, 0) {}
  void MessageReceived(BMessage* message) override { received.push_back(message->what); }
  std::vector<uint32> received;
};

// The containers have no lock. That holds because they are filled while Run() handles messages and
// read after it has returned.
class RecordingApp : public BApplication {
public:
  RecordingApp() : BApplication(kSignature) {}
  void MessageReceived(BMessage* message) override
  {
    handled.push_back(message->what);
    threads.insert(gettid());
  }
  std::vector<uint32> handled;
  std::set<int> threads;
};

// Counts how often its thread is woken; its first message holds the thread
// until let go.
class WakeCountingLooper : public BLooper {
public:
  void MessageReceived(BMessage* message) override
  {
    // Held at most as long as the test's own waits, so a failed test
    // cannot leave the looper's thread stuck.
    if (message->what == 'HOLD') {
      // A promise can be fulfilled only once, so a looper of this class can take a single 'HOLD'.
      entered.set_value();
      letGo.get_future().wait_for(std::chrono::seconds(30));
    }
    ++handled;
  }

  std::promise<void> entered;
  std::promise<void> letGo;
  std::atomic<int> handled{0};
  std::atomic<int> wakes{0};

protected:
  void WakeUp() override
  {
    // Counted before the base call, so the count is already up when the thread starts to move.
    ++wakes;
    BLooper::WakeUp();
  }
};

}  // namespace

class ApplicationTest : public testing::Test {
protected:
  // Runs once before the first test of the suite, and so before any of them builds its
  // BApplication.
  static void SetUpTestSuite() { ASSERT_EQ(InterfaceTesting::UseOffscreenPlatform(), B_OK); }
};

TEST_F(ApplicationTest, LooperHandlesMessagesOneAtATimeInPostingOrder)
{
  auto* looper = new RecordingLooper();
  looper->Run();
  constexpr int32 kPosters = 4, kMessages = 200;
  std::vector<std::thread> posters;
  for (int32 poster = 0; poster < kPosters; ++poster) {
    posters.emplace_back([looper, poster] {
      for (int32 sequence = 0; sequence < kMessages; ++sequence) {
        BMessage message('SEQU');
        message.AddInt32("poster", poster);
        message.AddInt32("sequence", sequence);
        looper->PostMessage(&message);
      }
    });
  }
  // With the posters joined, the 800 messages are posted before the wait begins. Otherwise the
  // looper could be found idle in a gap between two posts.
  for (std::thread& thread : posters)
    thread.join();
  ASSERT_EQ(InterfaceTesting::WaitUntilIdle(looper, kTimeout), B_OK)
      << "the looper did not settle in time";

  // Holds the next sequence number expected from each poster. The posters may interleave freely,
  // but the messages of each one must come as 0, 1, 2 up to 199.
  std::vector<int32> next(kPosters, 0);
  {
    const std::lock_guard guard(looper->mutex);
    ASSERT_EQ(looper->seen.size(), size_t(kPosters * kMessages));
    for (const auto& [poster, sequence] : looper->seen)
      EXPECT_EQ(sequence, next[poster]++) << "poster " << poster;
    // One thread id in the set, and that one the looper's own, shows that no posting thread ran
    // the handler itself.
    EXPECT_EQ(looper->threads, std::set<int>{looper->Thread()});
  }
  looper->Quit();
  EXPECT_EQ(InterfaceTesting::WaitUntilGone(looper, kTimeout), B_OK)
      << "the looper did not go in time";
}

TEST_F(ApplicationTest, LockHoldsBackTheNextMessage)
{
  auto* looper = new RecordingLooper();
  looper->Run();
  // While this thread holds the lock the looper cannot handle anything, so the message posted next
  // must stay pending.
  ASSERT_TRUE(looper->Lock());
  looper->PostMessage('HELD');
  // Times are in microseconds, so this waits 0.2 s. Running into the timeout is the expected
  // result; settling sooner would mean the message was handled in spite of the lock.
  EXPECT_EQ(InterfaceTesting::WaitUntilIdle(looper, 200000), B_TIMED_OUT);
  looper->Unlock();
  EXPECT_EQ(InterfaceTesting::WaitUntilIdle(looper, kTimeout), B_OK)
      << "the looper did not settle in time";
  looper->Quit();
}

// A key press is one post to the window; a thread already awake (handling a
// message, or about to look at its queue) needs no second wake-up to find
// what was posted meanwhile.
TEST_F(ApplicationTest, PostsToAnAwakeLooperDoNotWakeItAgain)
{
  auto* looper = new WakeCountingLooper();
  looper->Run();
  std::future<void> entered = looper->entered.get_future();
  looper->PostMessage('HOLD');
  // From here on the looper's thread is known to be inside its handler, which is the awake state
  // the next ten posts need.
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the first message was not handled in 20 s";
  for (int i = 0; i < 10; ++i)
    looper->PostMessage('MORE');
  // The single wake-up belongs to 'HOLD'. It is read before letGo, while the looper is still held
  // and cannot have gone back to sleep.
  EXPECT_EQ(looper->wakes.load(), 1);
  looper->letGo.set_value();
  ASSERT_EQ(InterfaceTesting::WaitUntilIdle(looper, kTimeout), B_OK)
      << "the looper did not settle in time";
  // The held message and the ten posted meanwhile make 11.
  EXPECT_EQ(looper->handled.load(), 11);
  // Asleep again, it must still be woken.
  looper->PostMessage('LAST');
  ASSERT_EQ(InterfaceTesting::WaitUntilIdle(looper, kTimeout), B_OK)
      << "the looper did not settle in time";
  EXPECT_EQ(looper->handled.load(), 12);
  looper->Quit();
  EXPECT_EQ(InterfaceTesting::WaitUntilGone(looper, kTimeout), B_OK)
      << "the looper did not go in time";
}

TEST_F(ApplicationTest, MessagesToTheApplicationRunOnTheMainThreadOnceItRuns)
{
  RecordingApp app;
  EXPECT_EQ(be_app, &app);
  // Posted before Run() starts, so it has to wait in the queue and still come out ahead of 'LATE'.
  app.PostMessage('EARL');
  RunWithDriver(app, [&] {
    app.PostMessage('LATE');
    EXPECT_EQ(InterfaceTesting::WaitUntilIdle(&app, kTimeout), B_OK);
  });
  // The quit request that RunWithDriver posts at the end is not in the list, so it does not pass
  // through MessageReceived().
  EXPECT_EQ(app.handled, (std::vector<uint32>{'EARL', 'LATE'}));
  // On Linux the id of the main thread equals the process id.
  EXPECT_EQ(app.threads, std::set<int>{getpid()});
}

TEST_F(ApplicationTest, ClosingTheWindowEndsRunAndLeavesNoThread)
{
  const std::set<int> before = ThreadsOfProcess();
  BApplication app(kSignature);
  auto* window = new QuittingWindow();
  window->Show();
  // Taken now, because the window object can no longer be asked once it has closed.
  const thread_id windowThread = window->Thread();
  EXPECT_NE(windowThread, getpid());
  EXPECT_TRUE(ThreadsOfProcess().count(windowThread));

  // No quit is posted by this driver. CloseWindow() leads to QuittingWindow::QuitRequested(),
  // which posts it, and that is what lets Run() below return.
  std::thread driver([&] {
    window->PostMessage('PING');
    EXPECT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK)
        << "the window did not settle in time";
    EXPECT_EQ(InterfaceTesting::CloseWindow(window), B_OK);
  });
  app.Run();
  driver.join();

  EXPECT_FALSE(ThreadsOfProcess().count(windowThread)) << "the window's thread outlived Run()";
  // The window no longer exists and the pointer is just an old address; a messenger built from it
  // must say so.
  EXPECT_FALSE(BMessenger(nullptr, window).IsValid());
}

TEST_F(ApplicationTest, AWindowThatRefusesToQuitStaysOpen)
{
  class StubbornWindow : public BWindow {
  public:
    StubbornWindow() : BWindow(BRect(0, 0, 49, 49), "Stubborn", B_TITLED_WINDOW, 0) {}
    bool QuitRequested() override
    {
      // Counted on the window's thread and read by the driver, hence the atomic.
      ++asked;
      return false;
    }
    std::atomic<int> asked{0};
  };
  BApplication app(kSignature);
  auto* window = new StubbornWindow();
  window->Show();
  RunWithDriver(app, [&] {
    // B_OK tells that the request was delivered, not that the window agreed to go.
    ASSERT_EQ(InterfaceTesting::CloseWindow(window), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK)
        << "the window did not settle in time";
    EXPECT_EQ(window->asked, 1);
    EXPECT_TRUE(BMessenger(window).IsValid());
    EXPECT_FALSE(window->IsHidden());
    // Quit() from another thread ends the window without asking.
    window->Quit();
    EXPECT_FALSE(BMessenger(nullptr, window).IsValid());
  });
}

TEST_F(ApplicationTest, QuitEndsWindowsStillOpenBeforeRunReturns)
{
  BApplication app(kSignature);
  auto* window = new BWindow(BRect(0, 0, 49, 49), "Left open", B_TITLED_WINDOW, 0);
  window->Show();
  const thread_id windowThread = window->Thread();
  // Posted before Run(), so the application quits as soon as it starts, with the window still open
  // and nobody asking it to close.
  app.PostMessage(B_QUIT_REQUESTED);
  app.Run();
  EXPECT_FALSE(ThreadsOfProcess().count(windowThread));
}

TEST_F(ApplicationTest, MessengerReachesItsHandlerAndFailsOnceTheLooperHasGone)
{
  BApplication app(kSignature);
  auto* window = new QuittingWindow();
  auto* view = new RecordingView();
  window->AddChild(view);

  // Each constructor call below writes its result here, so it has to be checked before the next
  // one overwrites it.
  status_t status = B_ERROR;
  const BMessenger toWindow(window, nullptr, &status);
  EXPECT_EQ(status, B_OK);
  const BMessenger toView(view, nullptr, &status);
  EXPECT_EQ(status, B_OK);
  // With neither a handler nor a looper there is nothing to reach: the status reports an error and
  // the messenger stays invalid.
  BMessenger unattached(nullptr, nullptr, &status);
  EXPECT_NE(status, B_OK);
  EXPECT_FALSE(unattached.IsValid());
  window->Show();

  RunWithDriver(app, [&] {
    EXPECT_TRUE(toWindow.IsValid());
    EXPECT_EQ(toWindow.SendMessage('WIND'), B_OK);
    EXPECT_EQ(toView.SendMessage('VIEW'), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK)
        << "the window did not settle in time";
    // 'VIEW' is missing here because RecordingView keeps it. Both messages are handled by the
    // window's thread, so one wait covers both lists.
    EXPECT_EQ(window->handled, std::vector<uint32>{'WIND'});
    EXPECT_EQ(view->received, std::vector<uint32>{'VIEW'});

    BMessage quit(B_QUIT_REQUESTED);
    toWindow.SendMessage(&quit);
    ASSERT_EQ(InterfaceTesting::WaitUntilGone(window, kTimeout), B_OK)
        << "the window did not go in time";
    // The messenger outlives its target, and from now on it must refuse to send rather than report
    // success for a message nobody gets.
    EXPECT_FALSE(toWindow.IsValid());
    EXPECT_NE(toWindow.SendMessage('LOST'), B_OK);
  });
}

TEST_F(ApplicationTest, QuitOnTheMainThreadReturnsOnlyOnceTheWindowHasGone)
{
  class SlowWindow : public BWindow {
  public:
    SlowWindow() : BWindow(BRect(0, 0, 49, 49), "Slow", B_TITLED_WINDOW, 0) {}
    void MessageReceived(BMessage* message) override
    {
      // Just one message is slow; the others take the normal base handling.
      if (message->what != 'SLOW')
        return BWindow::MessageReceived(message);
      // Set before the sleep, so a test that sees it knows the handler still has most of its 300
      // ms ahead.
      busy = true;
      // Long enough that a Quit() that does not wait returns meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::atomic<bool> busy{false};
  };
  BApplication app(kSignature);
  auto* window = new SlowWindow();
  window->Show();
  window->PostMessage('SLOW');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kTimeout);
  // Spins until the handler has begun. The deadline turns a message that never arrives into a
  // failure instead of an endless loop.
  while (!window->busy && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(window->busy) << "the window never handled its message";
  // Built while the window still exists, since the pointer must not be used after Quit().
  const BMessenger toWindow(window);
  window->Quit();
  EXPECT_FALSE(toWindow.IsValid()) << "Quit() returned while the window still ran";
  app.PostMessage(B_QUIT_REQUESTED);
  app.Run();
}

TEST_F(ApplicationTest, MessagesToADeletedViewAreRefusedOrDropped)
{
  // Counts what reaches any of its kind, so a message handled by one that
  // was deleted shows even where the freed memory still looks like it.
  static std::atomic<int> received{0};
  class CountingView : public BView {
  public:
    CountingView() : BView(BRect(0, 0, 9, 9), "counted", B_FOLLOW_NONE, 0) {}
    void MessageReceived(BMessage*) override { ++received; }
  };
  // The counter is static and would carry its value over if the test were repeated in the same
  // process.
  received = 0;
  BApplication app(kSignature);
  auto* window = new QuittingWindow();
  auto* sent = new CountingView();
  auto* queued = new CountingView();
  window->AddChild(sent);
  window->AddChild(queued);
  window->Show();
  // The messengers must be made while the views are alive. They are the only means used below to
  // address a view after its deletion.
  const BMessenger toSent(sent);
  const BMessenger toQueued(queued);

  RunWithDriver(app, [&] {
    ASSERT_EQ(toSent.SendMessage('LIVE'), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK)
        << "the window did not settle in time";
    EXPECT_EQ(received, 1);

    // Deleted before the message is sent: refused.
    ASSERT_TRUE(window->Lock());
    window->RemoveChild(sent);
    delete sent;
    window->Unlock();
    EXPECT_EQ(toSent.SendMessage('GONE'), B_BAD_HANDLER);
    EXPECT_FALSE(toSent.IsValid());

    // Deleted while the message waits in the queue: dropped.
    ASSERT_TRUE(window->Lock());
    // The view still exists at this moment, so sending succeeds. The held lock keeps the message
    // in the queue until the view has been deleted.
    EXPECT_EQ(toQueued.SendMessage('GONE'), B_OK);
    window->RemoveChild(queued);
    delete queued;
    window->Unlock();
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK)
        << "the window did not settle in time";
    // Still the one 'LIVE' from before: neither 'GONE' was delivered.
    EXPECT_EQ(received, 1);

    // A view made since, perhaps at the same address, is not the one meant.
    auto* later = new CountingView();
    ASSERT_TRUE(window->Lock());
    window->AddChild(later);
    window->Unlock();
    EXPECT_NE(toQueued.SendMessage('GONE'), B_OK);
    ASSERT_EQ(InterfaceTesting::WaitUntilIdle(window, kTimeout), B_OK)
        << "the window did not settle in time";
    EXPECT_EQ(received, 1);
    // Messages for a deleted view must not fall through to the window either.
    EXPECT_EQ(window->handled, std::vector<uint32>{});
    EXPECT_EQ(InterfaceTesting::CloseWindow(window), B_OK);
  });
}

TEST_F(ApplicationTest, AppInfoNamesTheExecutableAndTheSignature)
{
  BApplication app(kSignature);
  app_info info;
  ASSERT_EQ(app.GetAppInfo(&info), B_OK);
  EXPECT_STREQ(info.signature, kSignature);
  // On Linux this link leads to the file being run, with symbolic links already resolved.
  EXPECT_EQ(std::string(info.ref.Path()), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(info.thread, getpid());
}

// Run through a symbolic link, the test prints what GetAppInfo() names.
TEST_F(ApplicationTest, AppInfoResolvesALauncherLink)
{
  // The test plays two parts. This branch runs in the child process started below, where the
  // variable is set; it prints the path and returns, which also keeps the child from starting a
  // child of its own.
  if (std::getenv("PADTHUMP_PRINT_APP_INFO") != nullptr) {
    BApplication app(kSignature);
    app_info info;
    app.GetAppInfo(&info);
    std::printf("APP=%s\n", info.ref.Path());
    return;
  }
  const TempDir dir;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string link = dir / "launcher";
  std::filesystem::create_symlink(self, link);
  // The filter limits the child to this one test, and the quotes keep a link path with spaces in
  // one piece. Error output is discarded, so just standard output comes back through the pipe.
  const std::string command =
      "PADTHUMP_PRINT_APP_INFO=1 '" + link +
      "' --gtest_filter=ApplicationTest.AppInfoResolvesALauncherLink 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  // Each read brings at most 511 characters, so a long line arrives in pieces and is joined here.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  // pclose() returns the child's exit status; 0 means that its own test run passed too.
  EXPECT_EQ(::pclose(pipe), 0);
  // Searched for rather than compared, because the test framework prints around it. The line end
  // in the pattern rejects a longer path with the same beginning, and the path expected is the
  // real file, not the link.
  EXPECT_NE(output.find("APP=" + self + "\n"), std::string::npos) << output;
}
