#pragma once

#include <atomic>

#include "PulledOutput.h"

// The output a test pulls frames from (see MediaTesting.h), at a rate and
// channel count of its choosing. While open, the mix it is handed is in
// attached.
class OfflineOutput : public PulledOutput {
public:
  OfflineOutput(uint32 rate, uint32 channels, bool threadedReader,
                std::atomic<PulledMix*>& attached)
    : fRate(rate), fChannels(channels), fThreadedReader(threadedReader), fAttached(attached)
  {}

  const char* Name() const override { return "offline"; }
  uint32 Rate() const override { return fRate; }
  uint32 Channels() const override { return fChannels; }
  bool ThreadedReader() const override { return fThreadedReader; }
  void Attach(PulledMix* mix) override { fAttached.store(mix); }

private:
  const uint32 fRate;
  const uint32 fChannels;
  const bool fThreadedReader;
  std::atomic<PulledMix*>& fAttached;
};
