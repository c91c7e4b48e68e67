#pragma once

#include <cstddef>

#include "MediaDefs.h"
#include "MidiEventHook.h"

// What an output's audio thread renders from; the engine is one.
class OutputRenderer {
public:
  virtual ~OutputRenderer() = default;
  // Audio thread: fills frames interleaved frames of channels channels.
  // midi, when not null, holds the period's MIDI input (see
  // MidiEventHook.h). Never locks, allocates or blocks.
  virtual void RenderOutput(float* out, int64 frames, uint32 channels, const MidiEvents* midi) = 0;
};

// One way out for the mix: a sound server's stream (JackOutput,
// RtAudioOutput), or frames pulled by their caller (PulledOutput). An output is made and ended on
// the thread that owns it; its accessors are safe from any thread.
class AudioOutput {
public:
  virtual ~AudioOutput() = default;

  // "jack", "pulse", "alsa", or a pulled output's own ("offline", "none").
  virtual const char* Name() const = 0;
  // 0 for an output that sounds nothing.
  virtual uint32 Rate() const = 0;
  virtual uint32 Channels() const = 0;
  // One period in frames; 0 when the output has no periods of its own.
  virtual uint32 PeriodFrames() const { return 0; }
  // True once the server has gone away or the stream failed for good.
  virtual bool Failed() const { return false; }
  // Underflows the server reported.
  virtual uint64 Underflows() const { return 0; }
  // Adds the MIDI input port, on an output that can carry one; true once
  // it is there. Makes a server call: the owner thread only.
  virtual bool AddMidiInput() { return false; }
};
