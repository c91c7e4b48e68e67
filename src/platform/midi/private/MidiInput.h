#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "MidiEventQueue.h"

class AlsaMidiInput;
class BMidiLocalConsumer;

// The process's MIDI input: the registered consumers, the delivery thread
// that calls their hooks, and the ports feeding it. The JACK port is the
// media kit's, on the output's own client; its events come from the audio
// thread through a lock-free queue. The ALSA port is read on the delivery
// thread itself, and open only while the output has no JACK port.
class MidiInput {
public:
  static MidiInput& Get();
  MidiInput(const MidiInput&) = delete;
  MidiInput& operator=(const MidiInput&) = delete;

  // Control side. The first consumer starts the delivery thread; Remove
  // returns once no hook of that consumer runs.
  void Add(BMidiLocalConsumer* consumer);
  void Remove(BMidiLocalConsumer* consumer);

  // Audio thread only (one at a time): queues a parsed note event. Never
  // locks or allocates; a full queue, or no consumer, drops the event.
  void PushFromAudioThread(const MidiEvent& event);
  // Audio thread only: wakes the delivery thread once the cycle's events are
  // queued.
  void WakeFromAudioThread();

  // Whether anything wants MIDI: a consumer is registered. Any thread.
  bool Wanted() const { return fWanted.load(std::memory_order_acquire); }
  bool AlsaOpen() const { return fAlsaOpen.load(std::memory_order_acquire); }
  size_t Dropped() const { return fQueue.Dropped(); }

private:
  MidiInput();
  ~MidiInput();

  // The media kit's hook for the JACK port, on the audio thread.
  static void JackEvent(void* cookie, const uint8* data, size_t size, int64 frame);
  void Run();
  void ReconcileAlsa();
  void Deliver(const MidiEvent& event);
  // Unless always, only once no consumer is left.
  void StopThread(bool always);

  MidiEventQueue fQueue;
  // Counted by the audio thread, drained by the delivery thread's poll.
  int fWakeFd = -1;

  // Held while a hook runs, so Remove() waits for it.
  std::mutex fConsumersLock;
  std::set<BMidiLocalConsumer*> fConsumers;

  // Control side, under fThreadLock.
  std::mutex fThreadLock;
  std::thread fThread;
  std::atomic<bool> fQuit{false};
  std::atomic<bool> fWanted{false};
  std::atomic<bool> fAlsaOpen{false};

  // Delivery thread only.
  std::unique_ptr<AlsaMidiInput> fAlsa;
  int64 fNextAlsaTry = 0;
  std::vector<MidiEvent> fAlsaNotes;
};
