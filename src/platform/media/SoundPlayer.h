#pragma once

#include <cstddef>

#include "MediaDefs.h"

class BSound;

// An output stream that plays the sounds handed to it. All players of the
// process are mixed into one output, which opens with the first player made;
// each player converts what it plays to that output, whatever format it was
// made for. Its calls come from the control side (one thread at a time per
// player); only Stop() waits, briefly, for the audio thread. A MIDI hook,
// which runs on the audio thread, may call StopPlayingAt(), StartPlaying()
// and Start(): there they lock, allocate and wait for nothing.
class BSoundPlayer {
public:
  enum sound_player_notification {
    B_STARTED = 1,
    B_STOPPED,
    B_SOUND_DONE,
  };
  typedef void (*BufferPlayerFunc)(void* cookie, void* buffer, size_t size,
                                   const media_raw_audio_format& format);
  typedef void (*EventNotifierFunc)(void* cookie, sound_player_notification what, ...);

  // The name and both hooks are accepted and not used.
  BSoundPlayer(const media_raw_audio_format* format, const char* name = nullptr,
               BufferPlayerFunc playBuffer = nullptr, EventNotifierFunc notifier = nullptr,
               void* cookie = nullptr);
  // Stops what the player sounds with the short fade and lets go of its
  // sounds; does not wait for the fade.
  virtual ~BSoundPlayer();
  BSoundPlayer(const BSoundPlayer&) = delete;
  BSoundPlayer& operator=(const BSoundPlayer&) = delete;

  // B_OK unless the process was set up with no output at all. A
  // player made while no sound server answers is fine: it is silent, and a
  // later Start() looks for a server again.
  status_t InitCheck();
  // The format the player was made for.
  media_raw_audio_format Format() const;

  status_t Start();
  // Cuts off what sounds, which then fades out over at most 2 ms. With block,
  // returns once the audio thread will mix nothing more of it at full level:
  // at most the rest of a render already running, some microseconds (never
  // over 10 ms, for an audio thread preempted in the middle), and at once
  // when no output runs. With flush, playbacks not yet started are
  // dropped too.
  void Stop(bool block = true, bool flush = true);

  // Cuts off what the player sounds, or has queued to start, before the
  // output frame that atTime falls on, with the same short fade as Stop(),
  // beginning at that frame; playbacks queued for that frame or later go on.
  // Never waits.
  void StopPlayingAt(bigtime_t atTime);

  // Queues the sound to play from its first frame once the player runs, at
  // the output frame that atTime (system_time()) falls on; at once for 0 or
  // a time already past. volume scales this playback on top of the player's
  // volume. Gives a positive identifier, or a negative status (B_NO_INIT
  // also while the output is still being found). Never waits on a server.
  // From a MIDI hook, the caller must hold its own reference to the sound,
  // and a playback that cannot start at once (no output ready, the sound's
  // start not yet converted for it) is refused with B_NO_INIT.
  play_id StartPlaying(BSound* sound, bigtime_t atTime = 0);
  play_id StartPlaying(BSound* sound, bigtime_t atTime, float volume);

  float Volume();
  void SetVolume(float volume);
  bool IsPlaying();

private:
  media_raw_audio_format fFormat = {};
  int32 fSlot = -1;
};
