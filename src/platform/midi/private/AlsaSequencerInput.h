/*
 * Keeps the sequencer's state behind the incomplete type Impl, so including this header needs no
 * ALSA header, and lends the poll descriptors by reference.
 */
#pragma once

#include <memory>

#include "AlsaMidiInput.h"

// The ALSA sequencer's client and port, in the ALSA MIDI module only.
class AlsaSequencerInput : public AlsaMidiInput {
public:
  static std::unique_ptr<AlsaSequencerInput> Open();
  // Defined where Impl is complete, since deleting fImpl needs its full type.
  ~AlsaSequencerInput() override;
  AlsaSequencerInput(const AlsaSequencerInput&) = delete;
  AlsaSequencerInput& operator=(const AlsaSequencerInput&) = delete;

  const std::vector<pollfd>& Descriptors() const override { return fDescriptors; }
  void Read(std::vector<MidiEvent>* notes, bigtime_t arrival) override;

private:
  struct Impl;
  explicit AlsaSequencerInput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> fImpl;
  std::vector<pollfd> fDescriptors;
};
