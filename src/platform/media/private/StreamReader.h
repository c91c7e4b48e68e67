#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Mixer.h"

class SoundDecoder;

// The media layer's reader: streams what comes after each playing voice's
// head into its ring, and gives back voices that have ended. It runs on its
// own thread, or, for an output pulled by its caller, on whichever thread
// calls Pump().
class StreamReader {
public:
  explicit StreamReader(Mixer& mixer);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  void StartThread();
  void StopThread();
  bool Threaded() const { return fThread.joinable(); }
  // Any thread: asks for a pass soon. Does not allocate.
  void Wake();

  // One pass. Only on the reader thread, or on one thread when not threaded.
  void Pump();
  // Frees every ended voice; the caller makes sure no pass runs meanwhile.
  void ReclaimAll();

  // CPU time the reader thread has used, in nanoseconds; 0 when not threaded.
  int64 CpuTimeNanoseconds() const;

private:
  void Run();
  void Reclaim(int32 index);
  void Stream(int32 index);

  Mixer& fMixer;
  std::vector<std::unique_ptr<SoundDecoder>> fDecoders;
  std::vector<float> fChunk;

  std::thread fThread;
  std::atomic<bool> fQuit{false};
  std::atomic<bool> fWoken{false};
  std::mutex fWakeLock;
  std::condition_variable fWakeSignal;
  std::atomic<clockid_t> fCpuClock{0};
  std::atomic<bool> fHasCpuClock{false};
};
