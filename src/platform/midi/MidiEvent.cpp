#include "MidiEvent.h"

bool ParseMidiNote(const uint8* bytes, size_t size, bigtime_t time, MidiEvent* event)
{
  if (bytes == nullptr || size < 3)
    return false;
  const uint8 kind = bytes[0] & 0xF0;
  if (kind != kMidiNoteOn && kind != kMidiNoteOff)
    return false;
  // Data bytes have the high bit clear; anything else is a broken message.
  if ((bytes[1] & 0x80) != 0 || (bytes[2] & 0x80) != 0)
    return false;
  event->time = time;
  event->status = bytes[0];
  event->data1 = bytes[1];
  event->data2 = bytes[2];
  return true;
}
