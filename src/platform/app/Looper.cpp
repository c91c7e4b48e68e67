#include "Looper.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <utility>

#include "AppDefs.h"
#include "GuiThread.h"
#include "HandlerRegistry.h"
#include "LooperRegistry.h"
#include "Message.h"

namespace {

// Ends a looper's loop without asking QuitRequested(); the platform's own.
constexpr uint32 kQuitNow = '_LQN';

thread_id CurrentThreadId() { return static_cast<thread_id>(::syscall(SYS_gettid)); }

// A negative timeout waits for ever; a positive one never rounds down to no
// wait at all.
int Milliseconds(bigtime_t timeout)
{
  if (timeout < 0)
    return -1;
  return static_cast<int>(std::min<bigtime_t>((timeout + 999) / 1000, INT_MAX));
}

struct Envelope {
  std::unique_ptr<BMessage> message;
  // Null for the looper itself.
  BHandler* handler = nullptr;
  uint64 token = 0;
};

}  // namespace

struct BLooper::Impl {
  std::mutex queueMutex;
  std::condition_variable queueChanged;
  std::deque<Envelope> queue;
  uint64 posted = 0;
  uint64 handled = 0;
  // Set by the looper's own thread as it ends; later posts are refused.
  bool ended = false;
  // Posts past the queue that have not finished waking the looper yet; its
  // thread waits for them before it deletes the looper.
  std::atomic<int32> waking{0};
  // Whether whoever empties the queue has found it empty and waits to be
  // woken; the first post after that wakes it, and the posts that follow
  // before it looks again need not. True at first, since nothing may look
  // before a post wakes it.
  bool asleep = true;
  bool dispatching = false;

  std::recursive_mutex lock;
  // Who holds lock, and how often; written by the holder only.
  std::atomic<std::thread::id> lockOwner{};
  int32 lockDepth = 0;
  std::atomic<thread_id> thread{-1};
  std::atomic<std::thread::id> threadId{};
  std::atomic<bool> running{false};
  std::atomic<bool> quitting{false};
};

LooperRegistry& LooperRegistry::Get()
{
  static LooperRegistry registry;
  return registry;
}

LooperRegistry::~LooperRegistry()
{
  // Without an application nobody ends the loopers; their threads are left
  // to the end of the process.
  for (std::thread& thread : fThreads) {
    if (thread.joinable())
      thread.detach();
  }
}

void LooperRegistry::Add(BLooper* looper)
{
  const std::lock_guard guard(fMutex);
  fLive.insert(looper);
}

void LooperRegistry::Remove(BLooper* looper)
{
  const std::lock_guard guard(fMutex);
  fLive.erase(looper);
}

void LooperRegistry::AddThread(std::thread thread)
{
  const std::lock_guard guard(fMutex);
  fThreads.push_back(std::move(thread));
}

bool LooperRegistry::WithLive(const BLooper* looper, const std::function<void(BLooper*)>& work)
{
  const std::lock_guard guard(fMutex);
  if (looper == nullptr || fLive.count(looper) == 0)
    return false;
  work(const_cast<BLooper*>(looper));
  return true;
}

bool LooperRegistry::IsAlive(const BLooper* looper)
{
  const std::lock_guard guard(fMutex);
  return fLive.count(looper) != 0;
}

bool LooperRegistry::AnyRunningBut(const BLooper* except)
{
  const std::lock_guard guard(fMutex);
  for (const BLooper* looper : fLive) {
    if (looper != except && looper->fImpl->running)
      return true;
  }
  return false;
}

