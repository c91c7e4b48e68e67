#include "AudioEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Mixer.h"
#include "RtAudioOutput.h"
#include "Sound.h"
#include "SoundSource.h"
#include "StreamReader.h"

namespace {

// Each sound keeps this much of its start in memory, about 170 ms at 48 kHz:
// a trigger sounds from it at once, and the reader has that long to begin
// streaming the rest.
constexpr int64 kHeadFrames = 8192;
// Each playback's ring holds twice as much, so that the reader, filling it
// in large blocks on passes some 20 ms apart, stays far ahead.
constexpr int64 kRingFrames = 16384;
// The mixer's rate when no output could be opened at first.
constexpr uint32 kFallbackRate = 48000;
// A lost output is tried again on a trigger, but not more often than this.
constexpr auto kRevivalInterval = std::chrono::milliseconds(500);

}  // namespace

AudioEngine& AudioEngine::Get() {
  // Never destroyed: sounds and players the program keeps to the end would
  // otherwise outlive it at exit.
  static AudioEngine* engine = new AudioEngine();
  return *engine;
}

AudioEngine::AudioEngine() {
  // A sound client must never start a server of its own: JACK's clients
  // would start jackd, and libpulse would spawn a PulseAudio daemon.
  setenv("JACK_NO_START_SERVER", "1", 1);
  setenv("PULSE_BINARY", "/bin/false", 0);
}

AudioEngine::~AudioEngine() = default;

void AudioEngine::AddSound(BSound* sound) {
  const std::lock_guard<std::mutex> lock(fLock);
  const std::lock_guard<std::mutex> soundsLock(fSoundsLock);
  fSounds.insert(sound);
  if (fMixer)
    sound->Source()->PrepareHead(fMixer->Rate(), fMixer->Channels(), kHeadFrames,
                                 sound->InMemory());
}

void AudioEngine::RemoveSound(BSound* sound) {
  const std::lock_guard<std::mutex> soundsLock(fSoundsLock);
  fSounds.erase(sound);
}

void AudioEngine::PrepareHeads() {
  const std::lock_guard<std::mutex> soundsLock(fSoundsLock);
  for (BSound* sound : fSounds) {
    SoundSource* source = sound->Source();
    if (!source->HasHeadFor(fMixer->Rate(), fMixer->Channels()))
      source->PrepareHead(fMixer->Rate(), fMixer->Channels(), kHeadFrames, sound->InMemory());
  }
}

void AudioEngine::OpenOutput() {
  fOpened = true;
  if (fMode == kSilent)
    return;
  uint32 rate = fOfflineRate;
  uint32 channels = fOfflineChannels;
  if (fMode == kDevice) {
    // The mixer is not there yet, so the stream calls a hook that finds it.
    const std::lock_guard<std::mutex> deviceLock(fDeviceLock);
    fDevice = RtAudioOutput::Open(0, &RenderDevice, this);
    if (fDevice) {
      rate = fDevice->Rate();
      channels = fDevice->Channels();
      fPeriodFrames = fDevice->PeriodFrames();
      fDeviceName = fDevice->Name();
      fDeviceChannels = channels;
    } else {
      // Players are made all the same, for the rate a server would most
      // likely have; triggers look for a server again now and then.
      std::fprintf(stderr, "padthump: no audio output found; pads are silent\n");
      rate = kFallbackRate;
      channels = 2;
      fDeviceName = "none";
      fDeviceLost.store(true);
    }
  } else {
    fDeviceName = "offline";
  }
  auto mixer = std::make_unique<Mixer>(rate, channels, kRingFrames);
  fReader = std::make_unique<StreamReader>(*mixer);
  fMixer = std::move(mixer);
  fLiveMixer.store(fMixer.get(), std::memory_order_release);
  PrepareHeads();
  if (fThreadedReader)
    fReader->StartThread([this] { WatchDevice(); });
}

