#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

// A mono recording that one thread writes while others read it. All of its
// memory is taken up front, so a real-time writer never allocates.
class RecordingBuffer {
public:
  explicit RecordingBuffer(size_t capacity = 0) : fSamples(capacity) {}
  RecordingBuffer(const RecordingBuffer&) = delete;
  RecordingBuffer& operator=(const RecordingBuffer&) = delete;

  // Called before the writer starts; not while it runs.
  void Reserve(size_t capacity) { fSamples.assign(capacity, 0.0f); }

  // The writer's side: room for up to frames more, zeroed, to fill and then
  // commit. Less room than asked for marks the recording as overflowed.
  std::span<float> Room(size_t frames);
  void Commit(size_t frames);

  // Any thread: frames once committed never change.
  size_t Frames() const { return fCommitted.load(std::memory_order_acquire); }
  std::span<const float> Recorded() const { return {fSamples.data(), Frames()}; }
  bool Overflowed() const { return fOverflowed.load(std::memory_order_relaxed); }

private:
  std::vector<float> fSamples;
  std::atomic<size_t> fCommitted{0};
  std::atomic<bool> fOverflowed{false};
};
