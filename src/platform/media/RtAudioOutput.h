#pragma once

#include <memory>
#include <string>

#include "MediaDefs.h"

// The program's one output stream on a sound server or device, through
// RtAudio. Control side only: every call but the render hook is made under
// the engine's device lock, never on the audio thread.
class RtAudioOutput {
public:
  typedef void (*RenderHook)(void* cookie, float* out, int64 frames);

  // Opens and starts a stereo stream on JACK when a server runs, else on
  // PulseAudio when a server answers, else on ALSA's default device. With a
  // rate given, only a stream of that rate will do. Gives null when nothing
  // opens.
  static std::unique_ptr<RtAudioOutput> Open(uint32 rate, RenderHook hook, void* cookie);
  ~RtAudioOutput();
  RtAudioOutput(const RtAudioOutput&) = delete;
  RtAudioOutput& operator=(const RtAudioOutput&) = delete;

  uint32 Rate() const;
  uint32 Channels() const;
  uint32 PeriodFrames() const;
  const std::string& Name() const;
  // True once the server has gone away or the stream reported an error.
  bool Failed() const;
  // Ends an output, failed or not. RtAudio's JACK stream closes itself from a
  // thread of its own when the server goes, and that thread is never joined,
  // so a JACK stream that no longer calls back is left alive rather than freed
  // under it; the others are stopped and freed here.
  static void Retire(std::unique_ptr<RtAudioOutput> output);
  // Underflows the device reported to the audio callback.
  uint64 Underflows() const;

private:
  // True when the stream runs and its callback comes within a few periods.
  bool CallsBack() const;

  struct Impl;
  explicit RtAudioOutput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> fImpl;
};
