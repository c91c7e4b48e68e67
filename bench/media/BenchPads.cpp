/*
 * Opens a sound and a player in that sound's own format for each path, kept at the same index, so
 * a trigger only stops, reloads and restarts an existing pair.
 */
#include "BenchPads.h"

#include <EntryRef.h>

BenchPads::BenchPads(const std::vector<std::string>& paths)
{
  for (const std::string& path : paths) {
    const entry_ref ref(path.c_str());
    fSounds.push_back(new BSound(&ref));
    fPlayers.push_back(std::make_unique<BSoundPlayer>(&fSounds.back()->Format()));
  }
}

BenchPads::~BenchPads()
{
  // Players first: a player still sounding holds its sound.
  fPlayers.clear();
  for (BSound* sound : fSounds)
    sound->ReleaseRef();
}

void BenchPads::Trigger(size_t pad)
{
  BSoundPlayer& player = *fPlayers[pad];
  player.Stop(true, true);
  player.StartPlaying(fSounds[pad], 0);
  player.Start();
}
