// The audio thread's side of the MIDI input must never allocate.

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "MidiInput.h"
#include "RecordingConsumer.h"

namespace {

TEST(MidiInput, TheAudioThreadsSideAllocatesNothing)
{
  RecordingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  // The counter works: an allocation while counting is seen.
  AllocationCounter::Start();
  delete new int(1);
  ASSERT_EQ(AllocationCounter::Stop(), 1);

  const uint8 bytes[] = {0x99, 36, 100};
  AllocationCounter::Start();
  for (int i = 0; i < 100; ++i) {
    MidiEvent event;
    if (ParseMidiNote(bytes, sizeof bytes, i, &event))
      MidiInput::Get().PushFromAudioThread(event);
    MidiInput::Get().WakeFromAudioThread();
  }
  EXPECT_EQ(AllocationCounter::Stop(), 0);
  EXPECT_EQ(consumer.WaitFor(100).size(), 100u);
}

}  // namespace
