#include "MidiInput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include <MidiInputHook.h>
#include <OS.h>

#include "AlsaMidiInput.h"
#include "MidiConsumer.h"

namespace {

// How often the ALSA thread looks at the ports without being woken, and how
// long it waits before trying a sequencer that failed to open again.
constexpr int kIdlePollMs = 200;
constexpr bigtime_t kAlsaRetryUs = 5000000;
// An arrival whose frame is gone by more than this when a render takes it is
// dropped rather than played.
constexpr bigtime_t kLateArrivalUs = 50000;

}  // namespace

MidiInput& MidiInput::Get()
{
  static MidiInput input;
  return input;
}

MidiInput::MidiInput() : fWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
  // The media kit is made first, so that it is still there when this input
  // lets go of its hook at the process's end.
  MediaMidi::PortOpen();
}

MidiInput::~MidiInput()
{
  // Consumers still registered at the process's end hear nothing more.
  const std::lock_guard<std::mutex> lock(fControlLock);
  MediaMidi::SetPeriodHook(nullptr, nullptr);
  Replace(nullptr);
  StopThread();
  if (fWakeFd >= 0)
    close(fWakeFd);
}

void MidiInput::Add(BMidiLocalConsumer* consumer)
{
  const std::lock_guard<std::mutex> lock(fControlLock);
  auto next = std::make_unique<Consumers>();
  if (fOwned)
    next->list = fOwned->list;
  next->list.push_back(consumer);
  Replace(std::move(next));
  if (!fWanted.exchange(true, std::memory_order_acq_rel)) {
    StartThread();
    MediaMidi::SetPeriodHook(&MidiInput::Period, this);
  }
}

void MidiInput::Remove(BMidiLocalConsumer* consumer)
{
  const std::lock_guard<std::mutex> lock(fControlLock);
  if (!fOwned)
    return;
  auto next = std::make_unique<Consumers>(*fOwned);
  std::erase(next->list, consumer);
  const bool last = next->list.empty();
  Replace(last ? nullptr : std::move(next));
  if (last && fWanted.exchange(false, std::memory_order_acq_rel)) {
    MediaMidi::SetPeriodHook(nullptr, nullptr);
    StopThread();
  }
}

void MidiInput::Replace(std::unique_ptr<const Consumers> consumers)
{
  fConsumers.store(consumers.get(), std::memory_order_seq_cst);
  WaitForHooks();
  fOwned = std::move(consumers);
}

void MidiInput::WaitForHooks() const
{
  // Pairs with the count the audio thread takes before it reads anything a
  // hook may reach: a hook that counts itself in after this sees all that
  // was published before the call.
  while (fHooksRunning.load(std::memory_order_seq_cst) != 0)
    std::this_thread::yield();
}

bool MidiInput::QueueArrival(const MidiEvent& event)
{
  // With no consumer a note has no one to go to, and must not reach a later
  // one.
  return Wanted() && fArrivals.Push(event);
}

void MidiInput::Period(void* cookie, int64 firstFrame, int64 frames, const MidiEvents* events)
{
  // This is real-time code: no locks, no allocation, no system calls.
  auto* self = static_cast<MidiInput*>(cookie);
  self->fHooksRunning.fetch_add(1, std::memory_order_seq_cst);
  const Consumers* consumers = self->fConsumers.load(std::memory_order_seq_cst);
  self->TakeArrivals(consumers, firstFrame, frames);
  if (events != nullptr && consumers != nullptr) {
    Delivery delivery{consumers};
    for (int32 i = 0; i < events->Count(); i++) {
      const uint8* data = nullptr;
      size_t size = 0;
      int64 offset = 0;
      if (events->Get(i, &data, &size, &offset))
        ParseMidiNotes(data, size, MediaMidi::TimeOfFrame(firstFrame + offset), &DeliverNote,
                       &delivery);
    }
  }
  self->fHooksRunning.fetch_sub(1, std::memory_order_seq_cst);
}

