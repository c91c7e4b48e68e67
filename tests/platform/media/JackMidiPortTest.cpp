// The MIDI input on the output's own JACK client: a note sent by another
// client reaches the hook with its exact frame, and a sound started from the
// hook at that frame's time sounds from that very frame, in the note's cycle.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <MediaTesting.h>
#include <MidiInputHook.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "JackServer.h"
#include "Poll.h"
#include "TestSounds.h"

namespace {

constexpr int64 kRampFrames = 2400;
constexpr uint32 kNoteOffset = 77;
constexpr size_t kRecordFrames = 48000;
const uint8 kNoteOn[] = {0x90, 60, 100};

// A client of the test's own: a MIDI output that sends one note at a frame
// offset when asked, and two inputs that record the output's ports from the
// first cycle on, with the JACK frame the recording starts at. The test uses
// one client to send and another to record: one client doing both would
// close a loop through the output, which JACK breaks by a period's delay.
class TestClient {
public:
  bool Open(const char* name)
  {
    jack_status_t status;
    fClient = jack_client_open(name, JackNoStartServer, &status);
    if (fClient == nullptr)
      return false;
    fMidi = jack_port_register(fClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    fIn[0] = jack_port_register(fClient, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    fIn[1] = jack_port_register(fClient, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    fRecording.assign(kRecordFrames * 2, 0.0f);
    return fMidi != nullptr && fIn[0] != nullptr && fIn[1] != nullptr &&
           jack_set_process_callback(fClient, &Process, this) == 0 && jack_activate(fClient) == 0;
  }
  ~TestClient()
  {
    if (fClient != nullptr)
      jack_client_close(fClient);
  }

  bool Connect(const char* from, const char* to) { return jack_connect(fClient, from, to) == 0; }
  bool HasPort(const char* name) { return jack_port_by_name(fClient, name) != nullptr; }
  std::string PortName(int input) { return jack_port_name(fIn[input]); }
  std::string MidiName() { return jack_port_name(fMidi); }

  void StartRecording() { fRecord.store(true); }
  void SendNote() { fSend.store(true); }
  bool Sent() const { return fSentAt.load() >= 0; }
  // The JACK frame the note was sent at.
  int64 SentFrame() const { return fSentAt.load(); }
  bool Recorded() const { return fRecorded.load() >= kRecordFrames; }
  size_t RecordedFrames() const { return fRecorded.load(); }
  int64 RecordingStart() const { return fRecordingStart.load(); }
  const std::vector<float>& Recording() const { return fRecording; }

private:
  static int Process(jack_nframes_t frames, void* data)
  {
    auto* self = static_cast<TestClient*>(data);
    const int64 cycle = jack_last_frame_time(self->fClient);
    void* midi = jack_port_get_buffer(self->fMidi, frames);
    jack_midi_clear_buffer(midi);
    if (self->fSend.exchange(false) &&
        jack_midi_event_write(midi, kNoteOffset, kNoteOn, sizeof(kNoteOn)) == 0)
      self->fSentAt.store(cycle + kNoteOffset);
    if (!self->fRecord.load())
      return 0;
    const auto* left = static_cast<const float*>(jack_port_get_buffer(self->fIn[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(self->fIn[1], frames));
    size_t done = self->fRecorded.load();
    if (done == 0)
      self->fRecordingStart.store(cycle);
    for (jack_nframes_t f = 0; f < frames && done < kRecordFrames; f++, done++) {
      self->fRecording[done * 2] = left[f];
      self->fRecording[done * 2 + 1] = right[f];
    }
    self->fRecorded.store(done);
    return 0;
  }

  jack_client_t* fClient = nullptr;
  jack_port_t* fMidi = nullptr;
  jack_port_t* fIn[2] = {};
  std::atomic<bool> fSend{false};
  std::atomic<int64> fSentAt{-1};
  std::atomic<bool> fRecord{false};
  std::atomic<size_t> fRecorded{0};
  std::atomic<int64> fRecordingStart{-1};
  std::vector<float> fRecording;
};

// What the hook saw, and the playback it started.
struct Heard {
  BSoundPlayer* player = nullptr;
  BSound* sound = nullptr;
  std::atomic<int32> events{0};
  std::atomic<int64> frame{-1};
  std::atomic<bool> noteOn{false};
  std::atomic<play_id> started{0};
};

void OnPeriod(void* cookie, int64 first, int64, const MidiEvents* events)
{
  auto* heard = static_cast<Heard*>(cookie);
  for (int32 i = 0; events != nullptr && i < events->Count(); i++) {
    const uint8* data = nullptr;
    size_t size = 0;
    int64 offset = 0;
    if (!events->Get(i, &data, &size, &offset))
      continue;
    const int64 frame = first + offset;
    heard->events.fetch_add(1);
    heard->frame.store(frame);
    heard->noteOn.store(size == 3 && data[0] == kNoteOn[0] && data[1] == kNoteOn[1] &&
                        data[2] == kNoteOn[2]);
    heard->started.store(heard->player->StartPlaying(heard->sound, MediaMidi::TimeOfFrame(frame)));
  }
}

int64 FirstSounding(const std::vector<float>& recording)
{
  for (size_t s = 0; s < recording.size(); s++)
    if (recording[s] != 0.0f)
      return static_cast<int64>(s / 2);
  return -1;
}

TEST(JackMidiPort, ANoteStartsItsSoundAtItsOwnFrameInItsOwnCycle)
{
  ASSERT_EQ(MediaTesting::UseDeviceOutput(), B_OK);
  // Other processes may open our client under its fixed name at the same time.
  const std::string output = JackServer::UniqueClientName("padthump");
  MediaTesting::UseJackClientName(output);
  const std::string outport0 = output + ":outport 0";
  const std::string outport1 = output + ":outport 1";
  const std::string midiIn = output + ":midi_in";
  JackServer jack;
  ASSERT_TRUE(jack.Start()) << jack.Error();
  jack.UseInThisProcess();
  TempDir dir;
  const std::string path = dir / "ramp.wav";
  ASSERT_TRUE(TestSounds::Write(path, 48000, 2, TestSounds::RampFrames(kRampFrames, 2)));
  const entry_ref ref(path.c_str());
  BSound* sound = new BSound(&ref);
  ASSERT_EQ(sound->InitCheck(), B_OK);
  {
    BSoundPlayer player(&sound->Format());
    player.Start();
    Heard heard;
    heard.player = &player;
    heard.sound = sound;
    MediaMidi::SetPeriodHook(&OnPeriod, &heard);
    ASSERT_TRUE(PollUntil(std::chrono::seconds(10), [] {
      return MediaTesting::OutputName() == "jack" && MediaMidi::PortOpen();
    })) << MediaTesting::OutputName();

    TestClient sender;
    TestClient client;
    ASSERT_TRUE(sender.Open(JackServer::UniqueClientName("sender").c_str()));
    ASSERT_TRUE(client.Open(JackServer::UniqueClientName("recorder").c_str()));
    // The port sits on the output's own client, beside its outputs.
    EXPECT_TRUE(client.HasPort(outport0.c_str()));
    EXPECT_TRUE(client.HasPort(outport1.c_str()));
    ASSERT_TRUE(client.HasPort(midiIn.c_str()));
    ASSERT_TRUE(sender.Connect(sender.MidiName().c_str(), midiIn.c_str()));
    ASSERT_TRUE(client.Connect(outport0.c_str(), client.PortName(0).c_str()));
    ASSERT_TRUE(client.Connect(outport1.c_str(), client.PortName(1).c_str()));

    client.StartRecording();
    // A few cycles into the recording, so that the note's cycle is in it.
    ASSERT_TRUE(PollUntil(std::chrono::seconds(5), [&] { return client.RecordedFrames() >= 4096; }))
        << "the recording did not start";
    sender.SendNote();
    ASSERT_TRUE(PollUntil(std::chrono::seconds(5), [&] { return heard.events.load() > 0; }))
        << "the note never reached the hook";
    ASSERT_TRUE(PollUntil(std::chrono::seconds(10), [&] { return client.Recorded(); }));
    MediaMidi::SetPeriodHook(nullptr, nullptr);

    EXPECT_EQ(heard.events.load(), 1);
    EXPECT_TRUE(heard.noteOn.load()) << "the message came through whole";
    EXPECT_GT(heard.started.load(), 0);
    ASSERT_TRUE(sender.Sent());
    const int64 period = MediaTesting::OutputFormat().buffer_size / (2 * sizeof(float));
    ASSERT_GT(period, 0);
    EXPECT_EQ(heard.frame.load() % period, int64{kNoteOffset}) << "the event's frame in its cycle";

    const std::vector<float>& recording = client.Recording();
    const int64 first = FirstSounding(recording);
    ASSERT_GE(first, 0) << "the sound was not heard";
    EXPECT_EQ(client.RecordingStart() + first, sender.SentFrame())
        << "the sound starts at the note's frame, in the note's cycle";
    for (int64 f = 0; f < 100 && first + f < static_cast<int64>(kRecordFrames); f++)
      ASSERT_EQ(recording[(first + f) * 2], TestSounds::Ramp(f, 0)) << f;
    player.Stop(true, true);
  }
  sound->ReleaseRef();
}

}  // namespace
