#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "MediaDefs.h"

class SoundSource;

// The sounds of the process, whose heads follow the output's format: each
// source is kept, weakly, until it is gone, and its head is converted for
// the format the output has. Any control thread.
class SoundRegistry {
public:
  // About 170 ms of a sound's start, in frames at rate.
  static int64 HeadFrames(uint32 rate);

  // Keeps the source. With convertNow and a format known, converts its head
  // first, on the calling thread. Gives whether its head still waits to be
  // converted for the format.
  bool Add(const std::shared_ptr<SoundSource>& source, bool convertNow);
  // The format heads are made for; a rate of 0 is none.
  void SetHeadFormat(uint32 rate, uint32 channels);
  // Converts the heads not ready for the format, with no lock held while it
  // decodes; false when there is no format yet.
  bool PrepareHeads();

private:
  std::mutex fLock;
  std::vector<std::weak_ptr<SoundSource>> fSounds;
  uint32 fRate = 0;
  uint32 fChannels = 0;
};
