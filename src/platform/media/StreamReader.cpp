#include "StreamReader.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>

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
    fChunk(static_cast<size_t>(kFillFrames * mixer.Channels()))
{}

StreamReader::~StreamReader() { StopThread(); }

void StreamReader::StartThread()
{
  if (fThread.joinable())
    return;
  fQuit.store(false);
  fThread = std::thread([this] { Run(); });
}

void StreamReader::StopThread()
{
  if (!fThread.joinable())
    return;
  fQuit.store(true);
  Wake();
  fThread.join();
  fHasCpuClock.store(false);
}

void StreamReader::Wake()
{
  fWoken.store(true, std::memory_order_release);
  fWakeSignal.notify_one();
}

void StreamReader::Run()
{
  clockid_t clock;
  if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
    fCpuClock.store(clock);
    fHasCpuClock.store(true);
  }
  while (!fQuit.load()) {
    Pump();
    std::unique_lock<std::mutex> lock(fWakeLock);
    fWakeSignal.wait_for(lock, kPassInterval,
                         [this] { return fWoken.load(std::memory_order_acquire) || fQuit.load(); });
    fWoken.store(false, std::memory_order_relaxed);
  }
}

int64 StreamReader::CpuTimeNanoseconds() const
{
  if (!fHasCpuClock.load())
    return 0;
  timespec now = {};
  if (clock_gettime(fCpuClock.load(), &now) != 0)
    return 0;
  return static_cast<int64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void StreamReader::Pump()
{
  for (int32 i = 0; i < Mixer::kMaxVoices; i++) {
    Voice& voice = fMixer.VoiceAt(i);
    const int state = voice.state.load(std::memory_order_acquire);
    if (state == kVoiceDone)
      Reclaim(i);
    else if (state == kVoicePlaying && voice.streamed)
      Stream(i);
  }
}

void StreamReader::ReclaimAll()
{
  for (int32 i = 0; i < Mixer::kMaxVoices; i++) {
    if (fMixer.VoiceAt(i).state.load(std::memory_order_acquire) == kVoiceDone)
      Reclaim(i);
  }
}

void StreamReader::Reclaim(int32 index)
{
  Voice& voice = fMixer.VoiceAt(index);
  fDecoders[index].reset();
  // The last reference may close the sound's file: that is why it is let go
  // here and never on the audio thread.
  std::shared_ptr<SoundSource> source = std::move(voice.source);
  PlaybackKeeper keeper = voice.keeper;
  voice.keeper = {};
  voice.head = nullptr;
  voice.headFrames = 0;
  voice.streamed = false;
  voice.startFrame = 0;
  voice.gain = 1.0f;
  voice.player.store(-1, std::memory_order_relaxed);
  voice.length.store(-1, std::memory_order_relaxed);
  voice.position.store(0, std::memory_order_relaxed);
  voice.fifo.Reset();
  voice.fadeLeft = -1;
  voice.state.store(kVoiceFree, std::memory_order_release);
  keeper.Release();
  source.reset();
}

void StreamReader::Stream(int32 index)
{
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
    decoder = std::make_unique<SoundDecoder>(*voice.source, fMixer.Rate(), fMixer.Channels());
    decoder->Skip(voice.headFrames);
  }
  const uint32 channels = fMixer.Channels();
  for (;;) {
    const int64 consumed = std::max<int64>(0, position - voice.headFrames);
    const RingFifo::Blocks blocks = voice.fifo.PrepareToWrite(kFillFrames, consumed);
    if (blocks.size1 + blocks.size2 < kFillFrames)
      break;
    const int64 got = decoder->Read(fChunk.data(), kFillFrames);
    const int64 first = std::min(got, blocks.size1);
    std::memcpy(voice.ring.get() + blocks.start1 * channels, fChunk.data(),
                static_cast<size_t>(first * channels) * sizeof(float));
    std::memcpy(voice.ring.get(), fChunk.data() + first * channels,
                static_cast<size_t>((got - first) * channels) * sizeof(float));
    voice.fifo.FinishedWrite(got);
    if (got < kFillFrames) {
      voice.length.store(voice.headFrames + voice.fifo.Written(), std::memory_order_release);
      break;
    }
  }
}
