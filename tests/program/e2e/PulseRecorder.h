#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "RecordingBuffer.h"

struct pa_simple;

// Records a PulseAudio server's null sink through its monitor source, both
// channels summed into one, from the moment it starts until it is destroyed
// or full.
class PulseRecorder {
public:
  PulseRecorder() = default;
  ~PulseRecorder();
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  // False, with the reason in Error(), unless recording runs.
  bool Start(const std::string& address, double seconds);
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
