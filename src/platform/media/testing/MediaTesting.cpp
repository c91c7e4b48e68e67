/*
 * Steers the process-wide AudioEngine for tests: one group of functions hands it a new output,
 * another reads its figures and names back. An offline output gets sOfflineMix by reference and
 * stores its mix there when attached, so Render and PumpReader reach the mix through that one
 * atomic pointer. While it is null, Render gives B_NO_INIT and PumpReader does nothing.
 */
#include "MediaTesting.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AudioEngine.h"
#include "EarlyOpens.h"
#include "JackOutput.h"
#include "OfflineOutput.h"
#include "SilentOutput.h"

namespace {

// The open offline output's mix, or null.
std::atomic<PulledMix*> sOfflineMix{nullptr};

// Lends a render's messages to the mix without copying them. It holds only a reference, so the
// vector must outlive it.
class MessageList : public MidiEvents {
public:
  explicit MessageList(const std::vector<MediaTesting::MidiMessage>& messages) : fMessages(messages)
  {}

  int32 Count() const override { return static_cast<int32>(fMessages.size()); }
  bool Get(int32 index, const uint8** data, size_t* size, int64* offset) const override
  {
    // The index is not checked and must lie in 0..Count() - 1. The bytes handed out still belong
    // to the message.
    const MediaTesting::MidiMessage& message = fMessages[static_cast<size_t>(index)];
    *data = message.bytes.data();
    *size = message.bytes.size();
    *offset = message.offset;
    return true;
  }

private:
  const std::vector<MediaTesting::MidiMessage>& fMessages;
};

}  // namespace

namespace MediaTesting {

status_t UseOfflineOutput(uint32 rate, uint32 channels, bool threadedReader)
{
  if (rate == 0 || channels == 0)
    return B_BAD_VALUE;
  return AudioEngine::Get().UseOutput(
      std::make_unique<OfflineOutput>(rate, channels, threadedReader, sOfflineMix));
}

status_t UseNoOutput() { return AudioEngine::Get().UseOutput(std::make_unique<SilentOutput>()); }

status_t UseDeviceOutput() { return AudioEngine::Get().UseOutput(nullptr); }

void UseJackClientName(const std::string& name) { JackOutput::SetClientName(name); }

status_t Render(float* out, int64 frames, const std::vector<MidiMessage>& midi)
{
  // Loaded once, so that the null test and the call use the same pointer.
  PulledMix* mix = sOfflineMix.load();
  if (mix == nullptr)
    return B_NO_INIT;
  // As a JACK output hands them: a port with no events is a port all the
  // same.
  const MessageList events(midi);
  return mix->Render(out, frames, &events);
}

void PumpReader()
{
  if (PulledMix* mix = sOfflineMix.load())
    mix->PumpReader();
}

bool WaitForStreams(int64 frames, bigtime_t timeout)
{
  // The streams are looked at before the clock, so a timeout of 0 still succeeds when they are
  // already covered. The sleep between looks can carry the wait slightly past the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
  while (!AudioEngine::Get().StreamsCover(frames)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

Counters GetCounters()
{
  // One snapshot serves all the engine's figures; the early opens are counted elsewhere and read a
  // moment later.
  const AudioEngine::Statistics statistics = AudioEngine::Get().GetStatistics();
  Counters counters;
  counters.underruns = statistics.underruns;
  counters.activePlaybacks = statistics.activePlaybacks;
  counters.renderedFrames = statistics.renderedFrames;
  counters.deviceUnderflows = statistics.deviceUnderflows;
  counters.lateStarts = statistics.lateStarts;
  counters.earlyOpensTaken = EarlyOpens::TakenCount();
  return counters;
}

int32 EarlyOpensUnderWay() { return EarlyOpens::UnderWay(); }

media_raw_audio_format OutputFormat() { return AudioEngine::Get().OutputFormat(); }

std::string OutputName() { return AudioEngine::Get().OutputName(); }

int64 ReaderCpuNanoseconds() { return AudioEngine::Get().GetStatistics().readerCpuNanoseconds; }

int64 LastStartNanoseconds() { return AudioEngine::Get().GetStatistics().lastStartNanoseconds; }

}  // namespace MediaTesting
