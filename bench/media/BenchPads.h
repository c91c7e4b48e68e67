#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Sound.h>
#include <SoundPlayer.h>

// A sound and a player of its own for each path, as the program's pads have;
// both are let go of when this goes.
class BenchPads {
public:
  explicit BenchPads(const std::vector<std::string>& paths);
  ~BenchPads();
  BenchPads(const BenchPads&) = delete;
  BenchPads& operator=(const BenchPads&) = delete;

  // Starts the pad's sound over, as a key press does.
  void Trigger(size_t pad);
  BSoundPlayer& Player(size_t pad) { return *fPlayers[pad]; }
  BSound* Sound(size_t pad) { return fSounds[pad]; }

private:
  std::vector<BSound*> fSounds;
  std::vector<std::unique_ptr<BSoundPlayer>> fPlayers;
};
