#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

// How a recorder keeps a server's two channels.
enum class ChannelLayout {
  kSummed,  // one sample a frame, left plus right
  kStereo,  // two a frame, interleaved as heard
};

// A recording that one thread writes while others read it. All of its
// memory is taken up front, so a real-time writer never allocates.
class RecordingBuffer {
public:
  RecordingBuffer() = default;
  RecordingBuffer(const RecordingBuffer&) = delete;
  RecordingBuffer& operator=(const RecordingBuffer&) = delete;

  // Called before the writer starts; not while it runs.
  void Reserve(size_t frames, unsigned channels = 1);

  // The writer's side: room for up to frames more, zeroed, to fill and then
  // commit; Channels() samples a frame. Less room than asked for marks the
  // recording as overflowed.
  std::span<float> Room(size_t frames);
  void Commit(size_t frames);

  // Any thread: frames once committed never change.
  size_t Frames() const { return fCommitted.load(std::memory_order_acquire); }
  unsigned Channels() const { return fChannels; }
  // Interleaved samples of the frames committed so far.
  std::span<const float> Recorded() const { return {fSamples.data(), Frames() * fChannels}; }
  bool Overflowed() const { return fOverflowed.load(std::memory_order_relaxed); }

private:
  std::vector<float> fSamples;
  unsigned fChannels = 1;
  std::atomic<size_t> fCommitted{0};
  std::atomic<bool> fOverflowed{false};
};
