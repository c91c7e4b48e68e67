#pragma once

#include <SupportDefs.h>

typedef uint8 uchar;

// A MIDI input of this program that other programs and devices connect to.
// While at least one consumer is registered the process has one MIDI input
// port: Padthump:midi_in on the sound output's JACK client when the output is
// on JACK, else an ALSA sequencer port named Padthump when the sequencer is
// there. It connects to nothing by itself.
//
// The hooks run on the sound output's audio thread, before each render is
// mixed, one at a time, in the order the events arrived: real-time code.
// They must not block, lock, allocate, make system calls or touch a file;
// starting and stopping sounds with BSoundPlayer is what they are for (see
// SoundPlayer.h). time is when the note is to sound, on the system_time()
// clock: for JACK the moment of the note's own frame, inside the render
// being mixed; for ALSA the moment one render after its arrival. A sound
// started at that time starts at that frame. Without an output running no
// hook runs.
class BMidiLocalConsumer {
public:
  explicit BMidiLocalConsumer(const char* name = nullptr);
  // Unregisters first, so no hook runs once the destructor has begun. A
  // subclass whose hooks read its own members unregisters in its own
  // destructor.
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
  const char* Name() const;

  // A note-on with velocity 0 arrives here, as MIDI defines it.
  virtual void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time);
  // Velocity 1..127; channel 0..15.
  virtual void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time);

protected:
  // Control side, not from a hook: returns once every hook call that began
  // before it has returned (microseconds: hooks never block). What a hook
  // could reach only through a pointer the caller has replaced may be freed
  // then.
  void WaitForHooks() const;

private:
  char fName[64] = {};
  bool fRegistered = false;
};
