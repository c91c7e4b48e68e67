#pragma once

#include <memory>
#include <string>

#include "AudioOutput.h"

// The output on PulseAudio or ALSA, through RtAudio. Its calls may block on a
// server: the owner thread makes them through ServerCall, never another
// thread.
class RtAudioOutput : public AudioOutput {
public:
  // Opens and starts a stereo stream on PulseAudio when a server answers,
  // else on ALSA's default device, at rate. Gives null when nothing opens.
  static std::unique_ptr<RtAudioOutput> Open(uint32 rate, OutputRenderer* renderer);
  // Aborts and closes the stream.
  ~RtAudioOutput() override;
  RtAudioOutput(const RtAudioOutput&) = delete;
  RtAudioOutput& operator=(const RtAudioOutput&) = delete;

  const char* Name() const override;
  uint32 Rate() const override;
  uint32 Channels() const override;
  uint32 PeriodFrames() const override;
  // True once the server has gone away or the stream reported an error.
  bool Failed() const override;
  uint64 Underflows() const override;

private:
  struct Impl;
  explicit RtAudioOutput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> fImpl;
};
