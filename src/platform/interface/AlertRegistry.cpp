/*
 * Keeps the list of open alerts and lets threads wait for one to open or close. Opened() and
 * Closed() change the list under fMutex and then notify fChanged, on which WaitClosed() and
 * WaitOldest() sleep. The observer pointer is atomic and the last return time is kept per thread,
 * so neither needs the lock to be read.
 */
#include "AlertRegistry.h"

#include <QMessageBox>

#include <chrono>

#include <GuiThread.h>
#include <OS.h>

std::atomic<AlertObserver*> AlertRegistry::sObserver{nullptr};

void AlertRegistry::SetObserver(AlertObserver* observer) { sObserver = observer; }

namespace {

thread_local bigtime_t tLastReturn = 0;

}  // namespace

bigtime_t AlertRegistry::LastReturnOnThisThread() { return tLastReturn; }

void AlertRegistry::NoteReturnOnThisThread() { tLastReturn = system_time(); }

AlertRegistry& AlertRegistry::Get()
{
  // Created on first use and never deleted, so the pointer the ending hook holds stays valid.
  static AlertRegistry* registry = [] {
    auto* created = new AlertRegistry();
    // An application that ends releases the loopers waiting in alerts.
    GuiThread::AddEndingHook([created] { created->DismissAll(); });
    return created;
  }();
  return *registry;
}

void AlertRegistry::Opened(const std::shared_ptr<OpenAlert>& alert)
{
  const std::lock_guard guard(fMutex);
  // The observer runs with fMutex held, so it must not call a method here that locks it.
  if (AlertObserver* observer = sObserver.load())
    observer->Opened(alert->content);
  fOpen.push_back(alert);
  fChanged.notify_all();
}

void AlertRegistry::Closed(const std::shared_ptr<OpenAlert>& alert, int32 result)
{
  const std::lock_guard guard(fMutex);
  alert->result = result;
  alert->done = true;
  alert->box = nullptr;
  alert->buttons.clear();
  fOpen.remove(alert);
  fChanged.notify_all();
}

int32 AlertRegistry::WaitClosed(const std::shared_ptr<OpenAlert>& alert)
{
  std::unique_lock guard(fMutex);
  fChanged.wait(guard, [&] { return alert->done; });
  return alert->result;
}

bool AlertRegistry::IsClosed(const std::shared_ptr<OpenAlert>& alert)
{
  const std::lock_guard guard(fMutex);
  return alert->done;
}

void AlertRegistry::DismissAll()
{
  // The boxes are collected under the lock but rejected after it is released, because reject()
  // leads to Closed(), which locks fMutex itself and removes from fOpen.
  std::vector<QMessageBox*> boxes;
  {
    const std::lock_guard guard(fMutex);
    for (const auto& alert : fOpen) {
      if (alert->box != nullptr)
        boxes.push_back(alert->box);
    }
  }
  // Rejecting closes the box, whose own handling then records the result.
  for (QMessageBox* box : boxes)
    box->reject();
}

int32 AlertRegistry::CountOpen()
{
  const std::lock_guard guard(fMutex);
  return static_cast<int32>(fOpen.size());
}

std::shared_ptr<AlertRegistry::OpenAlert> AlertRegistry::WaitOldest(bigtime_t timeout)
{
  std::unique_lock guard(fMutex);
  // An alert already open is returned without waiting; a timeout gives null.
  if (!fChanged.wait_for(guard, std::chrono::microseconds(timeout),
                         [this] { return !fOpen.empty(); }))
    return nullptr;
  return fOpen.front();
}
