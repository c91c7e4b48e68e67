#include "Mixer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A cut-off sound fades over 1.5 ms: short enough to count as cut off,
// long enough not to click.
constexpr double kFadeSeconds = 0.0015;

}  // namespace

Mixer::Mixer(uint32 rate, uint32 channels, int64 ringFrames, PlayerSlot* players)
  : fRate(rate),
    fChannels(channels),
    fFadeFrames(std::max(1, static_cast<int32>(rate * kFadeSeconds))),
    fVoices(new std::unique_ptr<Voice>[kMaxVoices]),
    fPlayers(players),
    fLimiter(rate, channels),
    fClock(rate)
{
  // Rings are left unfilled: a frame is read only once the reader has
  // written it, and pages never written cost no memory, so only voices of
  // sounds longer than their head take their ring's share.
  for (int32 i = 0; i < kMaxVoices; i++) {
    fVoices[i] = std::make_unique<Voice>(ringFrames);
    fVoices[i]->ring.reset(new float[static_cast<size_t>(ringFrames * channels)]);
  }
}

void Mixer::Render(float* out, int64 frames)
{
  // This is real-time code: no locks, no allocation, no system calls.
  fRenderFrames.store(frames, std::memory_order_relaxed);
  fRenderSequence.fetch_add(1, std::memory_order_seq_cst);
  std::fill(out, out + frames * fChannels, 0.0f);
  const int64 first = fFrame.load(std::memory_order_relaxed);
  bool started = false;
  for (int32 i = 0; i < kMaxVoices; i++) {
    Voice& voice = *fVoices[i];
    int state = voice.state.load(std::memory_order_acquire);
    int64 offset = 0;
    if (state == kVoicePending) {
      if (!fPlayers[voice.player.load(std::memory_order_relaxed)].running.load(
              std::memory_order_acquire))
        continue;
      // A start frame already past starts at once.
      offset = std::max<int64>(0, voice.startFrame - first);
      if (offset >= frames)
        continue;
      if (!voice.state.compare_exchange_strong(state, kVoicePlaying, std::memory_order_acq_rel))
        continue;
      state = kVoicePlaying;
      started = true;
    }
    if (state == kVoicePlaying || state == kVoiceStopping)
      RenderVoice(voice, out + offset * fChannels, frames - offset, first + offset);
  }
  // The limiter keeps a loud sum of pads from squaring off; the clamp only
  // keeps what it lets through from wrapping in integer outputs.
  fLimiter.Process(out, frames);
  for (int64 s = 0; s < frames * fChannels; s++)
    out[s] = std::clamp(out[s], -1.0f, 1.0f);
  fFrame.store(first + frames, std::memory_order_release);
  fRenderSequence.fetch_add(1, std::memory_order_seq_cst);
  if (started) {
    // steady_clock reads the vDSO clock: no system call.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    fLastStart.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                     std::memory_order_relaxed);
  }
}

void Mixer::RenderVoice(Voice& voice, float* out, int64 frames, int64 firstFrame)
{
  if (voice.state.load(std::memory_order_acquire) == kVoiceStopping && voice.fadeLeft < 0)
    voice.fadeLeft = fFadeFrames;
  // A timed stop inside this render fades from its own frame; one already
  // past fades from the start.
  const int64 cut =
      std::clamp<int64>(voice.stopFrame.load(std::memory_order_acquire) - firstFrame, 0, frames);
  const float volume = fPlayers[voice.player.load(std::memory_order_relaxed)].volume.load(
                           std::memory_order_relaxed) *
                       voice.gain;
  const int64 length = voice.length.load(std::memory_order_acquire);
  const int64 written = voice.fifo.Written();
  int64 position = voice.position.load(std::memory_order_relaxed);
  bool finished = false;
  for (int64 f = 0; f < frames; f++) {
    if (f == cut && voice.fadeLeft < 0)
      voice.fadeLeft = fFadeFrames;
    if ((length >= 0 && position >= length) || voice.fadeLeft == 0) {
      finished = true;
      break;
    }
    const float* source = nullptr;
    if (position < voice.headFrames) {
      source = voice.head + position * fChannels;
    } else {
      const int64 index = position - voice.headFrames;
      if (index >= written) {
        // The reader is late: this playback stays silent for the rest of the
        // period and picks up where it was once the ring has data again.
        fUnderruns.fetch_add(1, std::memory_order_relaxed);
        finished = voice.fadeLeft >= 0;
        break;
      }
      source = voice.ring.get() + voice.fifo.SlotOf(index) * fChannels;
    }
    float gain = volume;
    if (voice.fadeLeft > 0) {
      gain *= static_cast<float>(voice.fadeLeft) / static_cast<float>(fFadeFrames);
      voice.fadeLeft--;
    }
    float* target = out + f * fChannels;
    for (uint32 c = 0; c < fChannels; c++)
      target[c] += source[c] * gain;
    position++;
  }
  voice.position.store(position, std::memory_order_release);
  if (finished) {
    voice.fadeLeft = -1;
    voice.state.store(kVoiceDone, std::memory_order_release);
  }
}

