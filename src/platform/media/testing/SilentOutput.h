#pragma once

#include "PulledOutput.h"

// No output at all: players are refused and nothing sounds.
class SilentOutput : public PulledOutput {
public:
  const char* Name() const override { return "none"; }
  uint32 Rate() const override { return 0; }
  uint32 Channels() const override { return 0; }
  void Attach(PulledMix*) override {}
};
