#include "GuiThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Qt's event queue orders everything a thread did before posting before the
// event's delivery, and a BlockingQueuedConnection orders the work before the
// caller's return, but through locks of Qt's own that the thread sanitizer
// cannot see. The work therefore travels in an event of ours, and this
// counter stands for the queue's lock: released by every poster once the event
// is built, acquired on the main thread before the event is touched.
std::atomic<unsigned> gQueueOrder{0};

// A caller of Call() waits here until its work has run, or has been dropped
// undelivered because the carrier went away.
class Waiter {
public:
  void Finish()
  {
    // Notified under the lock: the waiter's frame may go once it is let go.
    const std::lock_guard guard(fMutex);
    fDone = true;
    fFinished.notify_all();
  }

  void Wait()
  {
    std::unique_lock guard(fMutex);
    fFinished.wait(guard, [this] { return fDone; });
  }

private:
  std::mutex fMutex;
  std::condition_variable fFinished;
  bool fDone = false;
};

QEvent::Type WorkEventType()
{
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class WorkEvent : public QEvent {
public:
  WorkEvent(std::function<void()> work, Waiter* waiter)
    : QEvent(WorkEventType()), fWork(std::move(work)), fWaiter(waiter)
  {}

  // Qt deletes the event on the main thread, after delivery or, when the
  // carrier goes first, without it.
  ~WorkEvent() override
  {
    gQueueOrder.load(std::memory_order_acquire);
    if (fWaiter != nullptr)
      fWaiter->Finish();
  }

  void Run() { fWork(); }

private:
  std::function<void()> fWork;
  Waiter* fWaiter;
};

class Carrier : public QObject {
public:
  bool event(QEvent* event) override
  {
    gQueueOrder.load(std::memory_order_acquire);
    if (event->type() != WorkEventType())
      return QObject::event(event);
    static_cast<WorkEvent*>(event)->Run();
    return true;
  }
};

// Lives on the main thread; work sent to it runs there.
std::atomic<Carrier*> gCarrier{nullptr};
std::atomic<int> gGeneration{0};

void Send(Carrier* carrier, std::function<void()> work, Waiter* waiter)
{
  auto* event = new WorkEvent(std::move(work), waiter);
  gQueueOrder.fetch_add(1, std::memory_order_release);
  // Owned by Qt's event queue from here.
  QCoreApplication::postEvent(carrier, event);
}

std::mutex gHooksMutex;

std::vector<std::function<void()>>& Hooks()
{
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

}  // namespace

void GuiThread::AddEndingHook(std::function<void()> hook)
{
  const std::lock_guard guard(gHooksMutex);
  Hooks().push_back(std::move(hook));
}

void GuiThread::RunEndingHooks()
{
  std::vector<std::function<void()>> hooks;
  {
    const std::lock_guard guard(gHooksMutex);
    hooks = Hooks();
  }
  for (const auto& hook : hooks)
    hook();
}

void GuiThread::Start()
{
  if (gCarrier.load() == nullptr) {
    gCarrier = new Carrier();
    ++gGeneration;
  }
}

int GuiThread::Generation() { return gGeneration; }

void GuiThread::Stop() { delete gCarrier.exchange(nullptr); }

bool GuiThread::IsCurrent()
{
  const QCoreApplication* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

void GuiThread::Call(const std::function<void()>& work)
{
  Carrier* carrier = gCarrier.load();
  if (carrier == nullptr || IsCurrent()) {
    work();
    return;
  }
  // Never from the main thread itself: waiting for one's own thread waits
  // forever.
  Waiter waiter;
  Send(
      carrier, [&work] { work(); }, &waiter);
  waiter.Wait();
}

void GuiThread::Post(std::function<void()> work)
{
  Carrier* carrier = gCarrier.load();
  if (carrier == nullptr || IsCurrent()) {
    work();
    return;
  }
  Send(carrier, std::move(work), nullptr);
}

void GuiThread::Later(std::function<void()> work)
{
  Carrier* carrier = gCarrier.load();
  if (carrier == nullptr) {
    work();
    return;
  }
  Send(carrier, std::move(work), nullptr);
}

bool GuiThread::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
  if (done())
    return true;
  const auto start = std::chrono::steady_clock::now();
  const auto expired = [&] {
    return timeoutMs >= 0 &&
           std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs);
  };
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || expired())
      loop.quit();
  });
  poll.start();
  // An application quit ends every event loop of the thread; this one goes on
  // until its own condition holds.
  while (!done() && !expired())
    loop.exec();
  return done();
}
