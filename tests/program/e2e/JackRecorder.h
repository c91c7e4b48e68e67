#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct _jack_client;
struct _jack_port;

// Records the mix a JACK server plays, both monitor channels summed into
// one, from the moment it starts until it is destroyed or full.
class JackRecorder {
public:
  JackRecorder() = default;
  ~JackRecorder();
  JackRecorder(const JackRecorder&) = delete;
  JackRecorder& operator=(const JackRecorder&) = delete;

  // False, with the reason in Error(), unless recording runs.
  bool Start(const std::string& serverName, double seconds);
  const std::string& Error() const { return fError; }

  // Safe from any thread while recording runs.
  size_t FramesRecorded() const { return fWritten.load(std::memory_order_acquire); }
  int SampleRate() const { return fSampleRate; }
  bool Overflowed() const { return fOverflowed.load(std::memory_order_relaxed); }
  // Frames once recorded never change, so they can be read while recording goes on.
  std::span<const float> Recorded() const;

private:
  static int ProcessThunk(uint32_t frames, void* self);
  int Process(uint32_t frames);

  _jack_client* fClient = nullptr;
  std::vector<_jack_port*> fPorts;
  std::vector<float> fBuffer;
  std::atomic<size_t> fWritten{0};
  std::atomic<bool> fOverflowed{false};
  int fSampleRate = 0;
  std::string fError;
};
