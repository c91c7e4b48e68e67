// Any bytes opened as a sound and played a while through the offline output,
// so that opening, decoding, channel folding, rate conversion and streaming
// all run on them.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

namespace {

constexpr uint32 kRate = 48000;
constexpr uint32 kChannels = 2;
constexpr int64 kPeriod = 256;
// Twice a sound's head, so that its stream starts and runs.
constexpr int kPlayPeriods = 64;
// Enough for the fade of a stopped playback.
constexpr int kStopPeriods = 4;

void Require(bool promise) {
  if (!promise)
    std::abort();
}

// The file the input is written to, in memory; opened again by its path for
// each sound, as a sound file on disk would be.
class Harness {
public:
  Harness() {
    Require(MediaTesting::UseOfflineOutput(kRate, kChannels, false) == B_OK);
    fDescriptor = memfd_create("fuzz-sound", MFD_CLOEXEC);
    Require(fDescriptor >= 0);
    fPath = "/proc/self/fd/" + std::to_string(fDescriptor);
    media_raw_audio_format format = {};
    format.frame_rate = kRate;
    format.channel_count = kChannels;
    format.format = B_AUDIO_FLOAT;
    format.byte_order = B_MEDIA_HOST_ENDIAN;
    fPlayer = std::make_unique<BSoundPlayer>(&format);
    fPlayer->SetVolume(1.0f);
    fPlayer->Start();
  }

  void Run(const uint8_t* data, size_t size) {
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

  void RenderPeriod() {
    MediaTesting::PumpReader();
    Require(MediaTesting::Render(fOut.data(), kPeriod) == B_OK);
    // Whatever the file holds, the output stays a signal a device can take.
    for (const float sample : fOut)
      Require(std::isfinite(sample) && std::abs(sample) <= 1.0f);
  }

  int fDescriptor = -1;
  std::string fPath;
  std::unique_ptr<BSoundPlayer> fPlayer;
  std::vector<float> fOut = std::vector<float>(kPeriod * kChannels);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed, like the media layer's engine it plays through.
  static Harness* harness = new Harness();
  harness->Run(data, size);
  return 0;
}
