/*
 * Plays timed MIDI notes into a program on a JACK server and records its two audio outputs against
 * the same frame clock. Open() has to succeed first: it connects two clients, whose process
 * callbacks then run on audio threads. Play() fills in the take, arms it and polls fRecorded.
 * Drum() picks the start frame and writes the notes, while Listen() stores samples and gaps
 * relative to that start. The atomics fArmed, fStart and fRecorded hand the plain data from thread
 * to thread.
 */
#include "JackDrummer.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <thread>

#include "JackServer.h"

namespace {

// How far ahead of the call a take starts: time enough for both clients to
// see it armed.
constexpr int64_t kLeadPeriods = 8;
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
  // With these options a server that is not running makes the open fail instead of being started,
  // and serverName is read as the extra argument.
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
  // Gives the first port still absent, or an empty string once all are up, so a timeout can name
  // the port it waited for.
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
  // JACK connects ports only for an active client, so this has to follow jack_activate().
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
  fArmed.store(false);
  // Wait out a take still running in the audio threads.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fNotes = notes;
  // Sized here so that Listen() never allocates; frames of skipped cycles stay zero.
  fLeft.assign(static_cast<size_t>(frames), 0.0f);
  fRight.assign(static_cast<size_t>(frames), 0.0f);
  fFrames = frames;
  fNextNote = 0;
  fRecorded.store(0);
  fMissedNotes.store(0);
  fGapCount.store(0);
  fStart.store(-1);
  fListenerExpected = -1;
  // Comes after all the fields above: the release store makes them visible to a callback that sees
  // the take armed.
  fArmed.store(true, std::memory_order_release);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fRecorded.load(std::memory_order_acquire) < frames) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fArmed.store(false);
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

int JackDrummer::ListenThunk(uint32_t frames, void* self)
{
  return static_cast<JackDrummer*>(self)->Listen(frames);
}

// Real-time code: no locks, no allocation.
int JackDrummer::Drum(uint32_t frames)
{
  void* buffer = jack_port_get_buffer(fMidiOut, frames);
  // Done in every cycle, armed or not, or events left in the buffer could be sent again.
  jack_midi_clear_buffer(buffer);
  if (!fArmed.load(std::memory_order_acquire))
    return 0;
  const int64_t cycle = jack_last_frame_time(fDrummer);
  // The first armed cycle fixes the start. With 256-frame periods and a cycle at 10000, it is
  // 10000 + 8 * 256 = 12048.
  if (fStart.load(std::memory_order_relaxed) < 0)
    fStart.store(cycle + kLeadPeriods * frames, std::memory_order_release);
  const int64_t start = fStart.load(std::memory_order_relaxed);
  while (fNextNote < fNotes.size()) {
    const Note& note = fNotes[fNextNote];
    const int64_t at = start + note.frame;
    // Notes are sorted, so the first one past this cycle ends the scan, and fNextNote resumes
    // there next time. With start 12048, a note at frame 300 is due at 12348, which is offset 44
    // in the cycle at 12304.
    if (at >= cycle + frames)
      break;
    if (at >= cycle)
      jack_midi_event_write(buffer, static_cast<jack_nframes_t>(at - cycle), note.bytes.data(),
                            note.bytes.size());
    else
      fMissedNotes.fetch_add(1);
    ++fNextNote;
  }
  return 0;
}

int JackDrummer::Listen(uint32_t frames)
{
  if (!fArmed.load(std::memory_order_acquire))
    return 0;
  const int64_t start = fStart.load(std::memory_order_acquire);
  if (start < 0)
    return 0;
  const int64_t cycle = jack_last_frame_time(fListener);
  // A jump in the clock means skipped cycles. If 12560 was expected and 12816 came, with start
  // 12048, the gap is 512 to 768. Gaps during the lead have negative frames.
  if (fListenerExpected >= 0 && cycle != fListenerExpected) {
    const size_t count = fGapCount.load(std::memory_order_relaxed);
    if (count < fGaps.size()) {
      fGaps[count] = {fListenerExpected - start, cycle - start};
      // Raised only after the entry is written, so Gaps() copies finished entries only.
      fGapCount.store(count + 1, std::memory_order_release);
    }
  }
  fListenerExpected = cycle + frames;
  const auto* left = static_cast<const float*>(jack_port_get_buffer(fAudioIn[0], frames));
  const auto* right = static_cast<const float*>(jack_port_get_buffer(fAudioIn[1], frames));
  int64_t recorded = fRecorded.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < frames; ++i) {
    // Negative during the lead, and past the end in the last cycle: a take of 1000 frames uses 232
    // of the 256 frames that begin at 768.
    const int64_t at = cycle + i - start;
    if (at < 0 || at >= fFrames)
      continue;
    fLeft[static_cast<size_t>(at)] = left[i];
    fRight[static_cast<size_t>(at)] = right[i];
    recorded = at + 1;
  }
  // Stored after the samples, with release, so that Play() finds them in place once it reads the
  // full count.
  fRecorded.store(recorded, std::memory_order_release);
  return 0;
}
