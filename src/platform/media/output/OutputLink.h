#pragma once

#include <atomic>

#include "AudioOutput.h"

// Stands between one output's audio thread and the renderer, so that an
// output being ended stops reaching the renderer at a known moment, whatever
// its thread still does. Outlives its output.
class OutputLink : public OutputRenderer {
public:
  // A link made held renders silence until it is connected: an output
  // opened beside the one in use runs before it takes over the mix.
  enum class Start { kConnected, kHeld };

  explicit OutputLink(OutputRenderer& target, Start start = Start::kConnected)
    : fTarget(target), fConnected(start == Start::kConnected)
  {}

  void RenderOutput(float* out, int64 frames, uint32 channels, const MidiEvents* midi) override;
  // Any thread: a held link reaches the target from its next render on.
  void Connect() { fConnected.store(true, std::memory_order_seq_cst); }
  // Returns once no render of this output reaches the target any more,
  // waiting at most a second for one that has begun.
  void Cut();

private:
  OutputRenderer& fTarget;
  std::atomic<bool> fConnected;
  std::atomic<int32> fInside{0};
};
