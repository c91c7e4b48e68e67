#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits until done() holds, checking every 20 ms; false if it still does not
// hold after the timeout.
inline bool PollUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
