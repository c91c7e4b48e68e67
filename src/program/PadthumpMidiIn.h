#pragma once

#include <array>
#include <atomic>

#include <MidiConsumer.h>

#include "Pads.h"

class BSound;
class BSoundPlayer;

// The program's MIDI input. A note-on plays its pad by the drum map in the
// audio callback itself, at the note's own frame, so nothing the window is
// doing (an alert, a drumset load) can hold a hit back. The window publishes
// what each pad plays; the hooks only read that. Note-offs do nothing: drum
// hits ring out.
class PadthumpMidiIn : public BMidiLocalConsumer {
public:
  // What a pad's notes play: nothing while either is null.
  struct Pad {
    BSoundPlayer* player = nullptr;
    BSound* sound = nullptr;
  };
  using Pads = std::array<Pad, kPadCount>;

  PadthumpMidiIn();
  ~PadthumpMidiIn() override;

  // The window's thread: notes play pads from now on. Returns once no note
  // reads the pads handed over before, so the caller may then release or
  // delete what only those named. The caller keeps every player and sound
  // named alive, holding a reference to each sound, until it has replaced
  // them here.
  void SetPads(const Pads& pads);

  // On the audio thread.
  void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time) override;

private:
  // Replaced whole on the window's thread, read by the hooks.
  std::atomic<const Pads*> fPads;
};
