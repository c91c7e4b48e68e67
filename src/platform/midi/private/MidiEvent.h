#pragma once

#include <cstddef>

#include <SupportDefs.h>

// One note message as it crosses between threads: a plain value, so the
// audio thread can copy it without allocating.
struct MidiEvent {
  bigtime_t time = 0;
  uint8 status = 0;  // kind in the high nibble, channel in the low one
  uint8 data1 = 0;
  uint8 data2 = 0;
};

inline constexpr uint8 kMidiNoteOff = 0x80;
inline constexpr uint8 kMidiNoteOn = 0x90;

typedef void (*MidiNoteSink)(void* cookie, const MidiEvent& event);

// Hands sink every note-on and note-off in bytes, stamped with time, and
// gives how many there were. bytes may hold one message or a run of them, as
// a port may hand over whatever a sender wrote: running status carries a
// note message's status over to further pairs of data bytes; real-time bytes
// (0xF8 and up) are skipped wherever they stand; system exclusive and the
// other system messages end running status and their data is passed over;
// data with no status, messages of other kinds and a message cut short give
// nothing. Never locks or allocates: the audio thread calls it.
int32 ParseMidiNotes(const uint8* bytes, size_t size, bigtime_t time, MidiNoteSink sink,
                     void* cookie);
