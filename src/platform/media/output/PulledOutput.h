#pragma once

#include "AudioOutput.h"

// The mix as an output pulled by its caller reaches it: handed to the output
// while the output is open.
class PulledMix {
public:
  virtual ~PulledMix() = default;
  // Mixes the next frames into out (interleaved), after handing midi (may
  // be null) to the MIDI hook, as a device output's audio thread does. One
  // thread at a time: it stands in for the audio thread. B_NO_INIT while no
  // mix is open.
  virtual status_t Render(float* out, int64 frames, const MidiEvents* midi) = 0;
  // One pass of the reader on the calling thread, when the reader has no
  // thread of its own.
  virtual void PumpReader() = 0;
};

// An output that talks to no server, put in place of the device output: its
// frames are pulled by whoever holds it, at its own rate and channel count.
// An output of rate 0 stands for no output at all: players are refused.
class PulledOutput : public AudioOutput {
public:
  // False to leave streaming to PumpReader() calls, which makes underruns
  // deterministic.
  virtual bool ThreadedReader() const { return true; }
  // The mix once the output opens, null as it closes. Called under the
  // engine's lock: must not call back into the engine.
  virtual void Attach(PulledMix* mix) = 0;
};
