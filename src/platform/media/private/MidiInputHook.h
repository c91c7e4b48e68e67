#pragma once

#include "MediaDefs.h"
#include "MidiEventHook.h"

// For the MIDI input of the process, inside the platform only: its JACK
// port lives on the output's own client, and its events are handed to the
// hook in the same process callback that mixes the output, before the mix,
// so that a note can start a sound at the note's very frame.
//
//   MediaMidi::SetPeriodHook(&OnPeriod, this);  // asks for Padthump:midi_in
//   // audio thread, before each render is mixed:
//   void OnPeriod(void* cookie, int64 first, int64 frames, const MidiEvents* events) {
//     ... for an event at offset:
//     player->StartPlaying(sound, MediaMidi::TimeOfFrame(first + offset), volume);
//   }
//
// StartPlaying() with that time starts the voice at exactly that frame, in
// the same render. On the audio thread it locks, allocates and waits for
// nothing, and gives B_NO_INIT where it would have to (no output ready yet,
// or the sound's head not converted for it), so the hook may call it.
namespace MediaMidi {

// Any control thread. Makes the port "midi_in" on the output's JACK client
// (now, or whenever a JACK output opens) and calls hook on the audio thread
// for every render, of any output, before it is mixed. The hook must not
// block, lock, allocate or make system calls. A null hook stops the calls
// (a render already in the old hook may still finish); the port stays.
void SetPeriodHook(PeriodHook hook, void* cookie);
// True while a JACK output with the port is open.
bool PortOpen();
// True once the output's first search has ended, whatever it found (at
// once for a pulled output). Any control thread.
bool OutputChosen();

// The output's frames against system_time(), both ways:
// FrameOfTime(TimeOfFrame(f)) == f for every frame. Both give 0 while no
// output has run yet. Any thread, the audio thread too.
bigtime_t TimeOfFrame(int64 frame);
int64 FrameOfTime(bigtime_t time);

}  // namespace MediaMidi
