// The audio thread's side of the MIDI input must never allocate.

#include <gtest/gtest.h>

#include <memory>

#include <MediaTesting.h>
#include <MidiConsumer.h>
#include <MidiInputHook.h>
#include <SoundPlayer.h>

#include "AllocationCounter.h"
#include "MidiInput.h"

namespace {

class CountingConsumer : public BMidiLocalConsumer {
public:
  // Unregisters while this class's hooks still exist, so that none is called on a half-destroyed
  // object.
  ~CountingConsumer() override { Unregister(); }
  void NoteOn(uchar, uchar, uchar, bigtime_t) override { ++notes; }
  void NoteOff(uchar, uchar, uchar, bigtime_t) override { ++notes; }
  int notes = 0;
};

TEST(MidiInput, TheAudioThreadsSideAllocatesNothing)
{
  ASSERT_EQ(MediaTesting::UseOfflineOutput(48000, 2, false), B_OK);
  media_raw_audio_format format = {};
  auto player = std::make_unique<BSoundPlayer>(&format);
  CountingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  const std::vector<MediaTesting::MidiMessage> midi = {
      {0, {0x99, 36, 100}}, {10, {0x99, 38, 100, 40, 0}}, {20, {0xF0, 1, 2, 0xF7}}};
  // Built before counting starts, like midi above, so the test's own buffers do not count.
  std::vector<float> out(256 * 2);
  // The counter works: an allocation while counting is seen.
  AllocationCounter::Start();
  delete new int(1);
  ASSERT_EQ(AllocationCounter::Stop(), 1);

  AllocationCounter::Start();
  for (int i = 0; i < 100; ++i) {
    MidiEvent arrival;
    arrival.status = 0x90;
    arrival.data1 = 36;
    arrival.data2 = 1;
    arrival.time = MediaMidi::TimeOfFrame(i * 256);
    MidiInput::Get().QueueArrival(arrival);
    MediaTesting::Render(out.data(), 256, midi);
  }
  EXPECT_EQ(AllocationCounter::Stop(), 0);
  // Four notes a render: the queued arrival, 36, and by running status 38 and 40 from one message,
  // the last a note-off for its velocity 0. The system exclusive message gives none, so 100
  // renders make 400.
  EXPECT_EQ(consumer.notes, 100 * 4);
}

}  // namespace
