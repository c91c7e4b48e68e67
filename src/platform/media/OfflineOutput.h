#pragma once

#include "AudioOutput.h"

// The output a test pulls frames from (see MediaTesting.h), at a rate and
// channel count of its choosing.
class OfflineOutput : public AudioOutput {
public:
  OfflineOutput(uint32 rate, uint32 channels) : fRate(rate), fChannels(channels) {}

  const char* Name() const override { return "offline"; }
  uint32 Rate() const override { return fRate; }
  uint32 Channels() const override { return fChannels; }
  bool PulledByCaller() const override { return true; }

private:
  const uint32 fRate;
  const uint32 fChannels;
};
