#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioOutput.h"
#include "DeferredPlaybacks.h"
#include "MediaDefs.h"
#include "MidiEventHook.h"
#include "OutputOwner.h"
#include "PulledOutput.h"
#include "SoundRegistry.h"
#include "Voice.h"

class Mixer;
class SoundSource;
struct SoundHead;
class StreamReader;

// The media layer's one mix, shared by every sound and player of the
// process: the players, the registry of sounds whose heads follow the
// output's format, and the mixer with its reader. The device output lives on
// its owner's thread (OutputOwner); an output pulled by its caller, which
// talks to no server, is set up on the caller's.
//
// Threads: sounds and players call in from the control side (the window
// thread), and Play(), StopAt() and Start() also from the MIDI hook on the
// audio thread, where they lock, allocate, wait and print nothing (see
// InAudioCallback()). The mixer is reached through a counted use (MixUse), so
// that the owner can rebuild it for a new rate while nobody but the rebuild
// itself waits.
class AudioEngine : private OutputOwner::Client, private OutputRenderer, private PulledMix {
public:
  // Figures of the mix and its output; each reads 0 while there is none.
  struct Statistics {
    // Periods in which a playback found its stream empty, summed over
    // playbacks.
    uint64 underruns = 0;
    // Playbacks queued, sounding or fading.
    int32 activePlaybacks = 0;
    uint64 renderedFrames = 0;
    // Underflows reported by the device's stream.
    uint64 deviceUnderflows = 0;
    // CPU time the reader thread has used, in nanoseconds.
    int64 readerCpuNanoseconds = 0;
    // Monotonic time (steady_clock, in nanoseconds) at which the last period
    // that started a playback was mixed.
    int64 lastStartNanoseconds = 0;
    // Playbacks timed to start at a frame already gone when the output
    // could first start them; they start at once instead.
    uint64 lateStarts = 0;
  };

  static AudioEngine& Get();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Converts the source's head when the output's format is known (in the
  // background for the device output), then keeps the source in the
  // registry until it is gone.
  void AddSound(const std::shared_ptr<SoundSource>& source);

  // Gives a player slot, setting the output up with the first player; -1
  // when the process has no output at all.
  int32 AddPlayer();
  void RemovePlayer(int32 slot);
  // Queues a playback starting at the output frame atTime falls on (at once
  // for 0 or a time already past), at volume times the player's. Takes over
  // keeper: it is released when the playback is over, or at once when it
  // cannot be queued. On the control side, before the output and the
  // sound's head are ready, the player's playback is kept aside, and the
  // latest of those is queued as soon as they are, if it is under a second
  // old. On the audio thread it is refused instead (B_NO_INIT), and the
  // caller must hold a reference of its own to what keeper keeps, so that
  // releasing it there never frees anything.
  play_id Play(int32 slot, const std::shared_ptr<SoundSource>& source, PlaybackKeeper keeper,
               bigtime_t atTime, float volume);
  void Stop(int32 slot, bool block, bool flush);
  // Fades what the player sounds, or has queued to start, before the output
  // frame atTime falls on, from that frame on; playbacks queued for it or
  // later are kept. Never waits: the audio thread may call it.
  void StopAt(int32 slot, bigtime_t atTime);
  // Never waits on a server: without an output ready, asks the owner for
  // one and returns (on the audio thread, an output is running).
  status_t Start(int32 slot);
  bool Running(int32 slot);
  void SetVolume(int32 slot, float volume);
  float Volume(int32 slot);

  // See MidiInputHook.h.
  void SetMidiHook(MediaMidi::PeriodHook hook, void* cookie);
  bool MidiPortOpen();
  bigtime_t TimeOfFrame(int64 frame);
  int64 FrameOfTime(bigtime_t time);

  // The output the next player opens: output, or the device's when null.
  // Closes an open output; the choice holds until the next one. B_BUSY
  // while players exist.
  status_t UseOutput(std::unique_ptr<PulledOutput> output);
  Statistics GetStatistics();
  // Whether the reader has what the next `frames` frames of every stream
  // need (Mixer::StreamsCover); true without a mix.
  bool StreamsCover(int64 frames);
  // The open output's format (buffer_size is one period in bytes, 0 for a
  // pulled output), or a zero frame_rate when none is open.
  media_raw_audio_format OutputFormat();
  // The open output's name: "jack", "pulse", "alsa", "none" (the server is
  // gone), a pulled output's own, or empty before the output is set up.
  std::string OutputName();

private:
  struct Mix;
  class MixUse;
  struct MidiTarget {
    MediaMidi::PeriodHook hook = nullptr;
    void* cookie = nullptr;
  };

  AudioEngine();
  ~AudioEngine() override;

  // OutputOwner::Client, on the owner thread.
  void OutputOpened(const AudioOutput* output) override;
  void OutputLost() override;
  void PrepareHeads() override;
  OutputRenderer& Renderer() override { return *this; }
  uint32 PreferredRate() override;
  // OutputRenderer, on an output's audio thread.
  void RenderOutput(float* out, int64 frames, uint32 channels, const MidiEvents* midi) override;
  // PulledMix, on the thread that pulls.
  status_t Render(float* out, int64 frames, const MidiEvents* midi) override;
  void PumpReader() override;

  // Audio thread: the MIDI hook for one render, then the render itself.
  void RenderWithMidi(Mixer& mixer, float* out, int64 frames, const MidiEvents* midi);
  void Open();
  void Close();
  std::unique_ptr<Mix> MakeMix(uint32 rate, uint32 channels) const;
  void Install(std::unique_ptr<Mix> mix);
  void EndOrphanedVoices(Mixer& mixer, bool pendingOnly);
  play_id Queue(Mix& mix, int32 slot, const std::shared_ptr<SoundSource>& source,
                const SoundHead& head, PlaybackKeeper keeper, bigtime_t atTime, float volume);
  play_id Defer(int32 slot, const std::shared_ptr<SoundSource>& source, PlaybackKeeper keeper,
                float volume);
  void PlayDeferred();

  // The chosen output, player count and the output's set-up; never held
  // across a server call. Taken before fMixLock.
  std::mutex fLock;
  bool fThreadedReader = true;
  bool fOpened = false;
  int32 fPlayerCount = 0;
  // Null for the device output.
  std::unique_ptr<PulledOutput> fPulledOutput;
  std::unique_ptr<OutputOwner> fOwner;
  std::atomic<OutputOwner*> fOwnerView{nullptr};

  std::unique_ptr<PlayerSlot[]> fPlayers;
  DeferredPlaybacks fDeferred;

  // Replacing the mix.
  std::mutex fMixLock;
  std::unique_ptr<Mix> fMix;
  std::atomic<Mix*> fLiveMix{nullptr};
  std::atomic<int32> fMixUsers{0};

  SoundRegistry fSounds;

  std::atomic<const MidiTarget*> fMidiTarget{nullptr};
  std::vector<std::unique_ptr<MidiTarget>> fMidiTargets;
  std::atomic<int32> fNextPlayId{1};
  std::atomic<uint64> fLateStarts{0};
};
