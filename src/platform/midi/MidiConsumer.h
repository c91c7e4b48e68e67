#pragma once

#include <SupportDefs.h>

typedef uint8 uchar;

// A MIDI input of this program that other programs and devices connect to.
// While at least one consumer is registered the process has one MIDI input
// port: Padthump:midi_in on the sound output's JACK client when the output is
// on JACK, else an ALSA sequencer port named Padthump when the sequencer is
// there. It connects to nothing by itself.
//
// The hooks run on the MIDI kit's own delivery thread, one at a time, in the
// order the events arrived; never on the audio thread, so they may post
// messages and allocate. They must not call Register() or Unregister().
// A time is the event's moment on the system_time() clock: for JACK the
// moment of the event's frame in its cycle, for ALSA its arrival.
class BMidiLocalConsumer {
public:
  explicit BMidiLocalConsumer(const char* name = nullptr);
  // Unregisters first, so no hook runs once the destructor has begun.
  virtual ~BMidiLocalConsumer();
  BMidiLocalConsumer(const BMidiLocalConsumer&) = delete;
  BMidiLocalConsumer& operator=(const BMidiLocalConsumer&) = delete;

  // Starts delivering events to this consumer. B_OK also when no port could
  // be opened yet: the kit keeps looking for one while consumers exist.
  // Control side; waits for no sound server.
  status_t Register();
  // Stops delivery; once it returns no hook of this consumer is running or
  // will run. Not from inside a hook.
  status_t Unregister();
  bool IsRegistered() const;
  const char* Name() const;

  // A note-on with velocity 0 arrives here, as MIDI defines it.
  virtual void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time);
  // Velocity 1..127; channel 0..15.
  virtual void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time);

private:
  char fName[64] = {};
  bool fRegistered = false;
};
