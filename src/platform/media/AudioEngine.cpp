#include "AudioEngine.h"

#include <OS.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Mixer.h"
#include "SoundRegistry.h"
#include "SoundSource.h"
#include "StreamReader.h"

namespace {

// The mixer's rate when no output could be opened at first.
constexpr uint32 kFallbackRate = 48000;
// A key pressed while nothing could sound plays once the output is there, if
// it was pressed this recently (microseconds); older ones would only sound
// late.
constexpr bigtime_t kStillWanted = 1000000;


// Set while this thread renders for an output: what a MIDI hook calls then
// must not lock, allocate, wait or print. Initial-exec, so that reading it
// never allocates the thread's storage.
thread_local bool tInAudioCallback __attribute__((tls_model("initial-exec"))) = false;

bool InAudioCallback() { return tInAudioCallback; }

class AudioCallbackScope {
public:
  AudioCallbackScope() { tInAudioCallback = true; }
  ~AudioCallbackScope() { tInAudioCallback = false; }
  AudioCallbackScope(const AudioCallbackScope&) = delete;
  AudioCallbackScope& operator=(const AudioCallbackScope&) = delete;
};

// Each playback's ring holds twice the head, so that the reader, filling it
// in large blocks on passes some 20 ms apart, stays far ahead.
int64 RingFrames(uint32 rate) { return 2 * SoundRegistry::HeadFrames(rate); }

// A sound client must never start a server of its own: JACK's clients
// would start jackd, and libpulse would spawn a PulseAudio daemon. Set while
// the process starts, before main, when no other thread can be reading the
// environment; the engine itself may first be made with toolkit threads
// running.
const struct NoServerSpawning {
  NoServerSpawning()
  {
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("PULSE_BINARY", "/bin/false", 0);
  }
} sNoServerSpawning;

}  // namespace

struct AudioEngine::Mix {
  std::unique_ptr<Mixer> mixer;
  std::unique_ptr<StreamReader> reader;
};

// A counted use of the live mix: while one is held, the mix is not replaced.
// Taking one is two atomic operations, safe on the audio thread.
class AudioEngine::MixUse {
public:
  explicit MixUse(AudioEngine& engine) : fEngine(engine)
  {
    fEngine.fMixUsers.fetch_add(1, std::memory_order_seq_cst);
    fMix = fEngine.fLiveMix.load(std::memory_order_seq_cst);
  }
  ~MixUse() { fEngine.fMixUsers.fetch_sub(1, std::memory_order_seq_cst); }
  MixUse(const MixUse&) = delete;
  MixUse& operator=(const MixUse&) = delete;

  Mix* Get() const { return fMix; }
  Mixer* GetMixer() const { return fMix != nullptr ? fMix->mixer.get() : nullptr; }

private:
  AudioEngine& fEngine;
  Mix* fMix = nullptr;
};

AudioEngine& AudioEngine::Get()
{
  // Never destroyed: sounds and players the program keeps to the end would
  // otherwise outlive it at exit.
  static AudioEngine* engine = new AudioEngine();
  return *engine;
}

AudioEngine::AudioEngine()
  : fPlayers(new PlayerSlot[Mixer::kMaxPlayers]), fDeferred(Mixer::kMaxPlayers)
{}

AudioEngine::~AudioEngine() = default;

std::unique_ptr<AudioEngine::Mix> AudioEngine::MakeMix(uint32 rate, uint32 channels) const
{
  auto mix = std::make_unique<Mix>();
  mix->mixer = std::make_unique<Mixer>(rate, channels, RingFrames(rate), fPlayers.get());
  mix->reader = std::make_unique<StreamReader>(*mix->mixer);
  return mix;
}

