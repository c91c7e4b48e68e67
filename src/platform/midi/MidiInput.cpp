#include "MidiInput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <MidiInputHook.h>
#include <OS.h>

#include "AlsaMidiInput.h"
#include "MidiConsumer.h"

namespace {

// How often the delivery thread looks at the ports without being woken, and
// how long it waits before trying a sequencer that failed to open again.
constexpr int kIdlePollMs = 200;
constexpr bigtime_t kAlsaRetryUs = 5000000;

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
  StopThread(true);
  if (fWakeFd >= 0)
    close(fWakeFd);
}

void MidiInput::Add(BMidiLocalConsumer* consumer)
{
  {
    std::lock_guard<std::mutex> lock(fConsumersLock);
    fConsumers.insert(consumer);
  }
  std::lock_guard<std::mutex> lock(fThreadLock);
  fWanted.store(true, std::memory_order_release);
  if (!fThread.joinable()) {
    fQuit.store(false, std::memory_order_relaxed);
    fThread = std::thread(&MidiInput::Run, this);
    MediaMidi::SetEventHook(&MidiInput::JackEvent, this);
  }
}

void MidiInput::Remove(BMidiLocalConsumer* consumer)
{
  {
    std::lock_guard<std::mutex> lock(fConsumersLock);
    fConsumers.erase(consumer);
  }
  StopThread(false);
}

void MidiInput::StopThread(bool always)
{
  std::lock_guard<std::mutex> lock(fThreadLock);
  // Asked under the thread lock: a consumer added meanwhile keeps the thread.
  if (!always) {
    std::lock_guard<std::mutex> consumers(fConsumersLock);
    if (!fConsumers.empty())
      return;
  }
  fWanted.store(false, std::memory_order_release);
  if (!fThread.joinable())
    return;
  MediaMidi::SetEventHook(nullptr, nullptr);
  fQuit.store(true, std::memory_order_release);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(fWakeFd, &one, sizeof one);
  fThread.join();
}

void MidiInput::PushFromAudioThread(const MidiEvent& event)
{
  // This is real-time code: no locks, no allocation, no waiting. With no
  // consumer the event has no one to go to, and must not reach a later one.
  if (fWanted.load(std::memory_order_acquire))
    fQueue.Push(event);
}

void MidiInput::WakeFromAudioThread()
{
  // A non-blocking eventfd write: a counter in the kernel, never a wait.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(fWakeFd, &one, sizeof one);
}

void MidiInput::JackEvent(void* cookie, const uint8* data, size_t size, int64 frame)
{
  // This is real-time code: no locks, no allocation.
  MidiEvent event;
  if (!ParseMidiNote(data, size, MediaMidi::TimeOfFrame(frame), &event))
    return;
  auto* input = static_cast<MidiInput*>(cookie);
  input->PushFromAudioThread(event);
  input->WakeFromAudioThread();
}

void MidiInput::Run()
{
  // A note must reach its player within one period of the output. Under the
  // ordinary scheduler a busy machine holds a woken thread back for
  // milliseconds now and then; where the system allows it the thread runs
  // at a low real-time level instead, as the window's does.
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

    MidiEvent event;
    while (fQueue.Pop(&event))
      Deliver(event);
    if (fAlsa) {
      fAlsaNotes.clear();
      fAlsa->Read(&fAlsaNotes);
      for (const MidiEvent& note : fAlsaNotes)
        Deliver(note);
    }
  }
  fAlsa.reset();
  fAlsaOpen.store(false, std::memory_order_release);
  // Events left when the last consumer went have no one to go to.
  MidiEvent event;
  while (fQueue.Pop(&event)) {
  }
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
  if (fAlsa || system_time() < fNextAlsaTry)
    return;
  fAlsa = AlsaMidiInput::Open();
  fAlsaOpen.store(fAlsa != nullptr, std::memory_order_release);
  if (!fAlsa)
    fNextAlsaTry = system_time() + kAlsaRetryUs;
}

void MidiInput::Deliver(const MidiEvent& event)
{
  const uint8 kind = event.status & 0xF0;
  const uchar channel = event.status & 0x0F;
  std::lock_guard<std::mutex> lock(fConsumersLock);
  for (BMidiLocalConsumer* consumer : fConsumers) {
    if (kind == kMidiNoteOn && event.data2 > 0)
      consumer->NoteOn(channel, event.data1, event.data2, event.time);
    else
      consumer->NoteOff(channel, event.data1, kind == kMidiNoteOn ? 0 : event.data2, event.time);
  }
}
