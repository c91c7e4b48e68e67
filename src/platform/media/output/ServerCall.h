#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "MediaDefs.h"

// Calls into a sound server's library with a time limit. A server that stops
// answering (stopped with SIGSTOP, say) blocks its clients' calls for as long
// as it is stopped, and no library has a time-out of its own; so each call
// runs on a thread of its own and the caller waits at most the limit. A call
// given up on keeps only its own thread; what it makes when it returns at
// last is destroyed there.
namespace ServerCall {

// Whose library a call goes into. Each has state of its own (libjack's is
// shared by every JACK client of the machine), so a call that hangs in one
// holds up no call into the other.
enum class Server { kJack, kStream };

// Calls into server's library that were given up on and have not returned
// yet, and streams of it still being ended.
int32 Outstanding(Server server);
// Blocks SIGPIPE on the calling thread, and so on the threads a library
// starts from it: a write to a server that has just died then fails with
// EPIPE instead of ending the process.
void BlockBrokenPipes();
void CountStarted(Server server);
void CountEnded(Server server);

// A call left running while its caller goes on, which takes what it made
// once it has returned. Destroyed before then, the call is given up on: it
// counts as outstanding until it returns, and what it makes is destroyed on
// its own thread. make, with what it holds, lives until what it made and
// nobody took is gone.
template <typename T>
class Pending {
public:
  Pending(Server server, std::function<std::unique_ptr<T>()> make)
    : fServer(server), fState(std::make_shared<State>())
  {
    fState->make = std::move(make);
    std::thread([state = fState, server] {
      BlockBrokenPipes();
      std::unique_ptr<T> result = state->make();
      std::unique_lock<std::mutex> lock(state->lock);
      if (state->abandoned) {
        lock.unlock();
        result.reset();
        CountEnded(server);
        return;
      }
      state->result = std::move(result);
      state->done = true;
      state->finished.notify_all();
    }).detach();
  }
  // What the call made and nobody took is let go of on a thread of its own,
  // since that too may wait on the server.
  ~Pending()
  {
    std::unique_lock<std::mutex> lock(fState->lock);
    if (!fState->done) {
      fState->abandoned = true;
      CountStarted(fServer);
      return;
    }
    std::unique_ptr<T> left = std::move(fState->result);
    lock.unlock();
    if (!left)
      return;
    CountStarted(fServer);
    std::thread([server = fServer, state = fState, left = std::move(left)]() mutable {
      BlockBrokenPipes();
      left.reset();
      state.reset();
      CountEnded(server);
    }).detach();
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  // Whether the call has returned; never waits for it.
  bool Done() const
  {
    const std::lock_guard<std::mutex> lock(fState->lock);
    return fState->done;
  }
  // Waits at most limit for the call to return; true once it has.
  bool Wait(std::chrono::milliseconds limit)
  {
    std::unique_lock<std::mutex> lock(fState->lock);
    return fState->finished.wait_for(lock, limit, [this] { return fState->done; });
  }
  // What the call made, once it has returned; null before.
  std::unique_ptr<T> Take()
  {
    const std::lock_guard<std::mutex> lock(fState->lock);
    return std::move(fState->result);
  }

private:
  struct State {
    // Only the call's thread runs it.
    std::function<std::unique_ptr<T>()> make;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    std::unique_ptr<T> result;
  };

  const Server fServer;
  // Shared with the call's thread, which may outlive this.
  const std::shared_ptr<State> fState;
};

// Gives what make made, or null when it did not finish within limit.
template <typename T>
std::unique_ptr<T> MakeWithin(Server server, std::chrono::milliseconds limit,
                              std::function<std::unique_ptr<T>()> make)
{
  Pending<T> call(server, std::move(make));
  if (!call.Wait(limit))
    return nullptr;
  return call.Take();
}

// Runs call; false when it did not finish within limit (it goes on, on its
// own thread).
bool RunWithin(Server server, std::chrono::milliseconds limit, std::function<void()> call);

// Lets go of a server stream on a thread of its own, so that whoever ends it
// never waits for the server. keep goes after it.
template <typename T, typename K>
void EndInBackground(Server server, std::shared_ptr<T> doomed, std::shared_ptr<K> keep)
{
  CountStarted(server);
  std::thread([server, doomed = std::move(doomed), keep = std::move(keep)]() mutable {
    BlockBrokenPipes();
    doomed.reset();
    keep.reset();
    CountEnded(server);
  }).detach();
}

}  // namespace ServerCall
