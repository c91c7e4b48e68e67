#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "RecordingBuffer.h"

struct _jack_client;
struct _jack_port;

// Records the mix a JACK server plays, from its monitor ports, from the
// moment it starts until it is destroyed or full. It is a client of the
// server's graph and gets every cycle, but in a cycle the server missed (an
// xrun, under load) what a late client made is not in it: Xruns() tells a
// recording that may have lost sound so.
class JackRecorder {
public:
  JackRecorder() = default;
  ~JackRecorder();
  JackRecorder(const JackRecorder&) = delete;
  JackRecorder& operator=(const JackRecorder&) = delete;

  // False, with the reason in Error(), unless recording runs. Room is taken
  // for seconds of sound; what comes after is left out.
  bool Start(const std::string& serverName, double seconds,
             ChannelLayout layout = ChannelLayout::kSummed);
  const std::string& Error() const { return fError; }
  const RecordingBuffer& Heard() const { return fHeard; }
  // True when the server has a port of that name.
  bool HasPort(const std::string& name) const;
  // Xruns the server has reported since the recording started.
  uint64_t Xruns() const { return fXruns.load(std::memory_order_relaxed); }

private:
  static int ProcessThunk(uint32_t frames, void* self);
  static int XrunThunk(void* self);
  int Process(uint32_t frames);

  _jack_client* fClient = nullptr;
  std::vector<_jack_port*> fPorts;
  RecordingBuffer fHeard;
  std::atomic<uint64_t> fXruns{0};
  std::string fError;
};
