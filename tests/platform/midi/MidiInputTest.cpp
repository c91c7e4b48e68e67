// The MIDI kit between its ports and a consumer: what raw bytes become, and
// when and where each note reaches the consumer's hook: inside the render
// that carries it, on the thread that renders, timed to its own frame.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <MediaTesting.h>
#include <MidiConsumer.h>
#include <MidiInputHook.h>
#include <SoundPlayer.h>

#include "AlsaSender.h"
#include "MidiEvent.h"
#include "MidiEventQueue.h"
#include "MidiInput.h"
#include "RecordingConsumer.h"

namespace {

using MediaTesting::MidiMessage;

// Frames in one render here, and so the delay of an arrival: one that came at frame f is due at f
// + 256.
constexpr int64 kPeriod = 256;

void Collect(void* cookie, const MidiEvent& event)
{
  static_cast<std::vector<MidiEvent>*>(cookie)->push_back(event);
}

TEST(ParseMidiNotes, FindsEveryNoteInWhateverBytesAPortHandsOver)
{
  struct Case {
    const char* what;
    std::vector<uint8> bytes;
    std::vector<std::array<uint8, 3>> notes;
  };
  // A data pair with no status byte of its own repeats the last one, so 38, 90 after 0x99 becomes
  // {0x99, 38, 90}. Velocity 0 leaves the parser as a note-on, {0x99, 42, 0}; the hook test below
  // expects such a note as a note-off.
  const Case cases[] = {
      {"a note-on", {0x99, 36, 100}, {{0x99, 36, 100}}},
      {"a note-off", {0x89, 36, 64}, {{0x89, 36, 64}}},
      {"running status",
       {0x99, 36, 100, 38, 90, 42, 0},
       {{0x99, 36, 100}, {0x99, 38, 90}, {0x99, 42, 0}}},
      {"real-time bytes inside", {0x99, 0xF8, 36, 0xFE, 100, 0xFF}, {{0x99, 36, 100}}},
      {"one byte too many", {0x99, 36, 100, 38}, {{0x99, 36, 100}}},
      {"cut short", {0x99, 36}, {}},
      {"empty", {}, {}},
      {"data with no status", {36, 100, 38, 90}, {}},
      {"system exclusive", {0xF0, 0x7E, 36, 100, 0xF7}, {}},
      {"system exclusive ends running status",
       {0x99, 36, 100, 0xF0, 1, 0xF7, 38, 90},
       {{0x99, 36, 100}}},
      {"song position ends running status", {0x99, 36, 100, 0xF2, 38, 90}, {{0x99, 36, 100}}},
      {"controllers, also running", {0xB9, 7, 100, 36, 100}, {}},
      {"program changes take one data byte", {0xC9, 3, 36, 100}, {}},
      {"key pressure", {0xA9, 36, 50}, {}},
      {"a status byte where data belongs", {0x99, 0x80, 100}, {}},
      {"a new status cuts the last message short", {0x99, 36, 0x98, 38, 90}, {{0x98, 38, 90}}},
      {"status bytes only", {0x90, 0x90, 0x90}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MidiEvent> found;
    const int32 count = ParseMidiNotes(c.bytes.data(), c.bytes.size(), 77, &Collect, &found);
    ASSERT_EQ(count, static_cast<int32>(c.notes.size()));
    ASSERT_EQ(found.size(), c.notes.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].status, c.notes[i][0]);
      EXPECT_EQ(found[i].data1, c.notes[i][1]);
      EXPECT_EQ(found[i].data2, c.notes[i][2]);
      EXPECT_EQ(found[i].time, 77);
    }
  }
  // A null buffer gives no notes even with a length of 3. The null cookie will do because Collect
  // is not called.
  EXPECT_EQ(ParseMidiNotes(nullptr, 3, 0, &Collect, nullptr), 0);
}

// The offline output, opened by a player, stands in for the JACK output: its
// renders hand their MIDI input to the kit as the JACK output's do.
class MidiInputTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(MediaTesting::UseOfflineOutput(48000, 2, false), B_OK);
    media_raw_audio_format format = {};
    fPlayer = std::make_unique<BSoundPlayer>(&format);
    ASSERT_EQ(fPlayer->InitCheck(), B_OK);
  }
  void TearDown() override { fPlayer.reset(); }

  // The output frame the next render starts at.
  static int64 NextFrame()
  {
    return static_cast<int64>(MediaTesting::GetCounters().renderedFrames);
  }

  static void Render(const std::vector<MidiMessage>& midi = {})
  {
    std::vector<float> out(kPeriod * 2);
    ASSERT_EQ(MediaTesting::Render(out.data(), kPeriod, midi), B_OK);
  }

  std::unique_ptr<BSoundPlayer> fPlayer;
};

