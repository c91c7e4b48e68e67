/*
 * Keeps one fixed block of samples and a count of finished frames, filled by Room and then Commit.
 */
#include "RecordingBuffer.h"

#include <algorithm>

void RecordingBuffer::Reserve(size_t frames, unsigned channels)
{
  fChannels = channels;
  fSamples.assign(frames * channels, 0.0f);
  fCommitted.store(0);
  fOverflowed.store(false);
}

std::span<float> RecordingBuffer::Room(size_t frames)
{
  const size_t start = fCommitted.load(std::memory_order_relaxed);
  const size_t count = std::min(frames, fSamples.size() / fChannels - start);
  if (count < frames)
    fOverflowed.store(true, std::memory_order_relaxed);
  const std::span<float> room(fSamples.data() + start * fChannels, count * fChannels);
  std::fill(room.begin(), room.end(), 0.0f);
  return room;
}

void RecordingBuffer::Commit(size_t frames)
{
  // Release pairs with the acquire in Frames(): a reader that sees the new count also sees the
  // samples written before it.
  fCommitted.fetch_add(frames, std::memory_order_release);
}
