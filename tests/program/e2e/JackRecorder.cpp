/*
 * Records what a JACK server plays by connecting its own input ports to two monitor ports and
 * mixing them into one mono buffer. Start sizes the buffer and registers the ports before
 * activation, after which JACK calls Process on its own thread for each block. The two sides share
 * the buffer and an atomic count of frames written, which marks how much of the buffer Recorded
 * may expose.
 */
#include "JackRecorder.h"

#include <jack/jack.h>

#include <algorithm>

namespace {

const char* const kMonitorPorts[] = {"system:monitor_1", "system:monitor_2"};

}  // namespace

JackRecorder::~JackRecorder()
{
  if (fClient != nullptr)
    jack_client_close(fClient);
}

bool JackRecorder::Start(const std::string& serverName, double seconds)
{
  jack_status_t status;
  fClient = jack_client_open("padthump-recorder",
                             static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &status, serverName.c_str());
  if (fClient == nullptr) {
    fError = "cannot connect to JACK server " + serverName;
    return false;
  }
  fSampleRate = static_cast<int>(jack_get_sample_rate(fClient));
  // All memory is taken here: the process callback never allocates.
  fBuffer.assign(static_cast<size_t>(seconds * fSampleRate), 0.0f);
  for (size_t channel = 0; channel < std::size(kMonitorPorts); ++channel) {
    const std::string name = "in_" + std::to_string(channel + 1);
    jack_port_t* port = jack_port_register(fClient, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsInput, 0);
    if (port == nullptr) {
      fError = "cannot register port " + name;
      return false;
    }
    fPorts.push_back(port);
  }
  if (jack_set_process_callback(fClient, &JackRecorder::ProcessThunk, this) != 0 ||
      jack_activate(fClient) != 0) {
    fError = "cannot activate the recorder";
    return false;
  }
  // Connections come after activation because JACK refuses to connect the ports of an inactive
  // client.
  for (size_t channel = 0; channel < fPorts.size(); ++channel) {
    if (jack_connect(fClient, kMonitorPorts[channel], jack_port_name(fPorts[channel])) != 0) {
      fError = std::string("cannot connect ") + kMonitorPorts[channel];
      return false;
    }
  }
  return true;
}

std::span<const float> JackRecorder::Recorded() const
{
  // This is a view into the buffer, not a copy, so it must not outlive the recorder.
  return std::span<const float>(fBuffer.data(), FramesRecorded());
}

int JackRecorder::ProcessThunk(uint32_t frames, void* self)
{
  return static_cast<JackRecorder*>(self)->Process(frames);
}

// Real-time code: no locks, no allocation, no system calls.
int JackRecorder::Process(uint32_t frames)
{
  const size_t start = fWritten.load(std::memory_order_relaxed);
  // With 100 frames of room left and a block of 256, 100 are kept and the overflow flag is set;
  // later blocks then keep none.
  const size_t count = std::min<size_t>(frames, fBuffer.size() - start);
  if (count < frames)
    fOverflowed.store(true, std::memory_order_relaxed);
  float* out = fBuffer.data() + start;
  std::fill(out, out + count, 0.0f);
  for (_jack_port* port : fPorts) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(port, frames));
    for (size_t i = 0; i < count; ++i)
      out[i] += in[i];
  }
  // The release store comes after the samples, so a reader that acquires the new count sees them
  // complete.
  fWritten.store(start + count, std::memory_order_release);
  return 0;
}
