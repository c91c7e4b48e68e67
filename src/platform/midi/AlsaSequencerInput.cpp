// Built into the ALSA MIDI module (AlsaMidiInput.h), never into the program
// itself.

#include "AlsaSequencerInput.h"

#include <alsa/asoundlib.h>

namespace {

const char* const kName = "Padthump";

}  // namespace

// Owns the sequencer handle, so each early return in Open closes whatever was opened.
struct AlsaSequencerInput::Impl {
  snd_seq_t* seq = nullptr;
  ~Impl()
  {
    if (seq != nullptr)
      snd_seq_close(seq);
  }
};

std::unique_ptr<AlsaSequencerInput> AlsaSequencerInput::Open()
{
  auto impl = std::make_unique<Impl>();
  if (snd_seq_open(&impl->seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
    // The destructor closes any handle that is not null, so a failed open must leave null here.
    impl->seq = nullptr;
    return nullptr;
  }
  snd_seq_set_client_name(impl->seq, kName);
  // The two capabilities let other clients send to this port and subscribe to it.
  const int port = snd_seq_create_simple_port(
      impl->seq, kName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0)
    return nullptr;
  std::unique_ptr<AlsaSequencerInput> input(new AlsaSequencerInput(std::move(impl)));
  // impl has been moved from, so the handle is reached through the new object.
  snd_seq_t* seq = input->fImpl->seq;
  const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
  if (count > 0) {
    input->fDescriptors.resize(static_cast<size_t>(count));
    snd_seq_poll_descriptors(seq, input->fDescriptors.data(), static_cast<unsigned>(count), POLLIN);
  }
  return input;
}

AlsaSequencerInput::AlsaSequencerInput(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}

AlsaSequencerInput::~AlsaSequencerInput() = default;

// Drains the queue until the non-blocking read reports an error, which includes finding it empty.
// Notes are appended, so the caller clears the list, and all notes of one call share one arrival
// time.
void AlsaSequencerInput::Read(std::vector<MidiEvent>* notes, bigtime_t arrival)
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
    // The event's data is a union: its note member means something only for note events.
    if (event->type != SND_SEQ_EVENT_NOTEON && event->type != SND_SEQ_EVENT_NOTEOFF)
      continue;
    const uint8 kind = event->type == SND_SEQ_EVENT_NOTEON ? kMidiNoteOn : kMidiNoteOff;
    MidiEvent note;
    note.time = arrival;
    // The masks give the same form as ParseMidiNotes: channel in the low four bits, data in seven.
    // A note-on with velocity 0 stays a note-on here; MidiInput::DeliverNote turns it into a
    // NoteOff.
    note.status = static_cast<uint8>(kind | (event->data.note.channel & 0x0F));
    note.data1 = static_cast<uint8>(event->data.note.note & 0x7F);
    note.data2 = static_cast<uint8>(event->data.note.velocity & 0x7F);
    notes->push_back(note);
  }
}

// C linkage and default visibility keep the name findable by the string AlsaMidiInput.cpp looks
// up. The caller takes ownership of the result, null on failure.
extern "C" __attribute__((visibility("default"))) AlsaMidiInput* padthump_open_alsa_midi_input()
{
  return AlsaSequencerInput::Open().release();
}
