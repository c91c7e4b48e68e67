#include "FallbackOutput.h"

#include <cstdio>
#include <string>

#include "PlatformModule.h"

namespace FallbackOutput {

FallbackOutputOpen Opener()
{
  // Looked for once: a module that failed to load would fail the same way
  // on every look, and say so every time.
  static const FallbackOutputOpen open = [] {
    std::string error;
    void* const entry =
        PlatformModule::FindEntry(kFallbackOutputModule, "padthump_open_fallback_output", &error);
    if (entry == nullptr)
      std::fprintf(stderr, "padthump: no PulseAudio or ALSA output: %s\n", error.c_str());
    return reinterpret_cast<FallbackOutputOpen>(entry);
  }();
  return open;
}

}  // namespace FallbackOutput