TEST_F(MidiInputTest, EveryNoteReachesTheHookInsideItsRenderTimedToItsOwnFrame)
{
  RecordingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  // One render first makes the frame at which the tested one starts at least 256, so an offset
  // mistaken for an absolute frame would show.
  Render();
  std::vector<MidiMessage> midi = {
      {0, {0x99, 36, 127}},         {17, {0x95, 42, 0}},  // a note-on with velocity 0 is a note-off
      {17, {0x8A, 49, 64}},         {40, {0xB9, 7, 100}},  // a controller: nothing
      {99, {0x99, 38, 90, 40, 80}}, {kPeriod - 1, {0x90, 57, 1}},
  };
  // Channels 0 to 15 play at offsets 120 to 135 with velocities 1 to 16, so a mixed-up channel
  // shows in three places.
  for (uint8 channel = 0; channel < 16; ++channel)
    midi.push_back({120 + channel, {static_cast<uint8>(0x90 | channel), 40, uint8(channel + 1)}});
  const int64 first = NextFrame();
  const auto at = [first](int64 offset) { return MediaMidi::TimeOfFrame(first + offset); };
  // The message at offset 99 gives two notes by running status, both at frame 99. The controller
  // at offset 40 has no entry.
  std::vector<Heard> expected = {
      {true, 9, 36, 127, at(0), {}},   {false, 5, 42, 0, at(17), {}},
      {false, 10, 49, 64, at(17), {}}, {true, 9, 38, 90, at(99), {}},
      {true, 9, 40, 80, at(99), {}},   {true, 0, 57, 1, at(kPeriod - 1), {}},
  };
  for (int channel = 0; channel < 16; ++channel)
    expected.push_back({true, channel, 40, channel + 1, at(120 + channel), {}});
  // The hook sees messages in the order the port lists them.
  std::stable_sort(midi.begin(), midi.end(),
                   [](const MidiMessage& a, const MidiMessage& b) { return a.offset < b.offset; });
  // Needed because the note at offset 255 is listed before those at 120 to 135; stable so that the
  // two notes at 17 and the two at 99 keep their listed order.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Heard& a, const Heard& b) { return a.time < b.time; });
  Render(midi);
  const std::vector<Heard> heard = consumer.Take();
  // Heard compares without its thread, so expected leaves that empty and the loop below checks it.
  EXPECT_EQ(heard, expected);
  for (const Heard& one : heard)
    EXPECT_EQ(one.thread, std::this_thread::get_id()) << "hooks run in the render";
  // At 48000 Hz a frame lasts about 20.8 microseconds, so times are rounded and the way back must
  // still land on the same frame.
  for (int64 offset : {int64{0}, int64{1}, kPeriod - 1})
    EXPECT_EQ(MediaMidi::FrameOfTime(at(offset)), first + offset) << "a time names its frame";
}

TEST_F(MidiInputTest, AfterUnregisterNoHookRunsAndRegisteringAgainDeliversOnlyNewNotes)
{
  RecordingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  Render({{3, {0x99, 36, 90}}});
  ASSERT_EQ(consumer.Take().size(), 1u);
  ASSERT_EQ(consumer.Unregister(), B_OK);
  EXPECT_FALSE(MidiInput::Get().Wanted()) << "the last consumer gone, no port is wanted";

  // The notes 38 here and 41 below fall in the time without a consumer; the last one, 40, tells by
  // its number that neither was kept.
  Render({{3, {0x99, 38, 90}}});
  MidiEvent arrival;
  arrival.status = 0x99;
  arrival.data1 = 41;
  arrival.data2 = 90;
  arrival.time = MediaMidi::TimeOfFrame(NextFrame());
  EXPECT_FALSE(MidiInput::Get().QueueArrival(arrival)) << "an arrival with no one to go to";
  Render();
  EXPECT_TRUE(consumer.Take().empty()) << "a hook ran for a consumer that unregistered";

  ASSERT_EQ(consumer.Register(), B_OK);
  EXPECT_TRUE(MidiInput::Get().Wanted());
  Render({{5, {0x99, 40, 90}}});
  const std::vector<Heard> heard = consumer.Take();
  ASSERT_EQ(heard.size(), 1u) << "a note from before registration was delivered";
  EXPECT_EQ(heard[0].note, 40);
}

