#pragma once

#include <vector>

#include "MediaDefs.h"

// Where the channels of a file go, from its channel map; files without one
// are folded plainly.
enum class ChannelRole : uint8 {
  kOther,
  kLeft,
  kRight,
  kCentre,
  kLfe,
  kSurroundLeft,
  kSurroundRight
};

// The decoded frames of a sound's file, as a decoder reads them.
class SoundInput {
public:
  virtual ~SoundInput() = default;

  virtual uint32 Rate() const = 0;
  virtual uint32 Channels() const = 0;
  // The role of each channel, empty without a channel map.
  virtual const std::vector<ChannelRole>& Roles() const = 0;
  // Reads input frames at a position; safe from several threads.
  virtual int64 ReadFrames(int64 position, float* buffer, int64 frames) = 0;
};
