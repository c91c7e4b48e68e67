#pragma once

#include <poll.h>

#include <memory>
#include <vector>

#include "MidiEvent.h"

// The ALSA sequencer client and port named Padthump, used when the sound
// output is not on JACK. Delivery thread only. Events are timed on arrival.
class AlsaMidiInput {
public:
  // Null when there is no sequencer (no /dev/snd/seq, as on machines without
  // sound hardware) or it does not open: the process then has no ALSA MIDI.
  static std::unique_ptr<AlsaMidiInput> Open();
  ~AlsaMidiInput();
  AlsaMidiInput(const AlsaMidiInput&) = delete;
  AlsaMidiInput& operator=(const AlsaMidiInput&) = delete;

  // The descriptors to poll for input.
  const std::vector<pollfd>& Descriptors() const { return fDescriptors; }
  // Reads what has arrived without waiting; gives the note events.
  void Read(std::vector<MidiEvent>* notes);

private:
  struct Impl;
  explicit AlsaMidiInput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> fImpl;
  std::vector<pollfd> fDescriptors;
};
