#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaDefs.h"

// The open file behind a sound, with the head of its sound already converted
// for the output. Only the control side and the reader thread use it; the
// audio thread sees nothing but the head's samples.
class SoundSource {
public:
  ~SoundSource();
  SoundSource(const SoundSource&) = delete;
  SoundSource& operator=(const SoundSource&) = delete;

  // Opens a regular file that decodes as sound. Never blocks on special files.
  static status_t Open(const std::string& path, std::unique_ptr<SoundSource>* source);

  uint32 Rate() const { return fRate; }
  uint32 Channels() const { return fChannels; }
  // The frame count the file claims; compressed formats may deliver fewer.
  int64 ClaimedFrames() const { return fClaimedFrames; }

  // Decodes the first frames of the sound in the output's rate and channel
  // count and keeps them; the whole sound when wholeSound is set. Control side
  // only, and never while a playback reads the old head.
  status_t PrepareHead(uint32 outRate, uint32 outChannels, int64 headFrames, bool wholeSound);
  bool HasHeadFor(uint32 outRate, uint32 outChannels) const;
  const float* Head() const { return fHead.data(); }
  int64 HeadFrames() const { return fHeadFrames; }
  // True when the head holds the sound to its end.
  bool HeadIsWhole() const { return fHeadIsWhole; }

  // Reads input frames at a position, for any decoder of this sound; safe
  // from several threads.
  int64 ReadFrames(int64 position, float* buffer, int64 frames);

  struct File;

private:
  SoundSource() = default;

  std::unique_ptr<File> fFile;
  std::mutex fFileLock;
  uint32 fRate = 0;
  uint32 fChannels = 0;
  int64 fClaimedFrames = 0;

  std::vector<float> fHead;
  int64 fHeadFrames = 0;
  bool fHeadIsWhole = false;
  uint32 fHeadRate = 0;
  uint32 fHeadChannels = 0;
};
