// Whatever bytes a MIDI port hands over, through the kit to a consumer that
// plays them as the program's does, on the audio thread: nothing crashes,
// no voice leaks, and the mix stays within full scale.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <EntryRef.h>
#include <MediaTesting.h>
#include <MidiConsumer.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "MidiEvent.h"

namespace {

constexpr int64 kPeriod = 256;

void Require(bool promise, const char* what)
{
  if (!promise) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void Count(void* cookie, const MidiEvent& event)
{
  Require((event.status & 0xE0) == 0x80 && event.data1 < 0x80 && event.data2 < 0x80,
          "a note is a note");
  ++*static_cast<int32*>(cookie);
}

// Each note cuts its pad (its note's low bits) and starts it again.
class Drums : public BMidiLocalConsumer {
public:
  Drums(BSound* sound) : fSound(sound)
  {
    for (auto& player : fPlayers) {
      player = std::make_unique<BSoundPlayer>(&sound->Format());
      player->Start();
    }
  }
  ~Drums() override { Unregister(); }

  void NoteOn(uchar, uchar note, uchar velocity, bigtime_t time) override
  {
    BSoundPlayer& player = *fPlayers[note % 4];
    player.StopPlayingAt(time);
    player.StartPlaying(fSound, time, velocity / 127.0f);
  }

private:
  BSound* fSound;
  std::unique_ptr<BSoundPlayer> fPlayers[4];
};

Drums* sDrums = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  MediaTesting::UseOfflineOutput(48000, 2, false);
  char dir[] = "/tmp/fuzz-midi-XXXXXX";
  Require(mkdtemp(dir) != nullptr, "a folder for the sound");
  const std::string path = std::string(dir) + "/loud.wav";
  // A raw float WAV of 0.9, long enough to be streamed past its head.
  std::vector<float> samples(48000 * 2, 0.9f);
  FILE* file = std::fopen(path.c_str(), "wb");
  Require(file != nullptr, "the sound written");
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
  const uint32_t riff = 36 + dataBytes;
  const uint16_t format = 3, channels = 2, align = 8, bits = 32;
  const uint32_t rate = 48000, byteRate = 48000 * 8, fmtSize = 16;
  std::fwrite("RIFF", 1, 4, file);
  std::fwrite(&riff, 4, 1, file);
  std::fwrite("WAVEfmt ", 1, 8, file);
  std::fwrite(&fmtSize, 4, 1, file);
  std::fwrite(&format, 2, 1, file);
  std::fwrite(&channels, 2, 1, file);
  std::fwrite(&rate, 4, 1, file);
  std::fwrite(&byteRate, 4, 1, file);
  std::fwrite(&align, 2, 1, file);
  std::fwrite(&bits, 2, 1, file);
  std::fwrite("data", 1, 4, file);
  std::fwrite(&dataBytes, 4, 1, file);
  std::fwrite(samples.data(), sizeof(float), samples.size(), file);
  Require(std::fclose(file) == 0, "the sound written");
  const entry_ref ref(path.c_str());
  BSound* sound = new BSound(&ref);
  Require(sound->InitCheck() == B_OK, "the sound opens");
  sDrums = new Drums(sound);
  Require(sDrums->Register() == B_OK, "the consumer registers");
  unlink(path.c_str());
  rmdir(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The bytes alone, as one message.
  int32 notes = 0;
  ParseMidiNotes(data, size, 0, &Count, &notes);
  // Running status lets every note after the first take two bytes.
  Require(notes == 0 || static_cast<size_t>(notes) * 2 + 1 <= size, "no more notes than bytes");

  // Then as a render's events: an offset and a length before each.
  std::vector<MediaTesting::MidiMessage> midi;
  size_t at = 0;
  while (at + 2 <= size) {
    MediaTesting::MidiMessage message;
    message.offset = data[at] % kPeriod;
    const size_t length = std::min<size_t>(data[at + 1] % 8, size - at - 2);
    message.bytes.assign(data + at + 2, data + at + 2 + length);
    at += 2 + length;
    if (!midi.empty() && message.offset < midi.back().offset)
      message.offset = midi.back().offset;
    midi.push_back(std::move(message));
  }
  std::vector<float> out(kPeriod * 2);
  Require(MediaTesting::Render(out.data(), kPeriod, midi) == B_OK, "the render runs");
  MediaTesting::PumpReader();
  for (const float sample : out)
    Require(std::isfinite(sample) && std::fabs(sample) <= 1.0f, "the mix within full scale");
  Require(MediaTesting::GetCounters().activePlaybacks <= 32, "no more voices than the mixer has");
  return 0;
}
