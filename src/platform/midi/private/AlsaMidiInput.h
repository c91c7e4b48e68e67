#pragma once

#include <poll.h>

#include <memory>
#include <vector>

#include "MidiEvent.h"

// The ALSA sequencer client and port named Padthump, used when the sound
// output is not on JACK. Delivery thread only. The sequencer client itself
// (AlsaSequencerInput) lives in the module kAlsaMidiModule in the modules
// folder beside the executable (PlatformModule.h), loaded by the first Open() that finds a
// sequencer, so that a process without one never maps libasound.
inline constexpr char kAlsaMidiModule[] = "padthump-midi-alsa.so";

class AlsaMidiInput {
public:
  // Null when there is no sequencer (no /dev/snd/seq, as on machines without
  // sound hardware), it does not open, or the module does not load (said
  // once on standard error): the process then has no ALSA MIDI.
  static std::unique_ptr<AlsaMidiInput> Open();
  virtual ~AlsaMidiInput() = default;

  // The descriptors to poll for input.
  virtual const std::vector<pollfd>& Descriptors() const = 0;
  // Reads what has arrived without waiting; gives the note events, stamped
  // with arrival.
  virtual void Read(std::vector<MidiEvent>* notes, bigtime_t arrival) = 0;
};

// The module's one entry point: an opened sequencer input the caller owns
// and deletes, or null.
extern "C" AlsaMidiInput* padthump_open_alsa_midi_input();
using AlsaMidiInputOpen = decltype(&padthump_open_alsa_midi_input);
