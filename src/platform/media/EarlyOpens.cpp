#include "EarlyOpens.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "SoundSource.h"

namespace {

// Enough to hide most of ten opens behind the first, few enough to leave
// the machine's other cores to the rest of start-up.
constexpr unsigned kMostWorkers = 4;

std::mutex gRegisteredLock;
// Guarded by gRegisteredLock.
std::vector<std::shared_ptr<EarlyOpens>> gRegistered;
std::atomic<uint64> gTaken{0};

// Only regular files are opened early: opening a device or a FIFO may do
// something of its own, and a sound made for one opens it itself.
bool IsRegularFile(const std::string& path)
{
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

EarlyOpens::EarlyOpens(std::vector<std::string> paths)
{
  for (std::string& path : paths)
    if (!path.empty())
      fEntries.push_back({std::move(path), State::kWaiting, nullptr});
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const unsigned workers =
      std::min({kMostWorkers, cores - 1, static_cast<unsigned>(fEntries.size())});
  for (unsigned w = 0; w < workers; w++)
    fWorkers.emplace_back(&EarlyOpens::Work, this);
}

EarlyOpens::~EarlyOpens()
{
  {
    const std::lock_guard<std::mutex> lock(fLock);
    fStopping = true;
  }
  for (std::thread& worker : fWorkers)
    worker.join();
}

void EarlyOpens::Register(const std::shared_ptr<EarlyOpens>& opens)
{
  const std::lock_guard<std::mutex> lock(gRegisteredLock);
  gRegistered.push_back(opens);
}

void EarlyOpens::Unregister(const EarlyOpens* opens)
{
  const std::lock_guard<std::mutex> lock(gRegisteredLock);
  std::erase_if(gRegistered, [opens](const auto& kept) { return kept.get() == opens; });
}

std::shared_ptr<SoundSource> EarlyOpens::Take(const std::string& path)
{
  std::vector<std::shared_ptr<EarlyOpens>> registered;
  {
    const std::lock_guard<std::mutex> lock(gRegisteredLock);
    if (gRegistered.empty())
      return nullptr;
    registered = gRegistered;
  }
  for (const auto& opens : registered) {
    std::shared_ptr<SoundSource> source;
    if (opens->TakeFrom(path, &source))
      return source;
  }
  return nullptr;
}

bool EarlyOpens::TakeFrom(const std::string& path, std::shared_ptr<SoundSource>* source)
{
  std::unique_lock<std::mutex> lock(fLock);
  const auto entry = std::find_if(fEntries.begin(), fEntries.end(), [&path](const Entry& e) {
    return e.path == path && e.state != State::kTaken;
  });
  if (entry == fEntries.end())
    return false;
  // The caller opens a file no worker has begun on itself rather than wait
  // behind the others.
  const bool begun = entry->state != State::kWaiting;
  fOpened.wait(lock, [&] { return entry->state != State::kOpening; });
  entry->state = State::kTaken;
  std::shared_ptr<SoundSource> early = std::move(entry->source);
  lock.unlock();
  // Looked at after the wait and on the caller's thread: the verdict is the
  // file's as it is now, not as it was when the worker opened it.
  if (begun && early != nullptr && early->StillAt(path)) {
    *source = std::move(early);
    gTaken.fetch_add(1, std::memory_order_relaxed);
  }
  return true;
}

uint64 EarlyOpens::TakenCount() { return gTaken.load(std::memory_order_relaxed); }

int32 EarlyOpens::UnderWay()
{
  const std::lock_guard<std::mutex> registeredLock(gRegisteredLock);
  int32 count = 0;
  for (const auto& opens : gRegistered) {
    const std::lock_guard<std::mutex> lock(opens->fLock);
    count += static_cast<int32>(std::count_if(
        opens->fEntries.begin(), opens->fEntries.end(),
        [](const Entry& e) { return e.state == State::kWaiting || e.state == State::kOpening; }));
  }
  return count;
}

void EarlyOpens::Work()
{
  std::unique_lock<std::mutex> lock(fLock);
  for (;;) {
    const auto entry = std::find_if(fEntries.begin(), fEntries.end(),
                                    [](const Entry& e) { return e.state == State::kWaiting; });
    if (fStopping || entry == fEntries.end())
      return;
    entry->state = State::kOpening;
    const std::string path = entry->path;
    lock.unlock();
    std::shared_ptr<SoundSource> source;
    if (IsRegularFile(path) && SoundSource::Open(path, false, &source) != B_OK)
      source.reset();
    lock.lock();
    // The vector never grows or shrinks once the workers run, so the entry
    // is where it was.
    entry->state = State::kOpened;
    entry->source = std::move(source);
    fOpened.notify_all();
  }
}
