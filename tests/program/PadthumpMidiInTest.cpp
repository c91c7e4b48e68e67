// The program's MIDI input on its own, against the offline output standing
// in for the JACK output: every note plays its pad in the render that
// carries it, at its own frame and its velocity's level, and the pads it
// plays are replaced while it renders without anything reaching freed
// memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <EntryRef.h>
#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#ifdef PADTHUMP_COUNT_ALLOCATIONS
#include "AllocationCounter.h"
#endif
#include "PadthumpMidiIn.h"
#include "Pads.h"
#include "TempDir.h"
#include "TestSounds.h"

namespace {

using MediaTesting::MidiMessage;

// Frames in one render, about 5.3 ms at 48 kHz.
constexpr int64 kPeriod = 256;
// A tenth of a second, nearly 19 periods, so a struck sound runs on well past the render that
// started it.
constexpr int64 kSoundFrames = 4800;

// Pad p's sound: the test ramp, scaled so each pad is told apart.
float Sample(int pad, int64 frame, uint32 channel)
{
  // Pad 0 gets a tenth of the ramp and pad 9 all of it; the added 1 keeps pad 0 from being silent.
  return TestSounds::Ramp(frame, channel) * static_cast<float>(pad + 1) / 10.0f;
}

// Owns the sounds and players and lends them to the MIDI input as plain pointers, so they must
// outlive their use there.
class PadthumpMidiInTest : public testing::Test {
protected:
  void SetUp() override
  {
    // The sound files below have the same rate, so the output can be compared with Sample frame by
    // frame.
    ASSERT_EQ(MediaTesting::UseOfflineOutput(48000, 2, false), B_OK);
    for (int pad = 0; pad < kPadCount; ++pad) {
      std::vector<float> samples(kSoundFrames * 2);
      for (int64 f = 0; f < kSoundFrames; ++f)
        for (uint32 c = 0; c < 2; ++c)
          samples[f * 2 + c] = Sample(pad, f, c);
      const std::string path = fDir / ("pad" + std::to_string(pad) + ".wav");
      ASSERT_TRUE(TestSounds::Write(path, 48000, 2, samples));
      const entry_ref ref(path.c_str());
      // The fixture holds this reference until TearDown releases it.
      fSounds[pad] = new BSound(&ref);
      ASSERT_EQ(fSounds[pad]->InitCheck(), B_OK);
      fPlayers[pad] = std::make_unique<BSoundPlayer>(&fSounds[pad]->Format());
    }
    ASSERT_EQ(fMidi.Register(), B_OK);
    fMidi.SetPads(AllPads());
  }

  void TearDown() override
  {
    // Taken down in reverse: first the input that uses the pads, then the players, and the sounds
    // last.
    fMidi.Unregister();
    fPlayers = {};
    // TearDown also runs after a SetUp that stopped early, which leaves the later entries null.
    for (BSound* sound : fSounds)
      if (sound != nullptr)
        sound->ReleaseRef();
  }

  PadthumpMidiIn::Pads AllPads() const
  {
    PadthumpMidiIn::Pads pads;
    for (int pad = 0; pad < kPadCount; ++pad)
      pads[pad] = {fPlayers[pad].get(), fSounds[pad]};
    return pads;
  }

  static std::vector<float> Render(int64 frames, const std::vector<MidiMessage>& midi = {})
  {
    // Interleaved stereo: frame f has its left sample at f * 2 and its right one after it.
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    EXPECT_EQ(MediaTesting::Render(out.data(), frames, midi), B_OK);
    MediaTesting::PumpReader();
    return out;
  }

  // Renders until every sound has ended and its voice is back.
  static void RenderToSilence()
  {
    // The first round already covers a whole sound. The bound of eight makes a voice that never
    // ends fail the check below instead of hanging the test.
    for (int i = 0; i < 8 && MediaTesting::GetCounters().activePlaybacks > 0; ++i)
      Render(kSoundFrames);
    Render(kPeriod);
    ASSERT_EQ(MediaTesting::GetCounters().activePlaybacks, 0) << "a voice was never given back";
  }

