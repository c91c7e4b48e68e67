#include "GuiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

// Lives on the main thread; work sent to it runs there.
std::atomic<QObject*> gCarrier{nullptr};
std::atomic<int> gGeneration{0};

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
    gCarrier = new QObject();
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
  QObject* carrier = gCarrier.load();
  if (carrier == nullptr || IsCurrent()) {
    work();
    return;
  }
  // Never from the main thread itself: a blocking queued call to one's own
  // thread waits forever.
  QMetaObject::invokeMethod(carrier, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void GuiThread::Post(std::function<void()> work)
{
  QObject* carrier = gCarrier.load();
  if (carrier == nullptr || IsCurrent()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(carrier, std::move(work), Qt::QueuedConnection);
}

void GuiThread::Later(std::function<void()> work)
{
  QObject* carrier = gCarrier.load();
  if (carrier == nullptr) {
    work();
    return;
  }
  QMetaObject::invokeMethod(carrier, std::move(work), Qt::QueuedConnection);
}

bool GuiThread::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
  if (done())
    return true;
  const auto start = std::chrono::steady_clock::now();
  const auto expired = [&] {
    return timeoutMs >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs);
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
