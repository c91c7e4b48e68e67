/*
 * Sets priorities on live threads with set_thread_priority and asks the system's scheduler what
 * came of them. IdleThread supplies a waiting thread for each case; the second test uses ids that
 * name no running thread.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <OS.h>

namespace {

// A thread that waits until told to end, so its id stays valid meanwhile.
class IdleThread {
public:
  // Returns only once the thread has stored its id, with 0 meaning not yet, so Id can read it
  // later without the lock.
  IdleThread()
    : fThread([this] {
        std::unique_lock<std::mutex> lock(fLock);
        fId = find_thread(nullptr);
        fChanged.notify_all();
        fChanged.wait(lock, [this] { return fEnd; });
      })
  {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait(lock, [this] { return fId != 0; });
  }
  // The flag is set under the lock so that the waiting thread cannot miss the wake-up, and the
  // join comes before the members it uses are destroyed.
  ~IdleThread()
  {
    {
      std::lock_guard<std::mutex> lock(fLock);
      fEnd = true;
    }
    fChanged.notify_all();
    fThread.join();
  }
  thread_id Id() const { return fId; }

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  thread_id fId = 0;
  bool fEnd = false;
  // Must stay last: the thread starts in the initializer list and uses the members above at once.
  std::thread fThread;
};

TEST(ThreadPriority, RealTimePrioritiesRunFifoAtLowLevelsAndOthersAtANiceness)
{
  struct Case {
    int32 priority;
    int policy;
    int level;  // the real-time level, or the niceness
  };
  const Case cases[] = {
      {B_REAL_TIME_DISPLAY_PRIORITY, SCHED_FIFO, 1},
      {B_URGENT_PRIORITY, SCHED_FIFO, 3},
      {B_REAL_TIME_PRIORITY, SCHED_FIFO, 5},
      {B_NORMAL_PRIORITY, SCHED_OTHER, 0},
      {B_LOW_PRIORITY, SCHED_OTHER, 2},
      {1, SCHED_OTHER, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("priority " + std::to_string(c.priority));
    IdleThread thread;
    const status_t status = set_thread_priority(thread.Id(), c.priority);
    // Real-time scheduling usually needs a privilege, so a refusal skips the case instead of
    // failing it.
    if (c.policy == SCHED_FIFO && status == B_NOT_ALLOWED) {
      std::cout << "real-time priorities are not allowed here; not checked\n";
      continue;
    }
    ASSERT_EQ(status, B_OK);
    EXPECT_EQ(sched_getscheduler(thread.Id()), c.policy);
    if (c.policy == SCHED_FIFO) {
      sched_param param = {};
      ASSERT_EQ(sched_getparam(thread.Id(), &param), 0);
      EXPECT_EQ(param.sched_priority, c.level);
    } else {
      // getpriority may return -1 as a valid niceness, so only errno, cleared first, shows an
      // error.
      errno = 0;
      EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(thread.Id())), c.level);
      EXPECT_EQ(errno, 0);
    }
  }
}

TEST(ThreadPriority, ThreadsThatAreNotThereAreRefused)
{
  thread_id gone = 0;
  // The join makes sure that the thread has ended before its id is used.
  std::thread([&] { gone = find_thread(nullptr); }).join();
  EXPECT_EQ(set_thread_priority(gone, B_NORMAL_PRIORITY), B_BAD_THREAD_ID);
  EXPECT_EQ(set_thread_priority(-1, B_NORMAL_PRIORITY), B_BAD_THREAD_ID);
  EXPECT_EQ(set_thread_priority(0, B_NORMAL_PRIORITY), B_BAD_THREAD_ID);
  EXPECT_EQ(find_thread("a name"), B_NAME_NOT_FOUND);
  EXPECT_GT(find_thread(nullptr), 0);
}

}  // namespace
