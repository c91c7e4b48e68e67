// The JACK backend of the output: one client "Padthump", its two audio ports
// and the MIDI input port, rendered in the process callback.

#include "JackOutput.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr const char* kDefaultClientName = "Padthump";
constexpr const char* kPortNames[] = {"outport 0", "outport 1"};
constexpr const char* kMidiPortName = "midi_in";
// Frames mixed at a time; a longer period is mixed in slices.
constexpr uint32 kSliceFrames = 1024;

void Silent(const char*) {}

std::mutex sClientNameLock;

// Never destroyed: an open given up on, or one still trying a server that
// appeared, may read it while the process exits.
std::string& ClientNameStore()
{
  static std::string* const name = new std::string(kDefaultClientName);
  return *name;
}

std::string ClientName()
{
  const std::lock_guard<std::mutex> lock(sClientNameLock);
  return ClientNameStore();
}

// The period's events in the MIDI port's buffer.
class JackMidiEvents : public MidiEvents {
public:
  explicit JackMidiEvents(void* buffer)
    : fBuffer(buffer), fCount(static_cast<int32>(jack_midi_get_event_count(buffer)))
  {}

  int32 Count() const override { return fCount; }
  bool Get(int32 index, const uint8** data, size_t* size, int64* offset) const override
  {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, fBuffer, static_cast<uint32_t>(index)) != 0)
      return false;
    *data = event.buffer;
    *size = event.size;
    *offset = event.time;
    return true;
  }

private:
  void* const fBuffer;
  const int32 fCount;
};

}  // namespace

JackOutput::JackOutput(jack_client_t* client, OutputRenderer* renderer)
  : fClient(client), fRenderer(renderer), fScratch(new float[kSliceFrames * kChannels]())
{}

JackOutput::~JackOutput()
{
  if (fActive)
    jack_deactivate(fClient);
  jack_client_close(fClient);
}

void JackOutput::SetClientName(const std::string& name)
{
  const std::lock_guard<std::mutex> lock(sClientNameLock);
  ClientNameStore() = name.empty() ? kDefaultClientName : name;
}

// libjack looks for its server's socket in /dev/shm, named after the server
// (slashes made underscores) and, unless servers are shared among users,
// the user.
std::string JackOutput::ServerSocketPath()
{
  const char* server = std::getenv("JACK_DEFAULT_SERVER");
  std::string name = server != nullptr && server[0] != '\0' ? server : "default";
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  const std::string user =
      std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr ? "" : std::to_string(geteuid()) + "_";
  return "/dev/shm/jack_" + name + "_" + user + "0";
}

std::optional<JackOutput::Socket> JackOutput::FindServerSocket(const std::string& path)
{
  struct stat found = {};
  if (stat(path.c_str(), &found) != 0 || !S_ISSOCK(found.st_mode))
    return std::nullopt;
  return Socket{
      .inode = static_cast<uint64>(found.st_ino),
      .changed = static_cast<int64>(found.st_ctim.tv_sec) * 1000000000 + found.st_ctim.tv_nsec};
}

std::unique_ptr<JackOutput> JackOutput::Open(OutputRenderer* renderer, bool midi)
{
  // libjack's complaints about a missing server would fill standard error.
  jack_set_error_function(Silent);
  jack_set_info_function(Silent);
  jack_status_t status;
  jack_client_t* client = jack_client_open(ClientName().c_str(),
                                           static_cast<jack_options_t>(JackNoStartServer), &status);
  if (client == nullptr)
    return nullptr;
  std::unique_ptr<JackOutput> output(new JackOutput(client, renderer));
  if (!output->Start(midi))
    return nullptr;
  return output;
}

bool JackOutput::Start(bool midi)
{
  for (uint32 c = 0; c < kChannels; c++) {
    fPorts[c] =
        jack_port_register(fClient, kPortNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (fPorts[c] == nullptr)
      return false;
  }
  if (midi && !AddMidiInput())
    return false;
  if (jack_set_process_callback(fClient, &Process, this) != 0)
    return false;
  jack_on_shutdown(fClient, &ShutDown, this);
  jack_set_xrun_callback(fClient, &Xrun, this);
  fRate = jack_get_sample_rate(fClient);
  fPeriod = jack_get_buffer_size(fClient);
  if (jack_activate(fClient) != 0)
    return false;
  fActive = true;
  const char** playback = jack_get_ports(fClient, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsPhysical | JackPortIsInput);
  if (playback != nullptr) {
    for (uint32 c = 0; c < kChannels && playback[c] != nullptr; c++)
      jack_connect(fClient, jack_port_name(fPorts[c]), playback[c]);
    jack_free(playback);
  }
  return true;
}

bool JackOutput::AddMidiInput()
{
  if (fMidiPort.load() != nullptr)
    return true;
  jack_port_t* port =
      jack_port_register(fClient, kMidiPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  fMidiPort.store(port);
  return port != nullptr;
}

int JackOutput::Process(uint32 frames, void* data)
{
  // This is real-time code: no locks, no allocation, no system calls.
  JackOutput* self = static_cast<JackOutput*>(data);
  float* ports[kChannels];
  for (uint32 c = 0; c < kChannels; c++)
    ports[c] = static_cast<float*>(jack_port_get_buffer(self->fPorts[c], frames));
  jack_port_t* midiPort = self->fMidiPort.load(std::memory_order_acquire);
  void* midiBuffer = midiPort != nullptr ? jack_port_get_buffer(midiPort, frames) : nullptr;
  float* scratch = self->fScratch.get();
  for (uint32 done = 0; done < frames;) {
    const uint32 slice = std::min(kSliceFrames, frames - done);
    if (done == 0 && midiBuffer != nullptr) {
      // Offsets count from the period's start, which is the first slice's.
      const JackMidiEvents events(midiBuffer);
      self->fRenderer->RenderOutput(scratch, slice, kChannels, &events);
    } else {
      self->fRenderer->RenderOutput(scratch, slice, kChannels, nullptr);
    }
    for (uint32 f = 0; f < slice; f++)
      for (uint32 c = 0; c < kChannels; c++)
        ports[c][done + f] = scratch[f * kChannels + c];
    done += slice;
  }
  return 0;
}

void JackOutput::ShutDown(void* data) { static_cast<JackOutput*>(data)->fShutDown.store(true); }

int JackOutput::Xrun(void* data)
{
  static_cast<JackOutput*>(data)->fXruns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}
