#include "AlsaMidiInput.h"

#include <unistd.h>

#include <PlatformModule.h>

namespace {

// The sequencer's kernel device. Without it snd_seq_open fails and ALSA
// prints a line of its own, so it is not even tried, nor its module loaded.
const char* const kSequencerDevice = "/dev/snd/seq";

// Looked for once: a module that failed to load would fail the same way on
// every look, and say so every time.
AlsaMidiInputOpen Opener()
{
  static const auto open = reinterpret_cast<AlsaMidiInputOpen>(PlatformModule::FindEntryOrSay(
      kAlsaMidiModule, "padthump_open_alsa_midi_input", "no ALSA MIDI input"));
  return open;
}

}  // namespace

std::unique_ptr<AlsaMidiInput> AlsaMidiInput::Open()
{
  if (access(kSequencerDevice, R_OK) != 0)
    return nullptr;
  const AlsaMidiInputOpen open = Opener();
  return std::unique_ptr<AlsaMidiInput>(open != nullptr ? open() : nullptr);
}