TEST_F(MidiInputTest, TwoConsumersBothHearEveryNote)
{
  RecordingConsumer first;
  RecordingConsumer second;
  ASSERT_EQ(first.Register(), B_OK);
  ASSERT_EQ(second.Register(), B_OK);
  Render({{1, {0x90, 36, 1}}, {2, {0x90, 37, 2}}});
  const std::vector<Heard> heard = first.Take();
  // Checked first, so that the comparison below cannot pass on two empty lists.
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard, second.Take());
}

TEST_F(MidiInputTest, AnArrivalSoundsOneRenderLaterAtTheFrameThatFallsOnOrAtOnceWhenLate)
{
  RecordingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  Render();
  Render();
  const int64 first = NextFrame();
  struct Case {
    int64 arrivedAt;  // output frame
    int64 soundsAt;
  };
  // An arrival is due 256 frames after it came. In the fourth case that is first + 261, beyond
  // this render: the hook still hears it now, with a time in the next render. In the fifth it is
  // first - 30, already past, so it sounds at first.
  const Case cases[] = {
      {first - kPeriod + 10, first + 10},
      {first - kPeriod, first},
      {first - 1, first + kPeriod - 1},
      {first + 5, first + kPeriod + 5},  // a later render's, held for it
      {first - kPeriod - 30, first},     // its frame is gone: at once
      {first - kPeriod - 48000, -1},     // a second gone: dropped
  };
  for (const Case& c : cases) {
    MidiEvent arrival;
    arrival.status = 0x90;
    arrival.data1 = 36;
    arrival.data2 = 100;
    arrival.time = MediaMidi::TimeOfFrame(c.arrivedAt);
    // Even the arrival that is too old is accepted here; it is missing only from what the render
    // delivers.
    ASSERT_TRUE(MidiInput::Get().QueueArrival(arrival));
  }
  const uint64 lateBefore = MidiInput::Get().LateArrivals();
  Render();
  const std::vector<Heard> heard = consumer.Take();
  ASSERT_EQ(heard.size(), std::size(cases) - 1);
  // Notes are heard in the order queued, not by time, and the dropped case comes last, so heard[i]
  // belongs to cases[i].
  for (size_t i = 0; i < heard.size(); ++i)
    EXPECT_EQ(MediaMidi::FrameOfTime(heard[i].time), cases[i].soundsAt) << "arrival " << i;
  EXPECT_EQ(MidiInput::Get().LateArrivals(), lateBefore + 2);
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
      // Times start at 0, 10000 and 20000 in the three rounds, so an event left over from an
      // earlier round would be noticed.
      in.time = static_cast<bigtime_t>(round * 10000 + i);
      ASSERT_TRUE(queue.Push(in)) << i;
    }
    MidiEvent extra;
    // A push to a full queue is refused and counted, and the count goes on growing over the
    // rounds: 1, 2, 3.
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
      // i moves on after a successful push alone; an event refused by a full queue is made and
      // tried again.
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
    // data1 was set from the same i as time, so a slot read half written would show: event 200
    // carries 72.
    ASSERT_EQ(event.data1, static_cast<uint8>(expected & 0x7F));
    ++expected;
  }
  producer.join();
  EXPECT_EQ(expected, kCount) << "the consumer did not see every event in time";
}

TEST_F(MidiInputTest, AnAlsaPortNamedPadthumpTakesNotesFromAnotherClient)
{
  if (access("/dev/snd/seq", F_OK) != 0)
    GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq is missing)";
  RecordingConsumer consumer;
  ASSERT_EQ(consumer.Register(), B_OK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Registering makes the port wanted, but it may open later, so this polls for up to 5 seconds.
  while (!MidiInput::Get().AlsaOpen() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(MidiInput::Get().AlsaOpen()) << "the sequencer port did not open";
  ASSERT_TRUE(AlsaSendNote(0x99, 36, 100)) << "no sequencer port named Padthump to send to";
  std::vector<Heard> heard;
  // Hooks run in a render, so each round renders before it looks.
  while (heard.empty() && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5)) {
    Render();
    heard = consumer.Take();
  }
  ASSERT_EQ(heard.size(), 1u) << "the note never reached the hook";
  // The arrival time is not known beforehand, so heard[0].time is compared with itself; 0x99 is a
  // note-on for channel 9.
  EXPECT_EQ(heard[0], (Heard{true, 9, 36, 100, heard[0].time, {}}));
}

}  // namespace
