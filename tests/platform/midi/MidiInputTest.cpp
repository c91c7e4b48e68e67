// The MIDI kit between its ports and a consumer: what a raw message becomes,
// the queue the audio thread hands events through, and the delivery thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <MidiConsumer.h>

#include "AlsaSender.h"
#include "MidiEventQueue.h"
#include "MidiInput.h"
#include "RecordingConsumer.h"

namespace {

// Hands raw messages to the input the way the JACK port's reader does, from
// a thread of its own standing in for the audio thread.
void SendFromAudioThread(const std::vector<std::vector<uint8>>& messages, bigtime_t firstTime)
{
  std::thread audio([&] {
    bigtime_t time = firstTime;
    for (const std::vector<uint8>& bytes : messages) {
      MidiEvent event;
      if (ParseMidiNote(bytes.data(), bytes.size(), time, &event))
        MidiInput::Get().PushFromAudioThread(event);
      ++time;
    }
    MidiInput::Get().WakeFromAudioThread();
  });
  audio.join();
}

TEST(MidiInput, DeliversNotesOfEveryChannelOnItsOwnThreadAndIgnoresTheRest)
{
  struct Case {
    std::vector<uint8> bytes;
    bool heard;
    Heard expected;
  };
  const Case cases[] = {
      {{0x90, 36, 100}, true, {true, 0, 36, 100, 0, {}}},
      {{0x99, 38, 127}, true, {true, 9, 38, 127, 0, {}}},
      {{0x9F, 57, 1}, true, {true, 15, 57, 1, 0, {}}},
      // A note-on with velocity 0 is a note-off.
      {{0x95, 42, 0}, true, {false, 5, 42, 0, 0, {}}},
      {{0x80, 36, 64}, true, {false, 0, 36, 64, 0, {}}},
      {{0x8A, 49, 0}, true, {false, 10, 49, 0, 0, {}}},
      {{0xB9, 7, 100}, false, {}},      // controller
      {{0xC9, 3}, false, {}},           // program change
      {{0xA9, 36, 50}, false, {}},      // key pressure
      {{0xF0, 0x7E, 0xF7}, false, {}},  // system exclusive
      {{0xF8}, false, {}},              // clock
      {{0x99, 36}, false, {}},          // cut short
      {{0x99, 0x80, 100}, false, {}},   // a status byte where data belongs
      {{0x99, 36, 0xC0}, false, {}},
      {{36, 100, 0x99}, false, {}},  // no status first
  };
  std::vector<std::vector<uint8>> messages;
  std::vector<Heard> expected;
  const bigtime_t start = 1000000;
  for (size_t i = 0; i < std::size(cases); ++i) {
    messages.push_back(cases[i].bytes);
    if (cases[i].heard) {
      Heard heard = cases[i].expected;
      heard.time = start + static_cast<bigtime_t>(i);
      expected.push_back(heard);
    }
  }
  // Every channel, in order.
  for (uint8 channel = 0; channel < 16; ++channel) {
    messages.push_back({static_cast<uint8>(0x90 | channel), 40, static_cast<uint8>(channel + 1)});
    expected.push_back(
        {true, channel, 40, channel + 1, start + bigtime_t(messages.size() - 1), {}});
  }

  RecordingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  SendFromAudioThread(messages, start);
  const std::vector<Heard> heard = consumer.WaitFor(expected.size());
  // Anything wrongly delivered would have come before the last note.
  EXPECT_EQ(heard, expected);
  for (const Heard& one : heard)
    EXPECT_NE(one.thread, std::this_thread::get_id()) << "hooks run on the kit's thread";
  EXPECT_EQ(consumer.Unregister(), B_OK);
}

TEST(MidiInput, AfterUnregisterNoHookRunsAndRegisteringAgainDeliversAgain)
{
  RecordingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  SendFromAudioThread({{0x99, 36, 90}}, 10);
  ASSERT_EQ(consumer.WaitFor(1).size(), 1u);
  ASSERT_EQ(consumer.Unregister(), B_OK);
  EXPECT_FALSE(MidiInput::Get().Wanted()) << "the last consumer gone, no port is wanted";

  // Sent while no consumer listens: dropped, not kept for the next consumer.
  SendFromAudioThread({{0x99, 38, 90}}, 20);
  ASSERT_EQ(consumer.Register(), B_OK);
  EXPECT_TRUE(MidiInput::Get().Wanted());
  SendFromAudioThread({{0x99, 40, 90}}, 30);
  const std::vector<Heard> heard = consumer.WaitFor(2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].note, 40) << "an event from before registration was delivered";
}

TEST(MidiInput, TwoConsumersBothHearEveryNote)
{
  RecordingConsumer first;
  RecordingConsumer second;
  ASSERT_EQ(first.Register(), B_OK);
  ASSERT_EQ(second.Register(), B_OK);
  SendFromAudioThread({{0x90, 36, 1}, {0x90, 37, 2}}, 5);
  EXPECT_EQ(first.WaitFor(2), second.WaitFor(2));
  EXPECT_EQ(first.WaitFor(2).size(), 2u);
  // Destroying a registered consumer unregisters it.
}

TEST(MidiEventQueue, KeepsOrderAcrossTheWrapAndDropsWhenFull)
{
  MidiEventQueue queue;
  MidiEvent event;
  EXPECT_FALSE(queue.Pop(&event));
  // Three rounds so the counters wrap the slots.
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < MidiEventQueue::kCapacity; ++i) {
      MidiEvent in;
      in.time = static_cast<bigtime_t>(round * 10000 + i);
      ASSERT_TRUE(queue.Push(in)) << i;
    }
    MidiEvent extra;
    EXPECT_FALSE(queue.Push(extra));
    EXPECT_EQ(queue.Dropped(), static_cast<size_t>(round + 1));
    for (size_t i = 0; i < MidiEventQueue::kCapacity; ++i) {
      ASSERT_TRUE(queue.Pop(&event));
      ASSERT_EQ(event.time, static_cast<bigtime_t>(round * 10000 + i));
    }
    EXPECT_FALSE(queue.Pop(&event));
  }
}

TEST(MidiEventQueue, OneProducerAndOneConsumerThreadLoseAndReorderNothing)
{
  MidiEventQueue queue;
  constexpr bigtime_t kCount = 200000;
  std::thread producer([&] {
    for (bigtime_t i = 0; i < kCount;) {
      MidiEvent event;
      event.time = i;
      event.data1 = static_cast<uint8>(i & 0x7F);
      if (queue.Push(event))
        ++i;
    }
  });
  bigtime_t expected = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (expected < kCount && std::chrono::steady_clock::now() < deadline) {
    MidiEvent event;
    if (!queue.Pop(&event))
      continue;
    ASSERT_EQ(event.time, expected);
    ASSERT_EQ(event.data1, static_cast<uint8>(expected & 0x7F));
    ++expected;
  }
  producer.join();
  EXPECT_EQ(expected, kCount) << "the consumer did not see every event in time";
}

TEST(AlsaMidi, APortNamedPadthumpTakesNotesFromAnotherClient)
{
  if (access("/dev/snd/seq", F_OK) != 0)
    GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq is missing)";
  RecordingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!MidiInput::Get().AlsaOpen() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(MidiInput::Get().AlsaOpen()) << "the sequencer port did not open";
  ASSERT_TRUE(AlsaSendNote(0x99, 36, 100)) << "no sequencer port named Padthump to send to";
  const std::vector<Heard> heard = consumer.WaitFor(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (Heard{true, 9, 36, 100, heard[0].time, {}}));
}

}  // namespace
