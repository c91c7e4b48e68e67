#include "JackDrummer.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "JackServer.h"

namespace {

// How far ahead of the call a take starts: time enough for both clients to
// see it armed.
constexpr int64_t kLeadPeriods = 8;
// Well under the program's tolerance for a late callback, and over the
// wake-up jitter of a real-time thread.
constexpr int64_t kStallUs = 1000;
constexpr auto kPortTimeout = std::chrono::seconds(60);

}  // namespace

JackDrummer::~JackDrummer()
{
  if (fDrummer != nullptr)
    jack_client_close(fDrummer);
  if (fListener != nullptr)
    jack_client_close(fListener);
}

bool JackDrummer::Open(const std::string& serverName, const std::string& midiTarget,
                       const std::array<std::string, 2>& audioSources)
{
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
  jack_status_t status;
  fDrummer = jack_client_open(JackServer::UniqueClientName("drummer").c_str(), options, &status,
                              serverName.c_str());
  fListener = jack_client_open(JackServer::UniqueClientName("listener").c_str(), options, &status,
                               serverName.c_str());
  if (fDrummer == nullptr || fListener == nullptr) {
    fError = "cannot connect to JACK server " + serverName;
    return false;
  }
  fPeriod = jack_get_buffer_size(fDrummer);
  fRate = jack_get_sample_rate(fDrummer);
  fMidiOut = jack_port_register(fDrummer, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  for (size_t channel = 0; channel < fAudioIn.size(); ++channel) {
    const std::string name = "in_" + std::to_string(channel + 1);
    fAudioIn[channel] =
        jack_port_register(fListener, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  }
  if (fMidiOut == nullptr || fAudioIn[0] == nullptr || fAudioIn[1] == nullptr) {
    fError = "cannot register the test's ports";
    return false;
  }
  if (jack_set_process_callback(fDrummer, &JackDrummer::DrumThunk, this) != 0 ||
      jack_set_process_callback(fListener, &JackDrummer::ListenThunk, this) != 0 ||
      jack_activate(fDrummer) != 0 || jack_activate(fListener) != 0) {
    fError = "cannot activate the test's clients";
    return false;
  }
  // The program makes its ports a while after it starts.
  const auto deadline = std::chrono::steady_clock::now() + kPortTimeout;
  auto missing = [&] {
    if (jack_port_by_name(fDrummer, midiTarget.c_str()) == nullptr)
      return midiTarget;
    for (const std::string& source : audioSources)
      if (jack_port_by_name(fDrummer, source.c_str()) == nullptr)
        return source;
    return std::string();
  };
  for (std::string port = missing(); !port.empty(); port = missing()) {
    if (std::chrono::steady_clock::now() > deadline) {
      fError = "no port " + port + " came up";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (jack_connect(fDrummer, jack_port_name(fMidiOut), midiTarget.c_str()) != 0) {
    fError = "cannot connect to " + midiTarget;
    return false;
  }
  for (size_t channel = 0; channel < fAudioIn.size(); ++channel) {
    if (jack_connect(fListener, audioSources[channel].c_str(), jack_port_name(fAudioIn[channel])) !=
        0) {
      fError = "cannot connect " + audioSources[channel];
      return false;
    }
  }
  return true;
}

bool JackDrummer::Play(const std::vector<Note>& notes, int64_t frames,
                       std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!Disarm(deadline))
    return false;
  fNotes = notes;
  fLeft.assign(static_cast<size_t>(frames), 0.0f);
  fRight.assign(static_cast<size_t>(frames), 0.0f);
  fFrames = frames;
  fNextNote = 0;
  fRecorded.store(0);
  fMissedNotes.store(0);
  fGapCount.store(0);
  fStart.store(-1);
  fListenerExpected = -1;
  fListenerTimed = false;
  fArmed.store(true, std::memory_order_release);
  while (fRecorded.load(std::memory_order_acquire) < frames) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Disarm(deadline);
}

// A callback that saw the take armed may still be running: two more of each
// client's cycles mean one has begun, and so ended, after the take was
// disarmed, whatever a loaded machine does to the audio threads.
bool JackDrummer::Disarm(std::chrono::steady_clock::time_point deadline)
{
  fArmed.store(false);
  const uint64_t drummed = fDrummed.load();
  const uint64_t listened = fListened.load();
  while (fDrummed.load() < drummed + 2 || fListened.load() < listened + 2) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<JackDrummer::Gap> JackDrummer::Gaps() const
{
  const size_t count = fGapCount.load(std::memory_order_acquire);
  return {fGaps.begin(), fGaps.begin() + static_cast<std::ptrdiff_t>(count)};
}

int JackDrummer::DrumThunk(uint32_t frames, void* self)
{
  return static_cast<JackDrummer*>(self)->Drum(frames);
}

// Real-time code: no locks, no allocation.
void JackDrummer::AddGap(const Gap& gap)
{
  const size_t count = fGapCount.load(std::memory_order_relaxed);
  if (count < fGaps.size()) {
    fGaps[count] = gap;
    fGapCount.store(count + 1, std::memory_order_release);
  }
}

int JackDrummer::ListenThunk(uint32_t frames, void* self)
{
  return static_cast<JackDrummer*>(self)->Listen(frames);
}

// Real-time code: no locks, no allocation.
int JackDrummer::Drum(uint32_t frames)
{
  void* buffer = jack_port_get_buffer(fMidiOut, frames);
  jack_midi_clear_buffer(buffer);
  if (!fArmed.load(std::memory_order_acquire)) {
    ++fDrummed;
    return 0;
  }
  const int64_t cycle = jack_last_frame_time(fDrummer);
  if (fStart.load(std::memory_order_relaxed) < 0)
    fStart.store(cycle + kLeadPeriods * frames, std::memory_order_release);
  const int64_t start = fStart.load(std::memory_order_relaxed);
  while (fNextNote < fNotes.size()) {
    const Note& note = fNotes[fNextNote];
    const int64_t at = start + note.frame;
    if (at >= cycle + frames)
      break;
    if (at >= cycle)
      jack_midi_event_write(buffer, static_cast<jack_nframes_t>(at - cycle), note.bytes.data(),
                            note.bytes.size());
    else
      fMissedNotes.fetch_add(1);
    ++fNextNote;
  }
  ++fDrummed;
  return 0;
}

int JackDrummer::Listen(uint32_t frames)
{
  if (!fArmed.load(std::memory_order_acquire)) {
    ++fListened;
    return 0;
  }
  const int64_t start = fStart.load(std::memory_order_acquire);
  if (start < 0) {
    ++fListened;
    return 0;
  }
  const int64_t cycle = jack_last_frame_time(fListener);
  // Cycles skipped before the listener's first one of the take are a gap
  // too.
  if (fListenerExpected < 0)
    fListenerExpected = std::min(cycle, start);
  if (cycle != fListenerExpected)
    AddGap({fListenerExpected - start, cycle - start, false});
  // The listener runs after the program in every cycle, so a cycle of the
  // program's that began late shows here too.
  const auto phase = static_cast<int64_t>(jack_get_time()) -
                     (cycle - start) * 1000000 / static_cast<int64_t>(fRate);
  if (fListenerTimed && cycle == fListenerExpected && std::abs(phase - fListenerPhase) > kStallUs)
    AddGap({cycle - start - frames, cycle - start + frames, true});
  fListenerPhase = phase;
  fListenerTimed = true;
  fListenerExpected = cycle + frames;
  const auto* left = static_cast<const float*>(jack_port_get_buffer(fAudioIn[0], frames));
  const auto* right = static_cast<const float*>(jack_port_get_buffer(fAudioIn[1], frames));
  for (uint32_t i = 0; i < frames; ++i) {
    const int64_t at = cycle + i - start;
    if (at < 0 || at >= fFrames)
      continue;
    fLeft[static_cast<size_t>(at)] = left[i];
    fRight[static_cast<size_t>(at)] = right[i];
  }
  // Counted by the server's clock, not by frames written: skipped cycles at
  // the end of a take are a gap, and the take is over all the same.
  fRecorded.store(std::clamp<int64_t>(cycle + frames - start, 0, fFrames),
                  std::memory_order_release);
  ++fListened;
  return 0;
}
