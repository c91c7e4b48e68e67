#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "InterfaceTesting.h"

class QAbstractButton;
class QMessageBox;

// The alerts open now and a log of all shown so far, for the test support.
class AlertRegistry {
public:
  struct OpenAlert {
    InterfaceTesting::AlertInfo info;
    QMessageBox* box = nullptr;  // main thread only
    std::vector<QAbstractButton*> buttons;  // in the alert's order; main thread only
    int32 result = -1;
    bool done = false;
  };

  static AlertRegistry& Get();

  void Opened(const std::shared_ptr<OpenAlert>& alert);
  void Closed(const std::shared_ptr<OpenAlert>& alert, int32 result);
  // Waits until the alert is closed and gives its result.
  int32 WaitClosed(const std::shared_ptr<OpenAlert>& alert);
  bool IsClosed(const std::shared_ptr<OpenAlert>& alert);

  // Dismisses every open alert as its last button would; main thread.
  void DismissAll();

  std::vector<InterfaceTesting::AlertInfo> Log();
  int32 CountOpen();
  // The oldest open alert, waiting up to timeout microseconds for one.
  std::shared_ptr<OpenAlert> WaitOldest(bigtime_t timeout);

private:
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::list<std::shared_ptr<OpenAlert>> fOpen;
  std::vector<InterfaceTesting::AlertInfo> fLog;
  int fLogGeneration = 0;
};
