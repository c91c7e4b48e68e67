/*
 * Records a JACK server's two monitor ports into memory from a real-time callback. Start() opens
 * the client, reserves the buffer and registers the ports before activation, then makes the
 * connections. From then on each cycle runs Process(), which adds the ports' samples into the
 * buffer and commits them, while xruns are counted apart in an atomic.
 */
#include "JackRecorder.h"

#include <jack/jack.h>

#include <iterator>

#include "JackServer.h"

namespace {

const char* const kMonitorPorts[] = {"system:monitor_1", "system:monitor_2"};

}  // namespace

JackRecorder::~JackRecorder()
{
  if (fClient != nullptr)
    jack_client_close(fClient);
}

bool JackRecorder::Start(const std::string& serverName, double seconds, ChannelLayout layout)
{
  jack_status_t status;
  fClient = jack_client_open(JackServer::UniqueClientName("recorder").c_str(),
                             static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &status, serverName.c_str());
  if (fClient == nullptr) {
    fError = "cannot connect to JACK server " + serverName;
    return false;
  }
  // Reserved before activation, because Process() may run at once and must not allocate. Two
  // seconds at 48000 Hz ask for 96000 frames.
  fHeard.Reserve(static_cast<size_t>(seconds * jack_get_sample_rate(fClient)),
                 layout == ChannelLayout::kSummed ? 1 : 2);
  for (size_t channel = 0; channel < std::size(kMonitorPorts); ++channel) {
    const std::string name = "in_" + std::to_string(channel + 1);
    jack_port_t* port =
        jack_port_register(fClient, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (port == nullptr) {
      fError = "cannot register port " + name;
      return false;
    }
    fPorts.push_back(port);
  }
  if (jack_set_process_callback(fClient, &JackRecorder::ProcessThunk, this) != 0 ||
      jack_set_xrun_callback(fClient, &JackRecorder::XrunThunk, this) != 0 ||
      jack_activate(fClient) != 0) {
    fError = "cannot activate the recorder";
    return false;
  }
  for (size_t channel = 0; channel < fPorts.size(); ++channel) {
    if (jack_connect(fClient, kMonitorPorts[channel], jack_port_name(fPorts[channel])) != 0) {
      fError = std::string("cannot connect ") + kMonitorPorts[channel];
      return false;
    }
  }
  return true;
}

int JackRecorder::ProcessThunk(uint32_t frames, void* self)
{
  return static_cast<JackRecorder*>(self)->Process(frames);
}

int JackRecorder::XrunThunk(void* self)
{
  static_cast<JackRecorder*>(self)->fXruns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// Real-time code: no locks, no allocation, no system calls.
int JackRecorder::Process(uint32_t frames)
{
  const std::span<float> room = fHeard.Room(frames);
  const unsigned stride = fHeard.Channels();
  // Room is counted in samples, so 512 of them at stride 2 hold 256 frames. A shorter room cuts
  // the cycle short.
  const size_t count = room.size() / stride;
  for (size_t channel = 0; channel < fPorts.size(); ++channel) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(fPorts[channel], frames));
    // At stride 1 both ports add into the same slot, which makes the sum; at stride 2 they
    // interleave. Adding relies on the room holding zeros beforehand.
    const size_t slot = stride == 1 ? 0 : channel;
    for (size_t i = 0; i < count; ++i)
      room[i * stride + slot] += in[i];
  }
  fHeard.Commit(count);
  return 0;
}

bool JackRecorder::HasPort(const std::string& name) const
{
  // Answers false before a client is open.
  return fClient != nullptr && jack_port_by_name(fClient, name.c_str()) != nullptr;
}