void AudioEngine::CloseOutput() {
  // The audio thread lets go of the mixer first, whatever state the stream
  // is in; then the stream and the mixer can go.
  fLiveMixer.store(nullptr, std::memory_order_seq_cst);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (fCallbacksRunning.load(std::memory_order_seq_cst) != 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  {
    const std::lock_guard<std::mutex> deviceLock(fDeviceLock);
    RtAudioOutput::Retire(std::move(fDevice));
  }
  if (fReader) {
    fReader->StopThread();
    EndOrphanedVoices(-1);
    fReader->ReclaimAll();
  }
  fReader.reset();
  fMixer.reset();
  fDeviceName.clear();
  fPeriodFrames = 0;
  fDeviceLost.store(false);
  fLastRevival = {};
  fOpened = false;
}

// With no audio thread running, voices it was sounding would never end by
// themselves; they are ended here so the reader gives them back. Queued ones
// go too, but for the trigger that looks for a new stream: the others were
// pressed while nothing could sound, and would all burst out at once.
void AudioEngine::EndOrphanedVoices(int32 keptPlayer) {
  for (int32 i = 0; i < Mixer::kMaxVoices; i++) {
    Voice& voice = fMixer->VoiceAt(i);
    const int state = voice.state.load();
    if (state == kVoicePlaying || state == kVoiceStopping ||
        (state == kVoicePending && voice.player.load() != keptPlayer))
      voice.state.store(kVoiceDone);
  }
}

void AudioEngine::RenderDevice(void* cookie, float* out, int64 frames) {
  // The audio thread. The stream starts before the mixer is made, so it
  // gives silence until the mixer is published.
  AudioEngine* engine = static_cast<AudioEngine*>(cookie);
  engine->fCallbacksRunning.fetch_add(1, std::memory_order_seq_cst);
  Mixer* mixer = engine->fLiveMixer.load(std::memory_order_seq_cst);
  if (mixer != nullptr)
    mixer->Render(out, frames);
  else
    std::fill(out, out + frames * engine->fDeviceChannels, 0.0f);
  engine->fCallbacksRunning.fetch_sub(1, std::memory_order_seq_cst);
}

// Runs on the reader thread. RtAudio's PulseAudio stream spins on write
// errors once its server is gone, so a failed stream is stopped from here.
void AudioEngine::WatchDevice() {
  std::unique_lock<std::mutex> deviceLock(fDeviceLock, std::try_to_lock);
  if (!deviceLock.owns_lock() || !fDevice || !fDevice->Failed())
    return;
  fLostUnderflows += fDevice->Underflows();
  RtAudioOutput::Retire(std::move(fDevice));
  fDeviceLost.store(true);
  std::fprintf(stderr, "padthump: audio output lost\n");
}

void AudioEngine::ReviveDevice(int32 slot) {
  const std::lock_guard<std::mutex> deviceLock(fDeviceLock);
  if (fDevice && !fDevice->Failed())
    return;
  const auto now = std::chrono::steady_clock::now();
  if (fLastRevival.time_since_epoch().count() != 0 && now - fLastRevival < kRevivalInterval)
    return;
  fLastRevival = now;
  if (fDevice) {
    fLostUnderflows += fDevice->Underflows();
    RtAudioOutput::Retire(std::move(fDevice));
  }
  EndOrphanedVoices(slot);
  fDevice = RtAudioOutput::Open(fMixer->Rate(), &RenderDevice, this);
  if (fDevice) {
    fPeriodFrames = fDevice->PeriodFrames();
    fDeviceName = fDevice->Name();
    fDeviceLost.store(false);
  }
}

int32 AudioEngine::AddPlayer() {
  const std::lock_guard<std::mutex> lock(fLock);
  if (!fOpened)
    OpenOutput();
  fPlayerCount++;
  if (!fMixer)
    return -1;
  return fMixer->AcquirePlayer();
}

void AudioEngine::RemovePlayer(int32 slot) {
  const std::lock_guard<std::mutex> lock(fLock);
  fPlayerCount--;
  if (slot < 0 || !fMixer)
    return;
  fMixer->StopVoices(slot, true);
  fMixer->ReleasePlayer(slot);
  if (fReader)
    fReader->Wake();
}

play_id AudioEngine::Play(int32 slot, BSound* sound) {
  Mixer* mixer = fMixer.get();
  if (slot < 0 || mixer == nullptr)
    return B_NO_INIT;
  if (sound == nullptr || sound->InitCheck() != B_OK)
    return B_BAD_VALUE;
  SoundSource* source = sound->Source();
  if (!source->HasHeadFor(mixer->Rate(), mixer->Channels())) {
    const std::lock_guard<std::mutex> soundsLock(fSoundsLock);
    source->PrepareHead(mixer->Rate(), mixer->Channels(), kHeadFrames, sound->InMemory());
  }
  const int32 index = mixer->ReserveVoice();
  if (index < 0)
    return B_BUSY;
  Voice& voice = mixer->VoiceAt(index);
  voice.sound = sound->AcquireRef();
  voice.head = source->Head();
  voice.headFrames = source->HeadFrames();
  voice.streamed = !source->HeadIsWhole();
  voice.length.store(source->HeadIsWhole() ? source->HeadFrames() : -1,
                     std::memory_order_relaxed);
  voice.position.store(0, std::memory_order_relaxed);
  voice.written.store(0, std::memory_order_relaxed);
  voice.player.store(slot, std::memory_order_relaxed);
  mixer->Publish(index);
  fReader->Wake();
  return fNextPlayId.fetch_add(1);
}

void AudioEngine::Stop(int32 slot, bool block, bool flush) {
  Mixer* mixer = fMixer.get();
  if (slot < 0 || mixer == nullptr)
    return;
  mixer->Player(slot).running.store(false, std::memory_order_release);
  mixer->StopVoices(slot, flush);
  if (block)
    mixer->WaitForRenderInProgress();
}

status_t AudioEngine::Start(int32 slot) {
  Mixer* mixer = fMixer.get();
  if (slot < 0 || mixer == nullptr)
    return B_NO_INIT;
  mixer->Player(slot).running.store(true, std::memory_order_release);
  if (fMode == kDevice && fDeviceLost.load())
    ReviveDevice(slot);
  return B_OK;
}

bool AudioEngine::Running(int32 slot) {
  Mixer* mixer = fMixer.get();
  return slot >= 0 && mixer != nullptr && mixer->Player(slot).running.load();
}

void AudioEngine::SetVolume(int32 slot, float volume) {
  Mixer* mixer = fMixer.get();
  if (slot >= 0 && mixer != nullptr)
    mixer->Player(slot).volume.store(volume);
}

float AudioEngine::Volume(int32 slot) {
  Mixer* mixer = fMixer.get();
  if (slot < 0 || mixer == nullptr)
    return 1.0f;
  return mixer->Player(slot).volume.load();
}

status_t AudioEngine::Choose(Mode mode, uint32 rate, uint32 channels, bool threadedReader) {
  const std::lock_guard<std::mutex> lock(fLock);
  if (fPlayerCount > 0)
    return B_BUSY;
  if (mode == kOffline && (rate == 0 || channels == 0))
    return B_BAD_VALUE;
  if (fOpened)
    CloseOutput();
  fMode = mode;
  fOfflineRate = rate;
  fOfflineChannels = channels;
  fThreadedReader = threadedReader;
  return B_OK;
}

status_t AudioEngine::Render(float* out, int64 frames) {
  if (fMode != kOffline || !fMixer)
    return B_NO_INIT;
  fMixer->Render(out, frames);
  return B_OK;
}

void AudioEngine::PumpReader() {
  if (fReader && !fReader->Threaded())
    fReader->Pump();
}

MediaTesting::Counters AudioEngine::GetCounters() {
  MediaTesting::Counters counters;
  if (Mixer* mixer = fMixer.get()) {
    counters.underruns = mixer->Underruns();
    counters.activePlaybacks = mixer->ActiveVoices();
    counters.renderedFrames = mixer->RenderedFrames();
    counters.stopWaitsCut = mixer->StopWaitsCut();
  }
  const std::lock_guard<std::mutex> deviceLock(fDeviceLock);
  counters.deviceUnderflows = fLostUnderflows + (fDevice ? fDevice->Underflows() : 0);
  return counters;
}

media_raw_audio_format AudioEngine::OutputFormat() {
  const std::lock_guard<std::mutex> lock(fLock);
  media_raw_audio_format format = {};
  if (fMixer) {
    format.frame_rate = static_cast<float>(fMixer->Rate());
    format.channel_count = fMixer->Channels();
    format.format = B_AUDIO_FLOAT;
    format.byte_order = B_MEDIA_HOST_ENDIAN;
    format.buffer_size = fPeriodFrames * fMixer->Channels() * sizeof(float);
  }
  return format;
}

std::string AudioEngine::OutputName() {
  const std::lock_guard<std::mutex> lock(fLock);
  if (!fOpened)
    return "";
  const std::lock_guard<std::mutex> deviceLock(fDeviceLock);
  return fMixer && !fDeviceLost.load() ? fDeviceName : "none";
}

int64 AudioEngine::ReaderCpuNanoseconds() {
  return fReader ? fReader->CpuTimeNanoseconds() : 0;
}

int64 AudioEngine::LastStartNanoseconds() {
  return fMixer ? fMixer->LastStartNanoseconds() : 0;
}
