#pragma once

#include <atomic>
#include <memory>

#include "FrameClock.h"
#include "Limiter.h"
#include "Voice.h"

// The voices of the one output stream at one rate, and the render that mixes
// them with the players' volumes. Render() runs on the audio thread; every
// other call is made on the control side or by the reader thread, as noted.
// The players belong to the engine and outlive the mixer.
class Mixer {
public:
  static constexpr int32 kMaxVoices = 32;
  static constexpr int32 kMaxPlayers = 64;

  Mixer(uint32 rate, uint32 channels, int64 ringFrames, PlayerSlot* players);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  uint32 Rate() const { return fRate; }
  uint32 Channels() const { return fChannels; }

  // Real-time: fills frames interleaved output frames. Never locks or
  // allocates.
  void Render(float* out, int64 frames);
  // The output frame the next render starts at.
  int64 Frame() const { return fFrame.load(std::memory_order_acquire); }
  FrameClock& Clock() { return fClock; }
  const FrameClock& Clock() const { return fClock; }

  // Control side.
  // Gives a reserved voice slot, or -1 when all are busy.
  int32 ReserveVoice();
  Voice& VoiceAt(int32 index) { return *fVoices[index]; }
  void Publish(int32 index);
  // After Publish(): whether startFrame will have passed by the first render
  // sure to see the voice. At a render's edge it errs towards late.
  bool PassedWhenSeen(int64 startFrame) const;
  // Cancels what has not sounded yet and fades what is sounding.
  void StopVoices(int32 player, bool cancelPending);
  // Fades, from output frame frame on, every voice of the player that starts
  // before it, whether it sounds already or not yet; later ones are kept.
  // Never locks or allocates: the audio thread may call it.
  void StopVoicesAt(int32 player, int64 frame);
  // Waits until a render that may have begun before the call has ended, so
  // that no period mixed from the old state is still being made. A render
  // takes microseconds; without one in progress this returns at once.
  void WaitForRenderInProgress();
  int32 ActiveVoices() const;
  // Whether every streamed voice sounding has its next `frames` frames in
  // its head or its ring, or has reached the end of its stream.
  bool StreamsCover(int64 frames) const;

  uint64 Underruns() const { return fUnderruns.load(std::memory_order_relaxed); }
  uint64 RenderedFrames() const { return static_cast<uint64>(Frame()); }
  // Monotonic time at which the last period that started a voice was mixed.
  int64 LastStartNanoseconds() const { return fLastStart.load(std::memory_order_relaxed); }

private:
  // out and frames start at output frame firstFrame.
  void RenderVoice(Voice& voice, float* out, int64 frames, int64 firstFrame);

  const uint32 fRate;
  const uint32 fChannels;
  const int32 fFadeFrames;
  std::unique_ptr<std::unique_ptr<Voice>[]> fVoices;
  PlayerSlot* const fPlayers;
  Limiter fLimiter;
  FrameClock fClock;
  std::atomic<uint64> fUnderruns{0};
  std::atomic<int64> fFrame{0};
  std::atomic<int64> fLastStart{0};
  // Odd while a render runs.
  std::atomic<uint64> fRenderSequence{0};
  // Frames of the render running, or of the last one.
  std::atomic<int64> fRenderFrames{0};
};
