#include "StreamReader.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Sound.h"
#include "SoundDecoder.h"
#include "SoundSource.h"

namespace {

// Frames moved into a ring at a time.
constexpr int64 kFillFrames = 4096;
// Passes this far apart keep every ring well filled even when nobody wakes
// the reader; waking more often only costs context switches.
constexpr auto kPassInterval = std::chrono::milliseconds(20);

}  // namespace

StreamReader::StreamReader(Mixer& mixer)
    : fMixer(mixer),
      fDecoders(Mixer::kMaxVoices),
      fChunk(static_cast<size_t>(kFillFrames * mixer.Channels())) {}

StreamReader::~StreamReader() {
  StopThread();
}

void StreamReader::StartThread(std::function<void()> chore) {
  if (fThread.joinable())
    return;
  fQuit.store(false);
  fThread = std::thread([this, chore = std::move(chore)] { Run(chore); });
}

void StreamReader::StopThread() {
  if (!fThread.joinable())
    return;
  fQuit.store(true);
  Wake();
  fThread.join();
  fHasCpuClock.store(false);
}

void StreamReader::Wake() {
  fWoken.store(true, std::memory_order_release);
  fWakeSignal.notify_one();
}

void StreamReader::Run(std::function<void()> chore) {
  clockid_t clock;
  if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
    fCpuClock.store(clock);
    fHasCpuClock.store(true);
  }
  while (!fQuit.load()) {
    Pump();
    if (chore)
      chore();
    std::unique_lock<std::mutex> lock(fWakeLock);
    fWakeSignal.wait_for(lock, kPassInterval, [this] {
      return fWoken.load(std::memory_order_acquire) || fQuit.load();
    });
    fWoken.store(false, std::memory_order_relaxed);
  }
}

int64 StreamReader::CpuTimeNanoseconds() const {
  if (!fHasCpuClock.load())
    return 0;
  timespec now = {};
  if (clock_gettime(fCpuClock.load(), &now) != 0)
    return 0;
  return static_cast<int64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void StreamReader::Pump() {
  for (int32 i = 0; i < Mixer::kMaxVoices; i++) {
    Voice& voice = fMixer.VoiceAt(i);
    const int state = voice.state.load(std::memory_order_acquire);
    if (state == kVoiceDone)
      Reclaim(i);
    else if (state == kVoicePlaying && voice.streamed)
      Stream(i);
  }
}

void StreamReader::ReclaimAll() {
  for (int32 i = 0; i < Mixer::kMaxVoices; i++) {
    if (fMixer.VoiceAt(i).state.load(std::memory_order_acquire) == kVoiceDone)
      Reclaim(i);
  }
}

void StreamReader::Reclaim(int32 index) {
  Voice& voice = fMixer.VoiceAt(index);
  fDecoders[index].reset();
  BSound* sound = voice.sound;
  voice.sound = nullptr;
  voice.head = nullptr;
  voice.headFrames = 0;
  voice.streamed = false;
  voice.player.store(-1, std::memory_order_relaxed);
  voice.length.store(-1, std::memory_order_relaxed);
  voice.position.store(0, std::memory_order_relaxed);
  voice.written.store(0, std::memory_order_relaxed);
  voice.fadeLeft = -1;
  voice.state.store(kVoiceFree, std::memory_order_release);
  // The last reference may close the sound's file: that is why it is let go
  // here and never on the audio thread.
  if (sound != nullptr)
    sound->ReleaseRef();
}

void StreamReader::Stream(int32 index) {
  Voice& voice = fMixer.VoiceAt(index);
  if (voice.length.load(std::memory_order_relaxed) >= 0)
    return;
  const int64 position = voice.position.load(std::memory_order_acquire);
  std::unique_ptr<SoundDecoder>& decoder = fDecoders[index];
  if (!decoder) {
    // Drum hits are mostly retriggered before their head runs out, so a
    // stream is only started once half of the head has sounded; the other
    // half leaves the reader ample time.
    if (position < voice.headFrames / 2)
      return;
    decoder = std::make_unique<SoundDecoder>(*voice.sound->Source(), fMixer.Rate(),
                                             fMixer.Channels());
    decoder->Skip(voice.headFrames);
  }
  const uint32 channels = fMixer.Channels();
  int64 written = voice.written.load(std::memory_order_relaxed);
  for (;;) {
    const int64 consumed = std::max<int64>(0, position - voice.headFrames);
    const int64 space = voice.ringFrames - (written - consumed);
    const int64 wanted = std::min(space, kFillFrames);
    if (wanted < kFillFrames)
      break;
    const int64 got = decoder->Read(fChunk.data(), wanted);
    const int64 start = written % voice.ringFrames;
    const int64 first = std::min(got, voice.ringFrames - start);
    std::memcpy(voice.ring.get() + start * channels, fChunk.data(),
                static_cast<size_t>(first * channels) * sizeof(float));
    std::memcpy(voice.ring.get(), fChunk.data() + first * channels,
                static_cast<size_t>((got - first) * channels) * sizeof(float));
    written += got;
    voice.written.store(written, std::memory_order_release);
    if (got < wanted) {
      voice.length.store(voice.headFrames + written, std::memory_order_release);
      break;
    }
  }
}
