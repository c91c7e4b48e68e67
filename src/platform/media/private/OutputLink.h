#pragma once

#include <atomic>

#include "AudioOutput.h"

// Stands between one output's audio thread and the renderer, so that an
// output being ended stops reaching the renderer at a known moment, whatever
// its thread still does. Outlives its output.
class OutputLink : public OutputRenderer {
public:
  explicit OutputLink(OutputRenderer& target) : fTarget(target) {}

  void RenderOutput(float* out, int64 frames, uint32 channels, const MidiEvents* midi) override;
  // Returns once no render of this output reaches the target any more,
  // waiting at most a second for one that has begun.
  void Cut();

private:
  OutputRenderer& fTarget;
  std::atomic<bool> fConnected{true};
  std::atomic<int32> fInside{0};
};
