/*
 * Gates one output's renders with a flag and a count, so Cut() can wait out renders already begun.
 */
#include "OutputLink.h"

#include <algorithm>
#include <chrono>
#include <thread>

void OutputLink::RenderOutput(float* out, int64 frames, uint32 channels, const MidiEvents* midi)
{
  // Counted before the flag is read, so either this render sees the cut or Cut() sees it inside.
  fInside.fetch_add(1, std::memory_order_seq_cst);
  if (fConnected.load(std::memory_order_seq_cst))
    fTarget.RenderOutput(out, frames, channels, midi);
  else
    std::fill(out, out + frames * channels, 0.0f);
  fInside.fetch_sub(1, std::memory_order_seq_cst);
}

void OutputLink::Cut()
{
  fConnected.store(false, std::memory_order_seq_cst);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Polled, so the audio thread takes no lock to end the wait.
  while (fInside.load(std::memory_order_seq_cst) != 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
}
