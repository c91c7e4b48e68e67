/*
 * Ties a player to a slot of the AudioEngine, taken in the constructor and given back in the
 * destructor; starting, stopping, volume and playback go to the engine under that slot number. A
 * negative slot means none was had, which InitCheck() reports and StartPlaying() refuses.
 */
#include "SoundPlayer.h"

#include "AudioEngine.h"
#include "Sound.h"

namespace {

void ReleaseSound(void* sound) { static_cast<BSound*>(sound)->ReleaseRef(); }

}  // namespace

BSoundPlayer::BSoundPlayer(const media_raw_audio_format* format, const char*, BufferPlayerFunc,
                           EventNotifierFunc, void*)
{
  if (format != nullptr)
    fFormat = *format;
  fSlot = AudioEngine::Get().AddPlayer();
}

BSoundPlayer::~BSoundPlayer() { AudioEngine::Get().RemovePlayer(fSlot); }

status_t BSoundPlayer::InitCheck() { return fSlot >= 0 ? B_OK : B_NO_INIT; }

media_raw_audio_format BSoundPlayer::Format() const { return fFormat; }

status_t BSoundPlayer::Start() { return AudioEngine::Get().Start(fSlot); }

void BSoundPlayer::Stop(bool block, bool flush) { AudioEngine::Get().Stop(fSlot, block, flush); }

void BSoundPlayer::StopPlayingAt(bigtime_t atTime) { AudioEngine::Get().StopAt(fSlot, atTime); }

play_id BSoundPlayer::StartPlaying(BSound* sound, bigtime_t atTime)
{
  return StartPlaying(sound, atTime, 1.0f);
}

play_id BSoundPlayer::StartPlaying(BSound* sound, bigtime_t atTime, float volume)
{
  if (fSlot < 0)
    return B_NO_INIT;
  if (sound == nullptr || sound->InitCheck() != B_OK)
    return B_BAD_VALUE;
  // The playback gets a reference of its own before the engine sees the sound, paired with the
  // function that gives it up, so the caller may release the sound while it still plays.
  const PlaybackKeeper keeper{sound->AcquireRef(), &ReleaseSound};
  return AudioEngine::Get().Play(fSlot, sound->Source(), keeper, atTime, volume);
}

float BSoundPlayer::Volume() { return AudioEngine::Get().Volume(fSlot); }

void BSoundPlayer::SetVolume(float volume) { AudioEngine::Get().SetVolume(fSlot, volume); }

bool BSoundPlayer::IsPlaying() { return AudioEngine::Get().Running(fSlot); }