// Swaps the live mix for another (or none). The old one's voices end with it,
// and the reader lets go of their sources.
void AudioEngine::Install(std::unique_ptr<Mix> mix)
{
  const std::lock_guard<std::mutex> lock(fMixLock);
  fLiveMix.store(nullptr, std::memory_order_seq_cst);
  // Users hold the mix for microseconds and never block.
  while (fMixUsers.load(std::memory_order_seq_cst) != 0)
    std::this_thread::yield();
  std::unique_ptr<Mix> old = std::move(fMix);
  if (old) {
    old->reader->StopThread();
    EndOrphanedVoices(*old->mixer, false);
    old->reader->ReclaimAll();
  }
  fMix = std::move(mix);
  if (fMix) {
    if (fThreadedReader)
      fMix->reader->StartThread();
    fLiveMix.store(fMix.get(), std::memory_order_seq_cst);
  }
}

void AudioEngine::PrepareHeads()
{
  if (!fSounds.PrepareHeads())
    return;
  OutputOwner* owner = fOwnerView.load();
  if (owner == nullptr || owner->Ready())
    PlayDeferred();
}

play_id AudioEngine::Defer(int32 slot, const std::shared_ptr<SoundSource>& source,
                           PlaybackKeeper keeper, float volume)
{
  if (!fDeferred.Defer(slot, source, keeper, volume, system_time()))
    return B_BUSY;
  if (OutputOwner* owner = fOwnerView.load())
    owner->WantHeads();
  return fNextPlayId.fetch_add(1);
}

// Queues what was asked for before the output or the heads were ready: the
// latest such playback, if it is under a second old.
void AudioEngine::PlayDeferred()
{
  MixUse use(*this);
  Mix* mix = use.Get();
  std::optional<DeferredPlaybacks::Playback> playback =
      fDeferred.TakeLatest(system_time(), kStillWanted, [mix](const SoundSource& source) {
        const SoundHead* head = source.CurrentHead();
        return mix != nullptr && head != nullptr &&
               head->Fits(mix->mixer->Rate(), mix->mixer->Channels());
      });
  if (playback)
    Queue(*mix, playback->slot, playback->source, *playback->source->CurrentHead(),
          playback->keeper, 0, playback->volume);
}

void AudioEngine::AddSound(const std::shared_ptr<SoundSource>& source)
{
  // The device output's heads are converted on its owner's thread; a pulled
  // output's at once, so that whoever pulls sees them ready.
  OutputOwner* owner = fOwnerView.load();
  if (fSounds.Add(source, owner == nullptr) && owner != nullptr)
    owner->WantHeads();
}

void AudioEngine::Open()
{
  fOpened = true;
  if (!fPulledOutput) {
    fOwner = std::make_unique<OutputOwner>(static_cast<OutputOwner::Client&>(*this));
    fOwnerView.store(fOwner.get());
    return;
  }
  const uint32 rate = fPulledOutput->Rate();
  const uint32 channels = fPulledOutput->Channels();
  if (rate != 0) {
    auto mix = MakeMix(rate, channels);
    // No real time passes for frames pulled at will: frames and times are
    // tied at the start.
    mix->mixer->Clock().Anchor(0, system_time());
    Install(std::move(mix));
    fSounds.SetHeadFormat(rate, channels);
    PrepareHeads();
  }
  fPulledOutput->Attach(this);
}

void AudioEngine::Close()
{
  if (fPulledOutput)
    fPulledOutput->Attach(nullptr);
  fOwnerView.store(nullptr);
  // The owner never takes fLock, so it can be joined under it.
  fOwner.reset();
  Install(nullptr);
  fSounds.SetHeadFormat(0, 0);
  fOpened = false;
}

void AudioEngine::OutputOpened(const AudioOutput* output)
{
  const uint32 rate = output != nullptr ? output->Rate() : kFallbackRate;
  const uint32 channels = output != nullptr ? output->Channels() : 2;
  bool fits = false;
  {
    MixUse use(*this);
    Mixer* mixer = use.GetMixer();
    fits = mixer != nullptr && mixer->Rate() == rate && mixer->Channels() == channels;
    // A playback queued just as the last output was lost is long stale.
    if (fits)
      EndOrphanedVoices(*mixer, true);
  }
  if (!fits)
    Install(MakeMix(rate, channels));
  fSounds.SetHeadFormat(rate, channels);
  PrepareHeads();
}

