#include "PadthumpMidiIn.h"

#include <memory>

#include <SoundPlayer.h>

PadthumpMidiIn::PadthumpMidiIn() : BMidiLocalConsumer("Padthump"), fPads(new Pads()) {}

PadthumpMidiIn::~PadthumpMidiIn()
{
  // No hook may read the pads once they are freed.
  Unregister();
  delete fPads.load();
}

void PadthumpMidiIn::SetPads(const Pads& pads)
{
  std::unique_ptr<const Pads> old(fPads.exchange(new Pads(pads), std::memory_order_seq_cst));
  WaitForHooks();
}

void PadthumpMidiIn::NoteOn(uchar, uchar note, uchar velocity, bigtime_t time)
{
  // This is real-time code: no locks, no allocation, no system calls.
  const int32 pad = PadForNote(note);
  if (!IsPadIndex(pad))
    return;
  const Pad& target = (*fPads.load(std::memory_order_seq_cst))[pad];
  if (target.player == nullptr || target.sound == nullptr)
    return;
  // A hit on a ringing pad cuts it, with the short fade, at the new hit's
  // own frame, as a key does; an earlier hit of the same render sounds up
  // to there.
  target.player->StopPlayingAt(time);
  target.player->StartPlaying(target.sound, time, LevelForVelocity(velocity));
  target.player->Start();
}
