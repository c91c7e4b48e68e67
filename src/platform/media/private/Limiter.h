#pragma once

#include <memory>

#include "MediaDefs.h"

// A peak limiter for the master mix, without look-ahead: a sample that would
// go over full scale takes the gain down at once so that it lands just under
// it, and the gain comes back slowly. Each channel has its own gain. While
// nothing goes over full scale the gain stays exactly 1, so a mix that fits
// passes bit for bit.
class Limiter {
public:
  Limiter(uint32 rate, uint32 channels);
  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;

  // Real-time: limits interleaved frames in place. Never allocates.
  void Process(float* samples, int64 frames);

private:
  const uint32 fChannels;
  const float fRelease;
  std::unique_ptr<float[]> fGain;
};