  TempDir fDir;
  BSound* fSounds[kPadCount] = {};
  std::array<std::unique_ptr<BSoundPlayer>, kPadCount> fPlayers;
  // Declared last and so destroyed first, before the players it may point to.
  PadthumpMidiIn fMidi;
};

TEST_F(PadthumpMidiInTest, ANoteSoundsInItsOwnRenderAtItsFrameAndItsVelocitysLevel)
{
  struct Case {
    const char* what;
    MidiMessage note;
    int pad;  // -1: nothing sounds
    float level;
  };
  // The level is the square of velocity / 127, so velocity 64 gives about 0.254 and 127 gives
  // exactly 1.
  const float soft = (64.0f / 127.0f) * (64.0f / 127.0f);
  const Case cases[] = {
      {"a kick at frame 100", {100, {0x99, 36, 127}}, 0, 1.0f},
      {"the other kick note, soft, on the first frame", {0, {0x99, 35, 64}}, 0, soft},
      {"a snare on channel 16, on the last frame", {kPeriod - 1, {0x9F, 38, 127}}, 1, 1.0f},
      {"a crash", {31, {0x90, 57, 127}}, 9, 1.0f},
      {"velocity 0 is a note-off", {10, {0x99, 38, 0}}, -1, 0},
      {"a note-off", {10, {0x89, 38, 100}}, -1, 0},
      {"a note of no pad", {10, {0x99, 60, 127}}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> out = Render(kPeriod, {c.note});
    for (int64 f = 0; f < kPeriod; ++f) {
      // Position within the sound: for a note at frame 100, frame 99 gives -1 and must be silent,
      // and frame 100 gives the first sample.
      const int64 k = f - c.note.offset;
      const float expected = c.pad >= 0 && k >= 0 ? Sample(c.pad, k, 0) * c.level : 0.0f;
      ASSERT_EQ(out[f * 2], expected) << "frame " << f;
    }
    // Without this the rest of the sound would be mixed into the next case.
    RenderToSilence();
  }

  // Every note of the drum map plays its own pad.
  for (int32 note = 0; note < 128; ++note) {
    // Negative for a note that has no pad, which must leave the render silent.
    const int32 pad = PadForNote(note);
    const std::vector<float> out = Render(kPeriod, {{0, {0x99, uint8(note), 127}}});
    EXPECT_EQ(out[0], pad >= 0 ? Sample(pad, 0, 0) : 0.0f) << "note " << note;
    RenderToSilence();
  }
}

TEST_F(PadthumpMidiInTest, TwoHitsOfOnePadInOneRenderBothSoundTheFirstCutWithTheFade)
{
  constexpr int64 kFirst = 20;
  constexpr int64 kSecond = 68;  // 1 ms later
  const std::vector<float> out =
      Render(kPeriod, {{kFirst, {0x99, 38, 127}}, {kSecond, {0x99, 38, 127}}});
  // 48 frames per millisecond times 1.5.
  constexpr int64 kFade = 72;  // 1.5 ms at 48 kHz
  for (int64 f = 0; f < kPeriod; ++f) {
    float expected = 0.0f;
    if (f >= kFirst && f < kSecond)
      expected = Sample(1, f - kFirst, 0);
    if (f >= kSecond) {
      // Counts from the second hit. The first sound keeps advancing while its gain falls from
      // 72/72 at frame 68 to 1/72 at frame 139, and is gone from frame 140; the second is at full
      // level at once.
      const int64 j = f - kSecond;
      const float fade = j < kFade ? static_cast<float>(kFade - j) / kFade : 0.0f;
      expected = Sample(1, f - kFirst, 0) * fade + Sample(1, j, 0);
    }
    // The fade may round differently in the mixer, so this allows a tiny difference where the
    // single notes above must match exactly.
    ASSERT_NEAR(out[f * 2], expected, 1e-6f) << "frame " << f;
  }
  RenderToSilence();
}

TEST_F(PadthumpMidiInTest, AStormOfNotesOnEveryChannelAllocatesNothingLeaksNoVoiceNorClips)
{
  // Loud sounds, so that a few pads at once sum far over full scale.
  const std::string path = fDir / "loud.wav";
  ASSERT_TRUE(TestSounds::Write(path, 48000, 2, std::vector<float>(kSoundFrames * 2, 0.9f)));
  const entry_ref ref(path.c_str());
  BSound* loud = new BSound(&ref);
  ASSERT_EQ(loud->InitCheck(), B_OK);
  // Each pad keeps its own player; only the sound is exchanged. Two of these at full velocity
  // would already sum to 1.8.
  PadthumpMidiIn::Pads pads = AllPads();
  for (PadthumpMidiIn::Pad& pad : pads)
    pad.sound = loud;
  fMidi.SetPads(pads);

  // 2,000 notes a second for two seconds: about ten in every render.
  std::mt19937 random(2026);
  // Drawing only from mapped notes makes each message strike a pad.
  std::vector<int32> mapped;
  for (int32 note = 0; note < 128; ++note)
    if (PadForNote(note) >= 0)
      mapped.push_back(note);
  // 96,000 frames in periods of 256 make 375 renders.
  const int64 renders = 2 * 48000 / kPeriod;
  // The division gives 10 and the added one rounds it up to 11.
  const int64 notesPerRender = 2000 * kPeriod / 48000 + 1;
  float peak = 0.0f;
  int64 atFullScale = 0;
  bool lastAtRail[2] = {false, false};
  std::vector<float> out(kPeriod * 2);
  int64_t allocations = 0;
  const auto CountAllocations = [&](const auto& render) {
#ifdef PADTHUMP_COUNT_ALLOCATIONS
    AllocationCounter::Start();
    render();
    allocations += AllocationCounter::Stop();
#else
    render();
#endif
  };
#ifdef PADTHUMP_COUNT_ALLOCATIONS
  // The counter works: an allocation while counting is seen.
  CountAllocations([] { delete new int(1); });
  // Without this check a counter that does nothing would let the zero below pass.
  ASSERT_EQ(allocations, 1);
  allocations = 0;
#endif
  for (int64 r = 0; r < renders; ++r) {
    std::vector<MidiMessage> midi;
    for (int64 n = 0; n < notesPerRender; ++n) {
      const auto channel = static_cast<uint8>(random() % 16);
      const auto note = static_cast<uint8>(mapped[random() % mapped.size()]);
      // From 1 to 127, since velocity 0 would be a note-off.
      const auto velocity = static_cast<uint8>(1 + random() % 127);
      midi.push_back({static_cast<int64>(random() % kPeriod),
                      {static_cast<uint8>(0x90 | channel), note, velocity}});
    }
    // The offsets were drawn at random, so the messages are put into frame order first.
    std::sort(midi.begin(), midi.end(),
              [](const MidiMessage& a, const MidiMessage& b) { return a.offset < b.offset; });
    // Only the render is counted; building the messages and pumping the reader may allocate.
    CountAllocations([&] { ASSERT_EQ(MediaTesting::Render(out.data(), kPeriod, midi), B_OK); });
    MediaTesting::PumpReader();
    // Clipped hard, a loud sum would sit on the rail: one sample of a
    // channel at full scale after another.
    for (int64 s = 0; s < kPeriod * 2; ++s) {
      peak = std::max(peak, std::fabs(out[s]));
      const bool rail = std::fabs(out[s]) >= 1.0f;
      // Counts a sample only if the one before it in the same channel was at full scale too, so a
      // lone peak passes. The flags outlive each render, so a run across two renders is seen.
      atFullScale += rail && lastAtRail[s % 2] ? 1 : 0;
      lastAtRail[s % 2] = rail;
    }
    // If each note held a voice for its sound's full length, about 200 would be active at once.
    ASSERT_LE(MediaTesting::GetCounters().activePlaybacks, 32);
  }
#ifdef PADTHUMP_COUNT_ALLOCATIONS
  EXPECT_EQ(allocations, 0) << "the audio thread allocated";
#endif
  EXPECT_GT(peak, 0.9f) << "the storm was heard";
  EXPECT_EQ(atFullScale, 0) << "the mix clipped: samples sat on the rail; peak " << peak;
  RenderToSilence();
  // The pads must stop naming the loud sound before its reference is released.
  fMidi.SetPads(AllPads());
  loud->ReleaseRef();
}

TEST_F(PadthumpMidiInTest, PadsReplacedWhileNotesRenderNeverReachFreedPlayersOrSounds)
{
  std::atomic<bool> done{false};
  std::thread audio([&] {
    int64 offset = 0;
    while (!done.load()) {
      // Notes 36 and 38 strike pads 0 and 1, the two that the main thread keeps replacing.
      Render(kPeriod, {{offset, {0x99, 36, 100}}, {offset, {0x99, 38, 100}}});
      // 37 and 256 have no common factor, so the notes visit each frame of the period before the
      // offsets repeat.
      offset = (offset + 37) % kPeriod;
    }
  });
  // As the window does: publish the new pad, then free what only the old
  // one named.
  const std::string path = fDir / "pad0.wav";
  const entry_ref ref(path.c_str());
  for (int round = 0; round < 300; ++round) {
    BSound* sound = new BSound(&ref);
    auto player = std::make_unique<BSoundPlayer>(&sound->Format());
    PadthumpMidiIn::Pads pads = AllPads();
    pads[0] = {player.get(), sound};
    // Every third round pad 1 has neither player nor sound while notes for it still arrive.
    if (round % 3 == 0)
      pads[1] = {};
    fMidi.SetPads(pads);
    // Once this returns, the input must no longer use the new player or sound, as both are freed
    // next.
    fMidi.SetPads(AllPads());
    player.reset();
    sound->ReleaseRef();
  }
  done.store(true);
  // Joined before the renders below, so that only one thread renders at a time.
  audio.join();
  RenderToSilence();

  // Value-initialised pads have no player and no sound, so the kick note must find nothing to
  // play.
  fMidi.SetPads({});
  const std::vector<float> out = Render(kPeriod, {{0, {0x99, 36, 127}}});
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f) << "silent pads play nothing";
}

}  // namespace