void AudioEngine::OutputLost()
{
  MixUse use(*this);
  if (Mixer* mixer = use.GetMixer())
    EndOrphanedVoices(*mixer, false);
}

uint32 AudioEngine::PreferredRate()
{
  MixUse use(*this);
  Mixer* mixer = use.GetMixer();
  return mixer != nullptr ? mixer->Rate() : 0;
}

// With no audio thread running, voices it was sounding would never end by
// themselves; they are ended here so the reader gives them back, queued ones
// too. With pendingOnly, an audio thread may be running: only voices it has
// not started are ended.
void AudioEngine::EndOrphanedVoices(Mixer& mixer, bool pendingOnly)
{
  const int last = pendingOnly ? kVoicePending : kVoiceStopping;
  for (int32 i = 0; i < Mixer::kMaxVoices; i++) {
    Voice& voice = mixer.VoiceAt(i);
    int state = voice.state.load();
    while (state >= kVoicePending && state <= last &&
           !voice.state.compare_exchange_weak(state, kVoiceDone)) {
    }
  }
}

void AudioEngine::RenderOutput(float* out, int64 frames, uint32 channels, const MidiEvents* midi)
{
  // This is real-time code: no locks, no allocation, no system calls.
  MixUse use(*this);
  Mixer* mixer = use.GetMixer();
  if (mixer == nullptr || mixer->Channels() != channels) {
    std::fill(out, out + frames * channels, 0.0f);
    return;
  }
  // system_time() reads the vDSO clock: no system call.
  mixer->Clock().Follow(mixer->Frame(), system_time());
  RenderWithMidi(*mixer, out, frames, midi);
}

void AudioEngine::RenderWithMidi(Mixer& mixer, float* out, int64 frames, const MidiEvents* midi)
{
  // This is real-time code: no locks, no allocation, no system calls. The
  // hook starts the period's notes here, before the mix, so that each
  // sounds in this very render at its own frame.
  const AudioCallbackScope scope;
  const MidiTarget* target = fMidiTarget.load(std::memory_order_acquire);
  if (target != nullptr && target->hook != nullptr)
    target->hook(target->cookie, mixer.Frame(), frames, midi);
  mixer.Render(out, frames);
}

int32 AudioEngine::AddPlayer()
{
  const std::lock_guard<std::mutex> lock(fLock);
  if (!fOpened)
    Open();
  // A pulled output of rate 0 is no output at all.
  if (fPulledOutput && fPulledOutput->Rate() == 0)
    return -1;
  fPlayerCount++;
  for (int32 i = 0; i < Mixer::kMaxPlayers; i++) {
    bool expected = false;
    if (fPlayers[i].inUse.compare_exchange_strong(expected, true)) {
      fPlayers[i].running.store(false);
      fPlayers[i].volume.store(1.0f);
      return i;
    }
  }
  fPlayerCount--;
  return -1;
}

void AudioEngine::RemovePlayer(int32 slot)
{
  const std::lock_guard<std::mutex> lock(fLock);
  if (slot < 0)
    return;
  fPlayerCount--;
  {
    MixUse use(*this);
    if (Mix* mix = use.Get()) {
      mix->mixer->StopVoices(slot, true);
      mix->reader->Wake();
    }
  }
  fDeferred.Drop(slot);
  fPlayers[slot].running.store(false);
  fPlayers[slot].inUse.store(false, std::memory_order_release);
}

play_id AudioEngine::Play(int32 slot, const std::shared_ptr<SoundSource>& source,
                          PlaybackKeeper keeper, bigtime_t atTime, float volume)
{
  if (slot < 0 || slot >= Mixer::kMaxPlayers) {
    keeper.Release();
    return B_NO_INIT;
  }
  // While the device output is being found, nothing is queued on a mixer
  // that nothing plays: the playback waits beside it. The audio thread
  // cannot wait for the slot's lock: what it cannot start now it drops.
  const auto notReady = [&] {
    if (!InAudioCallback())
      return Defer(slot, source, keeper, volume);
    keeper.Release();
    return static_cast<play_id>(B_NO_INIT);
  };
  OutputOwner* owner = fOwnerView.load();
  if (owner != nullptr && !owner->Ready())
    return notReady();
  MixUse use(*this);
  Mix* mix = use.Get();
  if (mix == nullptr)
    return notReady();
  const SoundHead* head = source->CurrentHead();
  if (head == nullptr || !head->Fits(mix->mixer->Rate(), mix->mixer->Channels()))
    return notReady();
  return Queue(*mix, slot, source, *head, keeper, atTime, volume);
}

