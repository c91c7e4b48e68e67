#pragma once

#include <MidiConsumer.h>
#include <Messenger.h>

// The program's MIDI input: each note-on goes to the window as a message,
// so pads play on the window's thread as they do for keys. Note-offs do
// nothing: drum hits ring out.
class PadthumpMidiIn : public BMidiLocalConsumer {
public:
  explicit PadthumpMidiIn(const BMessenger& window);

  // On the MIDI kit's delivery thread.
  void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time) override;

private:
  BMessenger fWindow;
};
