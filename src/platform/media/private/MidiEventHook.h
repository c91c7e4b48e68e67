#pragma once

#include <cstddef>

#include "MediaDefs.h"

namespace MediaMidi {

// data points at one MIDI message of size bytes, valid during the call;
// frame is the output frame the event falls on.
typedef void (*EventHook)(void* cookie, const uint8* data, size_t size, int64 frame);

}  // namespace MediaMidi