void LooperRegistry::EndAll(const BLooper* except)
{
  {
    const std::lock_guard guard(fMutex);
    for (const BLooper* looper : fLive) {
      if (looper != except && looper->fImpl->running)
        const_cast<BLooper*>(looper)->PostUrgent(kQuitNow);
    }
  }
  // Ending loopers may still need the toolkit (a window hides and deletes its
  // widgets), so the main thread keeps running its events meanwhile.
  const auto done = [this, except] { return !AnyRunningBut(except); };
  if (GuiThread::IsCurrent()) {
    GuiThread::PumpUntil([&] {
      // A looper waiting in an alert could never end otherwise.
      GuiThread::RunEndingHooks();
      return done();
    });
  } else {
    while (!done())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  JoinFinished();
}

void LooperRegistry::JoinFinished()
{
  std::vector<std::thread> threads;
  {
    const std::lock_guard guard(fMutex);
    threads.swap(fThreads);
  }
  for (std::thread& thread : threads)
    thread.join();
}

status_t LooperRegistry::WaitUntilIdle(BLooper* looper, bigtime_t timeout)
{
  LooperRegistry& registry = Get();
  uint64 target = 0;
  if (!registry.WithLive(looper, [&](BLooper* live) {
        const std::lock_guard guard(live->fImpl->queueMutex);
        target = live->fImpl->posted;
      }))
    return B_BAD_VALUE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
  for (;;) {
    bool idle = false;
    if (!registry.WithLive(looper, [&](BLooper* live) {
          const std::lock_guard guard(live->fImpl->queueMutex);
          idle = live->fImpl->handled >= target;
        }))
      return B_BAD_VALUE;
    if (idle)
      return B_OK;
    if (std::chrono::steady_clock::now() >= deadline)
      return B_TIMED_OUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

status_t LooperRegistry::WaitUntilGone(const BLooper* looper, bigtime_t timeout)
{
  LooperRegistry& registry = Get();
  const auto gone = [&] { return !registry.IsAlive(looper); };
  if (GuiThread::IsCurrent())
    return GuiThread::PumpUntil(gone, Milliseconds(timeout)) ? B_OK : B_TIMED_OUT;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
  while (!gone()) {
    if (timeout >= 0 && std::chrono::steady_clock::now() >= deadline)
      return B_TIMED_OUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return B_OK;
}

BLooper::BLooper(const char* name) : BHandler(name), fImpl(std::make_unique<Impl>())
{
  SetLooper(this);
  LooperRegistry::Get().Add(this);
}

BLooper::~BLooper() { LooperRegistry::Get().Remove(this); }

status_t BLooper::PostMessage(uint32 command)
{
  BMessage message(command);
  return PostMessage(&message);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler)
{
  if (handler == nullptr || handler == this)
    return PostTo(message, nullptr, 0);
  return PostTo(message, handler, HandlerRegistry::Get().TokenOf(handler));
}

status_t BLooper::PostTo(BMessage* message, BHandler* handler, uint64 token)
{
  if (message == nullptr)
    return B_BAD_VALUE;
  if (handler != nullptr &&
      (!HandlerRegistry::Get().IsAlive(handler, token) || handler->Looper() != this))
    return B_BAD_HANDLER;
  return Enqueue(std::make_unique<BMessage>(*message), handler, token, false);
}

void BLooper::PostUrgent(uint32 command)
{
  // Ahead of everything queued: a looper told to end drops what waits.
  Enqueue(std::make_unique<BMessage>(command), nullptr, 0, true);
}

status_t BLooper::Enqueue(std::unique_ptr<BMessage> message, BHandler* handler, uint64 token,
                          bool urgent)
{
  bool wake = false;
  {
    const std::lock_guard guard(fImpl->queueMutex);
    if (fImpl->ended)
      return B_BAD_VALUE;
    Envelope envelope{std::move(message), handler, token};
    if (urgent)
      fImpl->queue.push_front(std::move(envelope));
    else
      fImpl->queue.push_back(std::move(envelope));
    ++fImpl->posted;
    wake = std::exchange(fImpl->asleep, false);
    fImpl->waking.fetch_add(1, std::memory_order_relaxed);
  }
  // The message may be the one that ends the looper: its thread deletes the
  // looper only once this wake-up is over.
  if (wake)
    WakeUp();
  fImpl->waking.fetch_sub(1, std::memory_order_release);
  return B_OK;
}

void BLooper::WakeUp() { fImpl->queueChanged.notify_all(); }

thread_id BLooper::Run()
{
  if (fImpl->running.exchange(true))
    return fImpl->thread;
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  std::thread thread([this, &started] {
    fImpl->thread = CurrentThreadId();
    fImpl->threadId = std::this_thread::get_id();
    started.set_value();
    ThreadLoop();
  });
  ready.wait();
  const thread_id id = fImpl->thread;
  LooperRegistry::Get().AddThread(std::move(thread));
  return id;
}

void BLooper::ThreadLoop()
{
  for (;;) {
    Envelope envelope;
    {
      std::unique_lock guard(fImpl->queueMutex);
      while (fImpl->queue.empty()) {
        fImpl->asleep = true;
        fImpl->queueChanged.wait(guard);
      }
      fImpl->asleep = false;
      envelope = std::move(fImpl->queue.front());
      fImpl->queue.pop_front();
    }
    if (envelope.message->what == kQuitNow && envelope.handler == nullptr)
      fImpl->quitting = true;
    else
      Deliver(envelope.message.get(), envelope.handler, envelope.token);
    {
      const std::lock_guard guard(fImpl->queueMutex);
      ++fImpl->handled;
      fImpl->ended = fImpl->quitting;
    }
    if (fImpl->ended)
      break;
  }
  while (fImpl->waking.load(std::memory_order_acquire) != 0)
    std::this_thread::yield();
  // A looper that quits deletes itself, as the platform's loopers do.
  delete this;
}

void BLooper::DispatchPending()
{
  // Messages are handled one at a time even when handling one runs a nested
  // event loop (an alert on the main thread) that would call this again.
  if (fImpl->dispatching)
    return;
  fImpl->dispatching = true;
  for (;;) {
    Envelope envelope;
    {
      const std::lock_guard guard(fImpl->queueMutex);
      if (fImpl->queue.empty()) {
        fImpl->asleep = true;
        break;
      }
      envelope = std::move(fImpl->queue.front());
      fImpl->queue.pop_front();
    }
    if (envelope.message->what != kQuitNow)
      Deliver(envelope.message.get(), envelope.handler, envelope.token);
    const std::lock_guard guard(fImpl->queueMutex);
    ++fImpl->handled;
  }
  fImpl->dispatching = false;
}

void BLooper::Deliver(BMessage* message, BHandler* handler, uint64 token)
{
  Lock();
  // Checked under the lock, which whoever deletes a view of a running window
  // holds: a handler deleted, or moved to another looper, since the message
  // was posted never receives it.
  if (handler == nullptr)
    DispatchMessage(message, this);
  else if (HandlerRegistry::Get().IsAlive(handler, token) && handler->Looper() == this)
    DispatchMessage(message, handler);
  Unlock();
}

bool BLooper::QuitRequested() { return true; }

void BLooper::Quit()
{
  if (!fImpl->running) {
    // The caller may hold the lock, as the platform asks of Quit(): a mutex
    // must not be destroyed while it is held.
    while (fImpl->lockOwner.load() == std::this_thread::get_id())
      Unlock();
    delete this;
    return;
  }
  if (fImpl->threadId.load() == std::this_thread::get_id()) {
    fImpl->quitting = true;
    return;
  }
  PostMessage(kQuitNow);
  LooperRegistry::WaitUntilGone(this, -1);
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
  if (message->what == B_QUIT_REQUESTED && handler == this) {
    if (QuitRequested())
      Quit();
    return;
  }
  handler->MessageReceived(message);
}

thread_id BLooper::Thread() const { return fImpl->thread; }

bool BLooper::IsRunning() const { return fImpl->running; }

bool BLooper::Lock()
{
  fImpl->lock.lock();
  if (fImpl->lockDepth++ == 0)
    fImpl->lockOwner = std::this_thread::get_id();
  return true;
}

void BLooper::Unlock()
{
  if (--fImpl->lockDepth == 0)
    fImpl->lockOwner = std::thread::id();
  fImpl->lock.unlock();
}

void BLooper::AdoptCallingThread()
{
  fImpl->thread = CurrentThreadId();
  fImpl->threadId = std::this_thread::get_id();
}
