/*
 * Picks note-ons and note-offs out of a run of MIDI bytes and hands each to a sink, carrying no
 * state from one call to the next.
 */
#include "MidiEvent.h"

namespace {

// Data bytes that follow a channel message's status byte.
int32 DataBytesOf(uint8 status)
{
  const uint8 kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

int32 ParseMidiNotes(const uint8* bytes, size_t size, bigtime_t time, MidiNoteSink sink,
                     void* cookie)
{
  if (bytes == nullptr)
    return 0;
  int32 notes = 0;
  // The running status: 0 where data bytes belong to no channel message.
  uint8 status = 0;
  uint8 data[2] = {};
  int32 have = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8 byte = bytes[i];
    // Real-time bytes may fall inside another message, so they leave the status and collected data
    // alone.
    if (byte >= 0xF8)
      continue;
    if (byte >= 0xF0) {
      status = 0;
      have = 0;
      continue;
    }
    if ((byte & 0x80) != 0) {
      status = byte;
      have = 0;
      continue;
    }
    if (status == 0)
      continue;
    data[have++] = byte;
    if (have < DataBytesOf(status))
      continue;
    // The status stays set for the next message: 90 3C 64 3E 64 (hex) gives two notes, 3C and 3E.
    have = 0;
    const uint8 kind = status & 0xF0;
    if (kind != kMidiNoteOn && kind != kMidiNoteOff)
      continue;
    MidiEvent event;
    event.time = time;
    event.status = status;
    event.data1 = data[0];
    event.data2 = data[1];
    sink(cookie, event);
    ++notes;
  }
  return notes;
}
