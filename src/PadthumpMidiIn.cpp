/*
 * Packs a note-on's channel, note, velocity and time into one message for the window's messenger;
 * playing the pad is left to the receiver.
 */
#include "PadthumpMidiIn.h"

#include <Message.h>

#include "Commands.h"

PadthumpMidiIn::PadthumpMidiIn(const BMessenger& window)
  : BMidiLocalConsumer("Padthump"), fWindow(window)
{}

void PadthumpMidiIn::NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time)
{
  BMessage message(MIDI_NOTE_ON);
  message.AddInt32("channel", channel);
  message.AddInt32("note", note);
  message.AddInt32("velocity", velocity);
  message.AddInt64("when", time);
  fWindow.SendMessage(&message);
}
