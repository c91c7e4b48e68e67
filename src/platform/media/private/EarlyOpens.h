#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MediaDefs.h"

class SoundSource;

// The early opens of a BSoundPrefetch: files opened as sound by worker
// threads, in the order given, each kept until a sound takes it or this goes.
// While it is registered, a new BSound looks here first.
class EarlyOpens {
public:
  // Paths already resolved as a sound's entry_ref holds them.
  explicit EarlyOpens(std::vector<std::string> paths);
  // Stops the workers once their current open is done, and closes what no
  // sound took.
  ~EarlyOpens();
  EarlyOpens(const EarlyOpens&) = delete;
  EarlyOpens& operator=(const EarlyOpens&) = delete;

  // Makes the opens visible to new sounds, and no longer.
  static void Register(const std::shared_ptr<EarlyOpens>& opens);
  static void Unregister(const EarlyOpens* opens);

  // The early open of the file at path, when some registered set has one and
  // the file is still as that open found it; waits for one under way. Null
  // when the caller is to open the file itself: no early open of it, one not
  // begun yet (which then never begins), one that failed, or a file changed
  // since. Each early open is taken once.
  static std::shared_ptr<SoundSource> Take(const std::string& path);

  // For tests: sounds that took an early open, and early opens of the
  // registered sets not yet begun or done.
  static uint64 TakenCount();
  static int32 UnderWay();

private:
  enum class State { kWaiting, kOpening, kOpened, kTaken };
  struct Entry {
    std::string path;
    State state = State::kWaiting;
    std::shared_ptr<SoundSource> source;
  };

  // Gives false when this set has no early open of the path left.
  bool TakeFrom(const std::string& path, std::shared_ptr<SoundSource>* source);
  void Work();

  std::mutex fLock;
  std::condition_variable fOpened;
  std::vector<Entry> fEntries;
  bool fStopping = false;
  std::vector<std::thread> fWorkers;
};
