#pragma once

#include <cstddef>

#include <SupportDefs.h>

// One channel message as it crosses from a port to the delivery thread: a
// plain value, so the audio thread can copy it without allocating.
struct MidiEvent {
  bigtime_t time = 0;
  uint8 status = 0;  // kind in the high nibble, channel in the low one
  uint8 data1 = 0;
  uint8 data2 = 0;
};

inline constexpr uint8 kMidiNoteOff = 0x80;
inline constexpr uint8 kMidiNoteOn = 0x90;

// Fills event from the raw bytes of one complete message when it is a note-on
// or a note-off; false for anything else (system messages, controllers, a
// message cut short, stray data bytes).
bool ParseMidiNote(const uint8* bytes, size_t size, bigtime_t time, MidiEvent* event);