play_id AudioEngine::Queue(Mix& mix, int32 slot, const std::shared_ptr<SoundSource>& source,
                           const SoundHead& head, PlaybackKeeper keeper, bigtime_t atTime,
                           float volume)
{
  Mixer& mixer = *mix.mixer;
  const int32 index = mixer.ReserveVoice();
  if (index < 0) {
    keeper.Release();
    return B_BUSY;
  }
  Voice& voice = mixer.VoiceAt(index);
  voice.source = source;
  voice.keeper = keeper;
  voice.head = head.samples.data();
  voice.headFrames = head.frames;
  voice.streamed = !head.whole;
  const int64 startFrame = atTime > 0 ? mixer.Clock().FrameOf(atTime) : 0;
  voice.startFrame = startFrame;
  voice.stopFrame.store(Voice::kNoStop, std::memory_order_relaxed);
  voice.gain = volume;
  voice.length.store(head.whole ? head.frames : -1, std::memory_order_relaxed);
  voice.position.store(0, std::memory_order_relaxed);
  voice.fifo.Reset();
  voice.player.store(slot, std::memory_order_relaxed);
  mixer.Publish(index);
  // The audio thread leaves the reader to its next pass (at most 20 ms
  // away; the head lasts 170 ms) rather than signal it. A time it is handed
  // lies in the render it is making, which has not been mixed: never late.
  const bool audioThread = InAudioCallback();
  if (!audioThread)
    mix.reader->Wake();
  if (atTime > 0 && !audioThread && mixer.PassedWhenSeen(startFrame)) {
    // A musician hears it as a note out of time; the machine held the
    // caller back for longer than the output's latency.
    const uint64 late = fLateStarts.fetch_add(1) + 1;
    std::fprintf(stderr, "padthump: a sound came too late for its start time (%llu so far)\n",
                 static_cast<unsigned long long>(late));
  }
  return fNextPlayId.fetch_add(1);
}

void AudioEngine::Stop(int32 slot, bool block, bool flush)
{
  if (slot < 0)
    return;
  fPlayers[slot].running.store(false, std::memory_order_release);
  if (flush)
    fDeferred.Drop(slot);
  MixUse use(*this);
  if (Mixer* mixer = use.GetMixer()) {
    mixer->StopVoices(slot, flush);
    if (block)
      mixer->WaitForRenderInProgress();
  }
}

void AudioEngine::StopAt(int32 slot, bigtime_t atTime)
{
  if (slot < 0)
    return;
  MixUse use(*this);
  if (Mixer* mixer = use.GetMixer())
    mixer->StopVoicesAt(slot, mixer->Clock().FrameOf(atTime));
}

status_t AudioEngine::Start(int32 slot)
{
  if (slot < 0)
    return B_NO_INIT;
  fPlayers[slot].running.store(true, std::memory_order_release);
  OutputOwner* owner = fOwnerView.load();
  if (owner != nullptr && !owner->Ready() && !InAudioCallback())
    owner->Request();
  return B_OK;
}

bool AudioEngine::Running(int32 slot) { return slot >= 0 && fPlayers[slot].running.load(); }

void AudioEngine::SetVolume(int32 slot, float volume)
{
  if (slot >= 0)
    fPlayers[slot].volume.store(volume);
}

float AudioEngine::Volume(int32 slot) { return slot >= 0 ? fPlayers[slot].volume.load() : 1.0f; }

