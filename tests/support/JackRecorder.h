#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RecordingBuffer.h"

struct _jack_client;
struct _jack_port;

// Records the mix a JACK server plays, from its monitor ports, from the
// moment it starts until it is destroyed or full. It is a client of the
// server's graph, which waits for it each period, so under load the server
// runs late rather than leave gaps in the recording.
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

private:
  static int ProcessThunk(uint32_t frames, void* self);
  int Process(uint32_t frames);

  _jack_client* fClient = nullptr;
  std::vector<_jack_port*> fPorts;
  RecordingBuffer fHeard;
  std::string fError;
};
