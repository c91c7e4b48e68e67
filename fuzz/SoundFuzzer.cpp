// Any bytes opened as a sound and played a while through the offline output,
// so that opening, decoding, channel folding, rate conversion and streaming
// all run on them.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

namespace {

struct Output {
  uint32 rate;
  uint32 channels;
};

// Outputs the sounds are converted for, so that both widening and narrowing
// and conversion of 48 kHz files run too.
constexpr Output kOutputs[] = {{48000, 2}, {44100, 2}, {48000, 1}, {48000, 4}};
constexpr int64 kPeriod = 256;
// Twice a sound's head, so that its stream starts and runs.
constexpr int kPlayPeriods = 64;
// Enough for the fade of a stopped playback.
constexpr int kStopPeriods = 4;

void Require(bool promise)
{
  if (!promise)
    std::abort();
}

// The file the input is written to, in memory; opened again by its path for
// each sound, as a sound file on disk would be.
class Harness {
public:
  Harness()
  {
    fDescriptor = memfd_create("fuzz-sound", MFD_CLOEXEC);
    Require(fDescriptor >= 0);
    fPath = "/proc/self/fd/" + std::to_string(fDescriptor);
  }

  void Run(const uint8_t* data, size_t size)
  {
    // The last byte picks the output: no header depends on it, so the seeds
    // stay valid files.
    Choose(kOutputs[size > 0 ? data[size - 1] % std::size(kOutputs) : 0]);
    Require(ftruncate(fDescriptor, 0) == 0);
    Require(pwrite(fDescriptor, data, size, 0) == static_cast<ssize_t>(size));
    const entry_ref ref(fPath.c_str());
    BSound* sound = new BSound(&ref);
    if (sound->InitCheck() == B_OK) {
      fPlayer->StartPlaying(sound);
      for (int i = 0; i < kPlayPeriods && Playing(); i++)
        RenderPeriod();
      fPlayer->Stop(true, true);
      for (int i = 0; i < kStopPeriods && Playing(); i++)
        RenderPeriod();
      fPlayer->Start();
    }
    Require(!Playing());
    // The reader gives back the ended playback's reference, so that the
    // sound goes with the release below.
    MediaTesting::PumpReader();
    Require(sound->ReleaseRef());
  }

private:
  static bool Playing() { return MediaTesting::GetCounters().activePlaybacks > 0; }

  // Another output can only be chosen while no player exists.
  void Choose(const Output& output)
  {
    if (fPlayer && output.rate == fOutput.rate && output.channels == fOutput.channels)
      return;
    fPlayer.reset();
    Require(MediaTesting::UseOfflineOutput(output.rate, output.channels, false) == B_OK);
    media_raw_audio_format format = {};
    format.frame_rate = static_cast<float>(output.rate);
    format.channel_count = output.channels;
    format.format = B_AUDIO_FLOAT;
    format.byte_order = B_MEDIA_HOST_ENDIAN;
    fPlayer = std::make_unique<BSoundPlayer>(&format);
    fPlayer->SetVolume(1.0f);
    fPlayer->Start();
    fOutput = output;
    fOut.assign(static_cast<size_t>(kPeriod * output.channels), 0.0f);
  }

  void RenderPeriod()
  {
    MediaTesting::PumpReader();
    Require(MediaTesting::Render(fOut.data(), kPeriod) == B_OK);
    // Whatever the file holds, the output stays a signal a device can take.
    for (const float sample : fOut)
      Require(std::isfinite(sample) && std::abs(sample) <= 1.0f);
  }

  int fDescriptor = -1;
  std::string fPath;
  Output fOutput = {};
  std::unique_ptr<BSoundPlayer> fPlayer;
  std::vector<float> fOut;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Never destroyed, like the media layer's engine it plays through.
  static Harness* harness = new Harness();
  harness->Run(data, size);
  return 0;
}
