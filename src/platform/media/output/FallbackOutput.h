#pragma once

#include <memory>

#include "AudioOutput.h"

// The outputs other than JACK's (PulseAudio, else ALSA, through RtAudio)
// live in a module of their own, kFallbackOutputModule in the modules
// folder beside the executable (PlatformModule.h), which the owner thread loads the first time it
// looks past JACK. A process that plays on JACK maps none of their libraries.
inline constexpr char kFallbackOutputModule[] = "padthump-output-fallback.so";

// The module's one entry point: RtAudioOutput::Open, handed over as an
// output the caller owns and deletes, or null when nothing opens.
extern "C" AudioOutput* padthump_open_fallback_output(uint32 rate, OutputRenderer* renderer);
using FallbackOutputOpen = decltype(&padthump_open_fallback_output);

namespace FallbackOutput {

// Owner thread. The module's entry point, loading the module at the first
// call; null when it cannot be loaded, which is said once on standard error
// and holds for the rest of the process: there is then no output but JACK's.
FallbackOutputOpen Opener();

}  // namespace FallbackOutput
