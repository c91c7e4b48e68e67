#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MidiEventQueue.h"

class AlsaMidiInput;
class BMidiLocalConsumer;
class MidiEvents;

// The process's MIDI input: the registered consumers, whose hooks run on the
// audio thread before each render is mixed, and the ports feeding them. The
// JACK port is the media kit's, on the output's own client: its events come
// with the render they fall in. The ALSA sequencer port is read on a thread
// of its own, open only while the output has no JACK port; its notes are
// stamped on arrival and wait in a lock-free queue for the next render.
//
// The consumers are an immutable list the control side replaces; the audio
// thread counts itself in (fHooksRunning) while it reads one, and the list
// replaced is freed only once that count has been seen at zero.
class MidiInput {
public:
  static MidiInput& Get();
  MidiInput(const MidiInput&) = delete;
  MidiInput& operator=(const MidiInput&) = delete;

  // Control side. The first consumer asks for the ports; Remove returns once
  // no hook of that consumer runs.
  void Add(BMidiLocalConsumer* consumer);
  void Remove(BMidiLocalConsumer* consumer);
  // Control side, not from a hook: returns once every hook call that began
  // before it has returned. Hooks never block, so this takes microseconds.
  void WaitForHooks() const;

  // The ALSA port's thread only (or a test standing in for it, while that
  // port is closed): a note that arrived at event.time, to sound one render
  // after its arrival at the frame that falls on. Never locks or allocates;
  // false when no consumer is registered, or the queue is full, and the
  // note is dropped.
  bool QueueArrival(const MidiEvent& event);

  // Whether anything wants MIDI: a consumer is registered. Any thread.
  bool Wanted() const { return fWanted.load(std::memory_order_acquire); }
  bool AlsaOpen() const { return fAlsaOpen.load(std::memory_order_acquire); }
  // Arrivals dropped because the queue was full.
  size_t Dropped() const { return fArrivals.Dropped(); }
  // Arrivals whose frame was already gone when a render took them: they
  // started at that render's first frame, or were dropped when far gone.
  uint64 LateArrivals() const { return fLateArrivals.load(std::memory_order_relaxed); }

private:
  struct Consumers {
    std::vector<BMidiLocalConsumer*> list;
  };
  // What a note of one render is delivered to.
  struct Delivery {
    const Consumers* consumers;
  };

  MidiInput();
  ~MidiInput();

  // The media kit's hook, on the audio thread.
  static void Period(void* cookie, int64 firstFrame, int64 frames, const MidiEvents* events);
  static void DeliverNote(void* cookie, const MidiEvent& event);
  void TakeArrivals(const Consumers* consumers, int64 firstFrame, int64 frames);
  // Control side, under fControlLock: publishes the list and frees the old.
  void Replace(std::unique_ptr<const Consumers> consumers);
  void RunAlsa();
  void ReconcileAlsa();
  void StartThread();
  void StopThread();

  std::atomic<const Consumers*> fConsumers{nullptr};
  mutable std::atomic<int32> fHooksRunning{0};
  MidiEventQueue fArrivals;
  std::atomic<uint64> fLateArrivals{0};

  // Control side: the list's owner, and the ALSA thread.
  std::mutex fControlLock;
  std::unique_ptr<const Consumers> fOwned;
  std::thread fThread;
  // Wakes the ALSA thread to quit.
  int fWakeFd = -1;
  std::atomic<bool> fQuit{false};
  std::atomic<bool> fWanted{false};
  std::atomic<bool> fAlsaOpen{false};

  // ALSA thread only.
  std::unique_ptr<AlsaMidiInput> fAlsa;
  int64 fNextAlsaTry = 0;
  std::vector<MidiEvent> fAlsaNotes;
};
