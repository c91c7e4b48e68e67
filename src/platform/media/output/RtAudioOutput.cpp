// The PulseAudio and ALSA backends of the output, through RtAudio. Built
// into the fallback output's module (FallbackOutput.h), never into the
// program itself.

#include "RtAudioOutput.h"

#include <alsa/asoundlib.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <rtaudio/RtAudio.h>

#include <atomic>
#include <chrono>

#include "FallbackOutput.h"

namespace {

constexpr uint32 kChannels = 2;
constexpr uint32 kDefaultRate = 48000;
constexpr unsigned int kPeriodFrames = 256;
constexpr auto kPulseProbeTimeout = std::chrono::milliseconds(1500);

// RtAudio's error callback carries no user data, and there is only one
// stream, so the flag is global.
std::atomic<bool> gStreamError{false};

// RtAudio reports a dead PulseAudio connection only as a warning, once per
// period it fails to write; ALSA's recovered underruns come the same way and
// are the only warnings that leave the stream working.
void OnStreamError(RtAudioError::Type type, const std::string& text)
{
  if (type == RtAudioError::DEBUG_WARNING)
    return;
  if (type == RtAudioError::WARNING && (text.find(", underrun.") != std::string::npos ||
                                        text.find(", overrun.") != std::string::npos))
    return;
  gStreamError.store(true);
}

void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}

// RtAudio's PulseAudio client would let libpulse spawn a server; a probe that
// forbids spawning decides first whether one is there.
bool PulseServerAnswers()
{
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr)
    return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "padthump-probe");
  bool ready = false;
  if (context != nullptr &&
      pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + kPulseProbeTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state))
        break;
      if (pa_mainloop_prepare(loop, 50000) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        break;
    }
    pa_context_disconnect(context);
  }
  if (context != nullptr)
    pa_context_unref(context);
  pa_mainloop_free(loop);
  return ready;
}

}  // namespace

struct RtAudioOutput::Impl {
  std::unique_ptr<RtAudio> audio;
  OutputRenderer* renderer = nullptr;
  uint32 rate = 0;
  uint32 period = 0;
  std::string name;
  std::atomic<uint64> underflows{0};

  static int Callback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus status,
                      void* data)
  {
    Impl* self = static_cast<Impl*>(data);
    if (status & RTAUDIO_OUTPUT_UNDERFLOW)
      self->underflows.fetch_add(1, std::memory_order_relaxed);
    self->renderer->RenderOutput(static_cast<float*>(output), frames, kChannels, nullptr);
    return 0;
  }

  bool TryOpen(RtAudio::Api api, uint32 wantedRate, unsigned int buffers, const char* label)
  {
    try {
      audio = std::make_unique<RtAudio>(api);
      audio->showWarnings(false);
      if (audio->getDeviceCount() == 0) {
        audio.reset();
        return false;
      }
      RtAudio::StreamParameters parameters;
      parameters.deviceId = audio->getDefaultOutputDevice();
      parameters.nChannels = kChannels;
      RtAudio::StreamOptions options;
      options.streamName = "Padthump";
      options.numberOfBuffers = buffers;
      unsigned int frames = kPeriodFrames;
      gStreamError.store(false);
      audio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, wantedRate, &frames, &Callback, this,
                        &options, &OnStreamError);
      audio->startStream();
      rate = audio->getStreamSampleRate();
      period = frames;
      name = label;
      return true;
    } catch (const RtAudioError&) {
      audio.reset();
      return false;
    }
  }
};

RtAudioOutput::RtAudioOutput(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}

RtAudioOutput::~RtAudioOutput()
{
  try {
    // Aborted, not stopped: stopping waits for a callback to drain the
    // stream, and a stream whose server has just gone never calls back.
    if (fImpl->audio->isStreamRunning())
      fImpl->audio->abortStream();
    if (fImpl->audio->isStreamOpen())
      fImpl->audio->closeStream();
  } catch (const RtAudioError&) {
    // A stream whose server is gone may refuse to stop; it is dropped anyway.
  }
}

std::unique_ptr<RtAudioOutput> RtAudioOutput::Open(uint32 rate, OutputRenderer* renderer)
{
  // Probing ALSA on a machine without sound cards fills standard error.
  snd_lib_error_set_handler(SilentAlsa);
  auto impl = std::make_unique<Impl>();
  impl->renderer = renderer;
  const uint32 wanted = rate != 0 ? rate : kDefaultRate;
  const bool opened =
      (PulseServerAnswers() && impl->TryOpen(RtAudio::LINUX_PULSE, wanted, 2, "pulse")) ||
      impl->TryOpen(RtAudio::LINUX_ALSA, wanted, 2, "alsa");
  if (!opened)
    return nullptr;
  return std::unique_ptr<RtAudioOutput>(new RtAudioOutput(std::move(impl)));
}

const char* RtAudioOutput::Name() const { return fImpl->name.c_str(); }

uint32 RtAudioOutput::Rate() const { return fImpl->rate; }

uint32 RtAudioOutput::Channels() const { return kChannels; }

uint32 RtAudioOutput::PeriodFrames() const { return fImpl->period; }

bool RtAudioOutput::Failed() const
{
  return gStreamError.load() || !fImpl->audio->isStreamOpen() || !fImpl->audio->isStreamRunning();
}

uint64 RtAudioOutput::Underflows() const
{
  return fImpl->underflows.load(std::memory_order_relaxed);
}

extern "C" __attribute__((visibility("default"))) AudioOutput* padthump_open_fallback_output(
    uint32 rate, OutputRenderer* renderer)
{
  return RtAudioOutput::Open(rate, renderer).release();
}