int32 Mixer::ReserveVoice()
{
  for (int32 i = 0; i < kMaxVoices; i++) {
    int expected = kVoiceFree;
    if (fVoices[i]->state.compare_exchange_strong(expected, kVoiceReserved,
                                                  std::memory_order_acquire))
      return i;
  }
  return -1;
}

void Mixer::Publish(int32 index)
{
  fVoices[index]->state.store(kVoicePending, std::memory_order_release);
}

bool Mixer::PassedWhenSeen(int64 startFrame) const
{
  // Orders the voice's publication before the look at the render count: a
  // render that starts after this sees the voice.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const uint64 sequence = fRenderSequence.load(std::memory_order_seq_cst);
  const int64 next = fFrame.load(std::memory_order_acquire);
  // A render under way may have looked before the voice was there.
  const int64 seenBy =
      sequence % 2 != 0 ? next + fRenderFrames.load(std::memory_order_relaxed) : next;
  return startFrame < seenBy;
}

void Mixer::StopVoices(int32 player, bool cancelPending)
{
  for (int32 i = 0; i < kMaxVoices; i++) {
    Voice& voice = *fVoices[i];
    int state = voice.state.load(std::memory_order_acquire);
    if (state < kVoicePending || state > kVoicePlaying ||
        voice.player.load(std::memory_order_relaxed) != player)
      continue;
    // A failed exchange reloads the state: the audio thread may have started
    // or ended the voice meanwhile, and the loop then acts on that.
    for (;;) {
      if (state == kVoicePending) {
        if (!cancelPending ||
            voice.state.compare_exchange_weak(state, kVoiceDone, std::memory_order_acq_rel))
          break;
      } else if (state == kVoicePlaying) {
        if (voice.state.compare_exchange_weak(state, kVoiceStopping, std::memory_order_seq_cst))
          break;
      } else {
        break;
      }
    }
  }
}

void Mixer::StopVoicesAt(int32 player, int64 frame)
{
  for (int32 i = 0; i < kMaxVoices; i++) {
    Voice& voice = *fVoices[i];
    const int state = voice.state.load(std::memory_order_acquire);
    // startFrame is read-only once the voice is published.
    if (state < kVoicePending || state > kVoicePlaying ||
        voice.player.load(std::memory_order_relaxed) != player || voice.startFrame >= frame)
      continue;
    int64 stop = voice.stopFrame.load(std::memory_order_relaxed);
    while (frame < stop &&
           !voice.stopFrame.compare_exchange_weak(stop, frame, std::memory_order_release)) {
    }
  }
}

void Mixer::WaitForRenderInProgress()
{
  // Sequentially consistent with the render's own count, so a render that
  // starts after this load sees the stopped state.
  const uint64 sequence = fRenderSequence.load(std::memory_order_seq_cst);
  if (sequence % 2 == 0)
    return;
  // Bounded, for an audio thread that was preempted in the middle.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
  while (fRenderSequence.load(std::memory_order_seq_cst) == sequence) {
    if (std::chrono::steady_clock::now() > deadline)
      return;
    std::this_thread::yield();
  }
}

bool Mixer::StreamsCover(int64 frames) const
{
  for (int32 i = 0; i < kMaxVoices; i++) {
    const Voice& voice = *fVoices[i];
    if (voice.state.load(std::memory_order_acquire) != kVoicePlaying || !voice.streamed ||
        voice.length.load(std::memory_order_acquire) >= 0)
      continue;
    const int64 position = voice.position.load(std::memory_order_acquire);
    if (position + frames > voice.headFrames + voice.fifo.Written())
      return false;
  }
  return true;
}

int32 Mixer::ActiveVoices() const
{
  int32 count = 0;
  for (int32 i = 0; i < kMaxVoices; i++) {
    const int state = fVoices[i]->state.load(std::memory_order_acquire);
    if (state >= kVoicePending && state <= kVoiceStopping)
      count++;
  }
  return count;
}
