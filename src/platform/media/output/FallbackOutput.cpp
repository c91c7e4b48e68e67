#include "FallbackOutput.h"

#include "PlatformModule.h"

namespace FallbackOutput {

FallbackOutputOpen Opener()
{
  // Looked for once: a module that failed to load would fail the same way
  // on every look, and say so every time.
  static const auto open = reinterpret_cast<FallbackOutputOpen>(PlatformModule::FindEntryOrSay(
      kFallbackOutputModule, "padthump_open_fallback_output", "no PulseAudio or ALSA output"));
  return open;
}

}  // namespace FallbackOutput
