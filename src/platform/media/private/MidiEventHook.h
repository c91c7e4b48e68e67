#pragma once

#include <cstddef>

#include "MediaDefs.h"

// The MIDI events that came in during one render, with the frame offset of
// each from the render's first frame. Only valid during the call it is
// handed to.
class MidiEvents {
public:
  virtual ~MidiEvents() = default;
  virtual int32 Count() const = 0;
  // False for an event that cannot be read.
  virtual bool Get(int32 index, const uint8** data, size_t* size, int64* offset) const = 0;
};

namespace MediaMidi {

// Called on the audio thread for each render, before it is mixed: the
// render's first output frame and length, and its MIDI input (null when the
// output carries no MIDI port, or for slices of a long period after the
// first). Sounds started from here at a time inside the render start there.
typedef void (*PeriodHook)(void* cookie, int64 firstFrame, int64 frames, const MidiEvents* events);

}  // namespace MediaMidi
