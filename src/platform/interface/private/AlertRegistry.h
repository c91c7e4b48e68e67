#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "InterfaceDefs.h"

class QAbstractButton;
class QMessageBox;

// What an alert shows.
struct AlertContent {
  std::string title;
  std::string text;
  alert_type type = B_EMPTY_ALERT;
  std::vector<std::string> buttons;
};

// Told of every alert as it opens, before anyone can see it open.
class AlertObserver {
public:
  virtual ~AlertObserver() = default;
  // Under the registry's lock: must not call back into the registry.
  virtual void Opened(const AlertContent& content) = 0;
};

// The alerts open now. They are dismissed when the application ends, so no
// looper stays blocked in Go().
class AlertRegistry {
public:
  struct OpenAlert {
    AlertContent content;
    QMessageBox* box = nullptr;             // main thread only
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

  int32 CountOpen();
  // The oldest open alert, waiting up to timeout microseconds for one.
  std::shared_ptr<OpenAlert> WaitOldest(bigtime_t timeout);

  // One observer at most, set before the first alert opens; null for none.
  static void SetObserver(AlertObserver* observer);

  // When the last Go() on the calling thread returned (system_time()), or 0.
  static bigtime_t LastReturnOnThisThread();
  static void NoteReturnOnThisThread();

private:
  static std::atomic<AlertObserver*> sObserver;

  std::mutex fMutex;
  std::condition_variable fChanged;
  std::list<std::shared_ptr<OpenAlert>> fOpen;
};