void AudioEngine::SetMidiHook(MediaMidi::PeriodHook hook, void* cookie)
{
  const std::lock_guard<std::mutex> lock(fLock);
  // Targets are kept, never freed: the audio thread may still be reading
  // the one replaced. A program sets one or two.
  auto target = std::make_unique<MidiTarget>();
  target->hook = hook;
  target->cookie = cookie;
  fMidiTarget.store(target.get(), std::memory_order_release);
  fMidiTargets.push_back(std::move(target));
  if (hook == nullptr)
    return;
  if (!fOpened && !fPulledOutput)
    Open();
  if (OutputOwner* owner = fOwnerView.load())
    owner->WantMidiInput();
}

bool AudioEngine::MidiPortOpen()
{
  OutputOwner* owner = fOwnerView.load();
  return owner != nullptr && owner->MidiInputOpen();
}

bigtime_t AudioEngine::TimeOfFrame(int64 frame)
{
  MixUse use(*this);
  Mixer* mixer = use.GetMixer();
  return mixer != nullptr ? mixer->Clock().TimeOf(frame) : 0;
}

int64 AudioEngine::FrameOfTime(bigtime_t time)
{
  MixUse use(*this);
  Mixer* mixer = use.GetMixer();
  return mixer != nullptr ? mixer->Clock().FrameOf(time) : 0;
}

status_t AudioEngine::UseOutput(std::unique_ptr<PulledOutput> output)
{
  const std::lock_guard<std::mutex> lock(fLock);
  if (fPlayerCount > 0)
    return B_BUSY;
  if (fOpened)
    Close();
  fThreadedReader = output == nullptr || output->ThreadedReader();
  fPulledOutput = std::move(output);
  return B_OK;
}

status_t AudioEngine::Render(float* out, int64 frames, const MidiEvents* midi)
{
  MixUse use(*this);
  Mixer* mixer = use.GetMixer();
  if (mixer == nullptr || fOwnerView.load() != nullptr)
    return B_NO_INIT;
  RenderWithMidi(*mixer, out, frames, midi);
  return B_OK;
}

void AudioEngine::PumpReader()
{
  MixUse use(*this);
  if (Mix* mix = use.Get())
    if (!mix->reader->Threaded())
      mix->reader->Pump();
}

AudioEngine::Statistics AudioEngine::GetStatistics()
{
  Statistics statistics;
  {
    MixUse use(*this);
    if (Mix* mix = use.Get()) {
      const Mixer& mixer = *mix->mixer;
      statistics.underruns = mixer.Underruns();
      statistics.activePlaybacks = mixer.ActiveVoices();
      statistics.renderedFrames = mixer.RenderedFrames();
      statistics.lastStartNanoseconds = mixer.LastStartNanoseconds();
      statistics.readerCpuNanoseconds = mix->reader->CpuTimeNanoseconds();
    }
  }
  if (OutputOwner* owner = fOwnerView.load())
    statistics.deviceUnderflows = owner->Underflows();
  statistics.lateStarts = fLateStarts.load();
  return statistics;
}

bool AudioEngine::StreamsCover(int64 frames)
{
  MixUse use(*this);
  const Mix* mix = use.Get();
  return mix == nullptr || mix->mixer->StreamsCover(frames);
}

media_raw_audio_format AudioEngine::OutputFormat()
{
  media_raw_audio_format format = {};
  const uint32 period = [this] {
    OutputOwner* owner = fOwnerView.load();
    return owner != nullptr ? owner->PeriodFrames() : 0;
  }();
  MixUse use(*this);
  if (Mixer* mixer = use.GetMixer()) {
    format.frame_rate = static_cast<float>(mixer->Rate());
    format.channel_count = mixer->Channels();
    format.format = B_AUDIO_FLOAT;
    format.byte_order = B_MEDIA_HOST_ENDIAN;
    format.buffer_size = period * mixer->Channels() * sizeof(float);
  }
  return format;
}

std::string AudioEngine::OutputName()
{
  const std::lock_guard<std::mutex> lock(fLock);
  if (!fOpened)
    return "";
  if (fOwner)
    return fOwner->Name();
  return fPulledOutput ? fPulledOutput->Name() : "";
}
