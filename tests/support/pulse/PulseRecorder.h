#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "RecordingBuffer.h"

struct pa_simple;

// Records a PulseAudio server's null sink through its monitor source, from
// the moment it starts until it is destroyed or full. A server under load
// may drop what a late reader has not taken: a test that compares what it
// hears says so, and records again rather than loosen its measure.
class PulseRecorder {
public:
  PulseRecorder() = default;
  ~PulseRecorder();
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  // False, with the reason in Error(), unless recording runs. Room is taken
  // for seconds of sound; what comes after is left out.
  bool Start(const std::string& address, double seconds,
             ChannelLayout layout = ChannelLayout::kSummed);
  const std::string& Error() const { return fError; }
  const RecordingBuffer& Heard() const { return fHeard; }

private:
  void Run();

  pa_simple* fStream = nullptr;
  std::thread fThread;
  std::atomic<bool> fStopping{false};
  RecordingBuffer fHeard;
  std::string fError;
};
