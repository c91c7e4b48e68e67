#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <SupportDefs.h>

class BLooper;

// Every looper alive, and the threads of those that ran. Lets a messenger
// post only to a looper that still exists, and lets the application end all
// loopers and wait for their threads before it goes.
class LooperRegistry {
public:
  static LooperRegistry& Get();
  ~LooperRegistry();

  void Add(BLooper* looper);
  void Remove(BLooper* looper);
  void AddThread(std::thread thread);

  // Runs work while the looper is sure to stay alive; false if it is gone.
  bool WithLive(const BLooper* looper, const std::function<void(BLooper*)>& work);
  bool IsAlive(const BLooper* looper);
  // Asks every running looper but `except` to quit at once, without asking,
  // and waits until they have gone and their threads have ended.
  void EndAll(const BLooper* except);

  static status_t WaitUntilIdle(BLooper* looper, bigtime_t timeout);
  static status_t WaitUntilGone(const BLooper* looper, bigtime_t timeout);

private:
  bool AnyRunningBut(const BLooper* except);
  void JoinFinished();

  std::mutex fMutex;
  std::set<const BLooper*> fLive;
  std::vector<std::thread> fThreads;
};