void MidiInput::TakeArrivals(const Consumers* consumers, int64 firstFrame, int64 frames)
{
  // Each arrival sounds one render later than the frame it came in, which
  // keeps the spacing a player played; one that waited longer (the ALSA
  // thread was held back) starts at once, and one from before a pause of
  // the output is dropped: a hit that late is no hit, and all of them at
  // once would be a burst.
  Delivery delivery{consumers};
  MidiEvent event;
  while (fArrivals.Pop(&event)) {
    if (consumers == nullptr)
      continue;
    int64 frame = MediaMidi::FrameOfTime(event.time) + frames;
    if (frame < firstFrame) {
      fLateArrivals.fetch_add(1, std::memory_order_relaxed);
      if (MediaMidi::TimeOfFrame(firstFrame) - MediaMidi::TimeOfFrame(frame) > kLateArrivalUs)
        continue;
      frame = firstFrame;
    }
    event.time = MediaMidi::TimeOfFrame(frame);
    DeliverNote(&delivery, event);
  }
}

void MidiInput::DeliverNote(void* cookie, const MidiEvent& event)
{
  const Consumers* consumers = static_cast<Delivery*>(cookie)->consumers;
  const uint8 kind = event.status & 0xF0;
  const uchar channel = event.status & 0x0F;
  for (BMidiLocalConsumer* consumer : consumers->list) {
    if (kind == kMidiNoteOn && event.data2 > 0)
      consumer->NoteOn(channel, event.data1, event.data2, event.time);
    else
      consumer->NoteOff(channel, event.data1, kind == kMidiNoteOn ? 0 : event.data2, event.time);
  }
}

void MidiInput::StartThread()
{
  if (fThread.joinable())
    return;
  fQuit.store(false, std::memory_order_relaxed);
  fThread = std::thread(&MidiInput::RunAlsa, this);
}

void MidiInput::StopThread()
{
  if (!fThread.joinable())
    return;
  fQuit.store(true, std::memory_order_release);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(fWakeFd, &one, sizeof one);
  fThread.join();
}

void MidiInput::RunAlsa()
{
  // A note is stamped when this thread reads it. Under the ordinary
  // scheduler a busy machine holds a woken thread back for milliseconds now
  // and then; where the system allows it the thread runs at a low real-time
  // level instead.
  set_thread_priority(find_thread(nullptr), B_URGENT_PRIORITY);
  std::vector<pollfd> descriptors;
  while (!fQuit.load(std::memory_order_acquire)) {
    ReconcileAlsa();
    descriptors.assign(1, pollfd{fWakeFd, POLLIN, 0});
    if (fAlsa)
      descriptors.insert(descriptors.end(), fAlsa->Descriptors().begin(),
                         fAlsa->Descriptors().end());
    poll(descriptors.data(), descriptors.size(), kIdlePollMs);
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fWakeFd, &count, sizeof count);
    if (fAlsa) {
      fAlsaNotes.clear();
      // Stamped as the poll returned: what it woke for came in just before.
      fAlsa->Read(&fAlsaNotes, system_time());
      for (const MidiEvent& note : fAlsaNotes)
        QueueArrival(note);
    }
  }
  fAlsa.reset();
  fAlsaOpen.store(false, std::memory_order_release);
}

void MidiInput::ReconcileAlsa()
{
  if (MediaMidi::PortOpen()) {
    if (fAlsa) {
      fAlsa.reset();
      fAlsaOpen.store(false, std::memory_order_release);
    }
    return;
  }
  // Not before the output's first search has ended: a JACK output found
  // then carries the port, and the sequencer (and its library) is never
  // needed.
  if (fAlsa || system_time() < fNextAlsaTry || !MediaMidi::OutputChosen())
    return;
  fAlsa = AlsaMidiInput::Open();
  fAlsaOpen.store(fAlsa != nullptr, std::memory_order_release);
  if (!fAlsa)
    fNextAlsaTry = system_time() + kAlsaRetryUs;
}
