#include "AlsaMidiInput.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <OS.h>

namespace {

// The sequencer's kernel device. Without it snd_seq_open fails and ALSA
// prints a line of its own, so it is not even tried.
const char* const kSequencerDevice = "/dev/snd/seq";
const char* const kName = "Padthump";

}  // namespace

struct AlsaMidiInput::Impl {
  snd_seq_t* seq = nullptr;
  ~Impl()
  {
    if (seq != nullptr)
      snd_seq_close(seq);
  }
};

std::unique_ptr<AlsaMidiInput> AlsaMidiInput::Open()
{
  if (access(kSequencerDevice, R_OK) != 0)
    return nullptr;
  auto impl = std::make_unique<Impl>();
  if (snd_seq_open(&impl->seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
    impl->seq = nullptr;
    return nullptr;
  }
  snd_seq_set_client_name(impl->seq, kName);
  const int port = snd_seq_create_simple_port(
      impl->seq, kName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0)
    return nullptr;
  std::unique_ptr<AlsaMidiInput> input(new AlsaMidiInput(std::move(impl)));
  snd_seq_t* seq = input->fImpl->seq;
  const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
  if (count > 0) {
    input->fDescriptors.resize(static_cast<size_t>(count));
    snd_seq_poll_descriptors(seq, input->fDescriptors.data(), static_cast<unsigned>(count), POLLIN);
  }
  return input;
}

AlsaMidiInput::AlsaMidiInput(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}

AlsaMidiInput::~AlsaMidiInput() = default;

void AlsaMidiInput::Read(std::vector<MidiEvent>* notes)
{
  for (;;) {
    snd_seq_event_t* event = nullptr;
    const int result = snd_seq_event_input(fImpl->seq, &event);
    // -ENOSPC: the kernel's queue overran and dropped events; what follows
    // is still good.
    if (result == -ENOSPC)
      continue;
    if (result < 0 || event == nullptr)
      return;
    if (event->type != SND_SEQ_EVENT_NOTEON && event->type != SND_SEQ_EVENT_NOTEOFF)
      continue;
    const uint8 kind = event->type == SND_SEQ_EVENT_NOTEON ? kMidiNoteOn : kMidiNoteOff;
    MidiEvent note;
    note.time = system_time();
    note.status = static_cast<uint8>(kind | (event->data.note.channel & 0x0F));
    note.data1 = static_cast<uint8>(event->data.note.note & 0x7F);
    note.data2 = static_cast<uint8>(event->data.note.velocity & 0x7F);
    notes->push_back(note);
  }
}
