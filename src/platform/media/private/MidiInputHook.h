#pragma once

#include "MediaDefs.h"
#include "MidiEventHook.h"

// For the MIDI input of the process, inside the platform only: its JACK
// port lives on the output's own client, and its events are read in the
// same process callback that mixes the output, so that a note can start a
// sound at the note's very frame.
//
//   MediaMidi::SetEventHook(&OnEvent, this);  // asks for Padthump:midi_in
//   // audio thread, before the period is mixed:
//   void OnEvent(void* cookie, const uint8* data, size_t size, int64 frame) {
//     player->StartPlaying(sound, MediaMidi::TimeOfFrame(frame), velocity);
//   }
//
// StartPlaying() with that time starts the voice at exactly that frame: in
// the same period when called from the hook, since the hook runs before the
// mix. It locks and allocates nothing once the sound's head is ready (it
// gives B_NO_INIT while it is not), so the hook may call it.
namespace MediaMidi {

// Any control thread. Makes the port "midi_in" on the output's JACK client
// (now, or whenever a JACK output opens) and calls hook on the audio thread
// for each event of each period, before the period is mixed. The hook must
// not block, lock or allocate. A null hook stops the calls; the port stays.
void SetEventHook(EventHook hook, void* cookie);
// True while a JACK output with the port is open.
bool PortOpen();

// The output's frames against system_time(), both ways:
// FrameOfTime(TimeOfFrame(f)) == f for every frame. Both give 0 while no
// output has run yet. Any thread, the audio thread too.
bigtime_t TimeOfFrame(int64 frame);
int64 FrameOfTime(bigtime_t time);

}  // namespace MediaMidi
