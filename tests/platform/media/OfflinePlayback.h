#pragma once

#include <memory>
#include <string>
#include <vector>

#include <MediaDefs.h>

#include "TempDir.h"

class BSound;
class BSoundPlayer;

// A test's view of the offline output: sounds and players it makes are given
// back when it goes, and frames are pulled in periods the way an audio
// device would.
class OfflinePlayback {
public:
  static constexpr int64 kPeriod = 256;

  // Chooses the offline output; asserts that it could.
  OfflinePlayback(uint32 rate, uint32 channels, bool threadedReader);
  ~OfflinePlayback();

  const TempDir& Dir() const { return fDir; }
  uint32 Channels() const { return fChannels; }

  // Opens a sound, expecting success; the fixture holds the creator's
  // reference until it goes.
  BSound* Load(const std::string& path, bool inMemory = false);
  // Makes a player for a format like the sound's own.
  BSoundPlayer* MakePlayer(uint32 rate = 48000, uint32 channels = 2);
  void DeletePlayer(BSoundPlayer* player);
  // Restarts a player the way a pad trigger does.
  static void Trigger(BSoundPlayer* player, BSound* sound);

  // Pulls frames in periods. Without a reader thread, a reader pass runs
  // before every period; with one, periods are paced at twice real time,
  // and each waits until the reader has what it needs.
  std::vector<float> Render(int64 frames);
  // Renders until no playback is active, up to a limit; gives what it got.
  std::vector<float> RenderToEnd(int64 limitFrames);

private:
  TempDir fDir;
  uint32 fRate;
  uint32 fChannels;
  bool fThreaded;
  std::vector<BSound*> fSounds;
  std::vector<std::unique_ptr<BSoundPlayer>> fPlayers;
};
