#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "JackDrummer.h"
#include "TempDir.h"

// A drummer's take for timing the program's MIDI input to the frame: the
// program's copy with ten short pad sounds of the test's own, a plan of note
// messages with the hits they must give, and what a recording of the take
// shows of each hit.
namespace MidiTake {

// A note-on that must sound: its frame in the take, its pad and velocity.
struct Hit {
  int64_t frame;
  int pad;
  int velocity;
};

struct Plan {
  std::vector<JackDrummer::Note> notes;  // the hits and every message that must stay silent
  std::vector<Hit> hits;
  int64_t frames = 0;  // the take's length, with room for the last sound
};

// Pad p's sound: a step to 0.5 on its first frame, so its onset is exact,
// then a decaying tone of its own pitch; 600 + 100 p frames.
std::vector<float> PadSamples(int pad);

// A copy of the program at executable in dir, whose default drumset is the
// ten pad sounds as stereo float WAV at rate; gives the copy's path.
std::optional<std::string> MakeProgramCopy(const std::string& executable, const TempDir& dir,
                                           int rate);

// hitCount note-ons of mapped notes (both notes of every pad, all sixteen
// channels, several velocities) at random frames, each alone in the take,
// with note-offs, velocity-0 note-ons and unmapped notes between them, some
// while a hit rings and some in silence. maxLatency is the most a hit may
// start late and still be told apart from the next message. Hits go to
// pads 0 to pads - 1.
Plan MakePlan(uint32_t seed, int hitCount, int64_t maxLatency, int pads = 10);

struct Heard {
  // Per hit: whether a gap of the recording lies in its part of the take
  // (from its note to the next hit's): nothing there is judged.
  std::vector<bool> spoiled;
  // Per hit: frames from its note to its first sound, or -1 when nothing
  // sounded within maxLatency.
  std::vector<int64_t> latencies;
  // Per hit: the level heard against the sound's own.
  std::vector<double> levels;
  // With every hit at its own latency and at the level (velocity / 127)
  // squared: the largest difference between that and the recording, over
  // the take but the spoiled hits' parts and both channels, and the frame
  // where it is.
  double worstDifference = 0.0;
  int64_t worstFrame = -1;
};

Heard Analyse(const Plan& plan, const std::vector<float>& left, const std::vector<float>& right,
              const std::vector<JackDrummer::Gap>& gaps, int64_t maxLatency);

}  // namespace MidiTake
