/*
 * Holds one observer pointer for the whole process, null until set; replacing it does not delete
 * the old one.
 */
#include "WindowObserver.h"

#include <atomic>

namespace {

std::atomic<WindowObserver*> sObserver{nullptr};

}  // namespace

void WindowObserver::Set(WindowObserver* observer) { sObserver = observer; }

WindowObserver* WindowObserver::Get() { return sObserver.load(); }
