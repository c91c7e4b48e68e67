#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaDefs.h"
#include "SoundInput.h"

// The first frames of a sound, converted for one output format.
struct SoundHead {
  std::vector<float> samples;
  int64 frames = 0;
  // True when the head holds the sound to its end.
  bool whole = false;
  uint32 rate = 0;
  uint32 channels = 0;

  bool Fits(uint32 outRate, uint32 outChannels) const
  {
    return rate == outRate && channels == outChannels;
  }
};

// The open file behind a sound, with its head converted for the output. A
// source is shared: the sound that opened it, and every playback and stream
// of it, hold it, so its file stays open until the last of them lets go.
// Heads are made on the control side or the owner thread; the audio thread
// sees nothing but a head's samples.
class SoundSource : public SoundInput {
public:
  ~SoundSource() override;
  SoundSource(const SoundSource&) = delete;
  SoundSource& operator=(const SoundSource&) = delete;

  // Opens a regular file that decodes as sound, on the calling thread. Never
  // blocks on special files.
  static status_t Open(const std::string& path, bool wholeInMemory,
                       std::shared_ptr<SoundSource>* source);
  // Whether path still names the file this opened, unchanged since.
  bool StillAt(const std::string& path);

  uint32 Rate() const override { return fRate; }
  uint32 Channels() const override { return fChannels; }
  bool WholeInMemory() const { return fWholeInMemory; }
  // The role of each channel, empty without a channel map.
  const std::vector<ChannelRole>& Roles() const override { return fRoles; }

  // Decodes the first headFrames frames of the sound (all of it for a sound
  // kept in memory) in the output's rate and channel count, and makes it the
  // current head. Decodes with no lock held, so it may run on any thread but
  // the audio thread, several at once. A head made before stays alive with
  // the source, for playbacks that still read it.
  void PrepareHead(uint32 outRate, uint32 outChannels, int64 headFrames);
  // Any thread, the audio thread too: the current head, or null.
  const SoundHead* CurrentHead() const { return fCurrentHead.load(std::memory_order_acquire); }
  bool HasHeadFor(uint32 outRate, uint32 outChannels) const;

  // Reads input frames at a position, for any decoder of this sound; safe
  // from several threads. Gives none once the file has changed since it was
  // opened (its size, its modification time or its first bytes).
  int64 ReadFrames(int64 position, float* buffer, int64 frames) override;

  struct File;

private:
  SoundSource() = default;

  // With fFileLock held.
  bool FileUnchanged();

  std::string fPath;
  std::unique_ptr<File> fFile;
  std::mutex fFileLock;
  // Guarded by fFileLock; once set, never cleared.
  bool fFileChanged = false;
  uint32 fRate = 0;
  uint32 fChannels = 0;

  bool fWholeInMemory = false;
  std::vector<ChannelRole> fRoles;

  std::mutex fHeadLock;
  std::vector<std::unique_ptr<SoundHead>> fHeads;
  std::atomic<const SoundHead*> fCurrentHead{nullptr};
};
