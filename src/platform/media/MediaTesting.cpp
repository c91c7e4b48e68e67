/*
 * Forwards test controls to the shared AudioEngine: choosing the output, rendering frames by hand,
 * pumping the reader and reading counters and timings, with no state kept here.
 */
#include "MediaTesting.h"

#include "AudioEngine.h"

namespace MediaTesting {

status_t UseOfflineOutput(uint32 rate, uint32 channels, bool threadedReader)
{
  return AudioEngine::Get().Choose(AudioEngine::kOffline, rate, channels, threadedReader);
}

// Rate and channels go in as zero here and in UseDeviceOutput(); just the offline output takes
// them, and the reader mode, from the test.
status_t UseNoOutput() { return AudioEngine::Get().Choose(AudioEngine::kSilent, 0, 0, true); }

status_t UseDeviceOutput() { return AudioEngine::Get().Choose(AudioEngine::kDevice, 0, 0, true); }

status_t Render(float* out, int64 frames) { return AudioEngine::Get().Render(out, frames); }

void PumpReader() { AudioEngine::Get().PumpReader(); }

Counters GetCounters() { return AudioEngine::Get().GetCounters(); }

media_raw_audio_format OutputFormat() { return AudioEngine::Get().OutputFormat(); }

std::string OutputName() { return AudioEngine::Get().OutputName(); }

int64 ReaderCpuNanoseconds() { return AudioEngine::Get().ReaderCpuNanoseconds(); }

int64 LastStartNanoseconds() { return AudioEngine::Get().LastStartNanoseconds(); }

}  // namespace MediaTesting
