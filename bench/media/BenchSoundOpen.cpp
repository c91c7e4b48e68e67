// What opening a sound costs the thread that opens it, by file format, for
// sounds of a drum hit's length: BSound(ref, false) and InitCheck() as a
// drumset load calls them at start-up (no output yet, so no head is made),
// then the same steps done one by one with libsndfile on the same files, so
// that the whole can be split: the descriptor's open, the file's identity
// noted before and checked after, sf_open_virtual, the first frame decoded
// and the seek back to the start. Beside them the cost of a head, which a
// device output converts on its owner's thread, measured here with the
// offline output, which converts it at once; and ten sounds made with and
// without their files opened early (BSoundPrefetch). Warm figures have the files in
// the page cache; cold ones drop each file's pages first.

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>
#include <SoundPrefetch.h>

#include "Statistics.h"
#include "TempDir.h"
#include "TestSounds.h"

namespace {

constexpr int kDefaultRounds = 21;
constexpr int kPads = 10;
constexpr double kHitSeconds = 0.5;

struct Format {
  const char* name;
  int format;
  uint32 rate;
  const char* extension;
};

constexpr Format kFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "wav"},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "flac"},
    {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "ogg"},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "opus"},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "mp3"},
};

double Microseconds(std::chrono::steady_clock::duration elapsed)
{
  return std::chrono::duration<double, std::micro>(elapsed).count();
}

double Time(const std::function<void()>& work)
{
  const auto started = std::chrono::steady_clock::now();
  work();
  return Microseconds(std::chrono::steady_clock::now() - started);
}

// A struck drum: a pitched body and a burst of noise, both dying away.
std::vector<float> Hit(uint32 rate, double hertz, uint32 seed)
{
  const auto frames = static_cast<int64>(kHitSeconds * rate);
  std::vector<float> samples(static_cast<size_t>(frames * 2));
  std::mt19937 noise(seed);
  std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
  for (int64 f = 0; f < frames; f++) {
    const double t = static_cast<double>(f) / rate;
    const double body = std::sin(2 * M_PI * hertz * t) * std::exp(-t * 9);
    const double burst = spread(noise) * std::exp(-t * 30);
    samples[f * 2] = static_cast<float>(0.6 * body + 0.3 * burst);
    samples[f * 2 + 1] = static_cast<float>(0.6 * body - 0.3 * burst);
  }
  return samples;
}

void DropFromCache(const std::string& path)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// The platform's open, step by step, on a descriptor of our own.
struct Steps {
  double descriptor = 0;
  double identity = 0;
  double open = 0;
  double firstFrame = 0;
  double seekBack = 0;
};

int Fd(void* data) { return *static_cast<int*>(data); }
sf_count_t Length(void* data)
{
  struct stat info = {};
  return fstat(Fd(data), &info) == 0 ? info.st_size : 0;
}
sf_count_t Seek(sf_count_t offset, int whence, void* data)
{
  return lseek(Fd(data), offset, whence);
}
sf_count_t Read(void* buffer, sf_count_t count, void* data)
{
  return read(Fd(data), buffer, static_cast<size_t>(count));
}
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* data) { return lseek(Fd(data), 0, SEEK_CUR); }

bool NoteIdentity(int fd, std::string* lead)
{
  struct stat info = {};
  if (fstat(fd, &info) != 0)
    return false;
  lead->resize(static_cast<size_t>(std::min<off_t>(info.st_size, 4096)));
  return pread(fd, lead->data(), lead->size(), 0) == static_cast<ssize_t>(lead->size());
}

bool OpenInSteps(const std::string& path, Steps* steps)
{
  int fd = -1;
  steps->descriptor = Time([&] {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info = {};
    fstat(fd, &info);
    fcntl(fd, F_SETFL, 0);
  });
  if (fd < 0)
    return false;
  std::string before;
  std::string after;
  steps->identity = Time([&] { NoteIdentity(fd, &before); });
  SF_INFO info = {};
  SF_VIRTUAL_IO io = {&Length, &Seek, &Read, &Write, &Tell};
  SNDFILE* handle = nullptr;
  steps->open = Time([&] { handle = sf_open_virtual(&io, SFM_READ, &info, &fd); });
  bool decoded = false;
  if (handle != nullptr) {
    sf_command(handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    std::vector<float> frame(static_cast<size_t>(info.channels));
    steps->firstFrame = Time([&] { decoded = sf_readf_float(handle, frame.data(), 1) == 1; });
    steps->seekBack = Time([&] { decoded = decoded && sf_seek(handle, 0, SEEK_SET) == 0; });
    steps->identity += Time([&] { NoteIdentity(fd, &after); });
    sf_close(handle);
  }
  close(fd);
  return decoded && before == after;
}

struct Figures {
  std::vector<double> sound;
  std::vector<double> descriptor;
  std::vector<double> identity;
  std::vector<double> open;
  std::vector<double> firstFrame;
  std::vector<double> seekBack;
  std::vector<double> tenSounds;
};

void Print(const std::string& prefix, const char* what, const std::vector<double>& values)
{
  std::printf("%s-%s-us: %.1f us\n", prefix.c_str(), what, Statistics::Median(values));
}

int Rounds()
{
  const char* text = std::getenv("PADTHUMP_BENCH_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : kDefaultRounds;
}

// Gives false when a sound that should open did not.
bool Measure(const std::vector<std::string>& paths, bool cold, int rounds, Figures* figures)
{
  for (int round = 0; round < rounds; round++) {
    double ten = 0;
    for (const std::string& path : paths) {
      if (cold)
        DropFromCache(path);
      const entry_ref ref(path.c_str());
      BSound* sound = nullptr;
      status_t status = B_ERROR;
      const double us = Time([&] {
        sound = new BSound(&ref, false);
        status = sound->InitCheck();
      });
      sound->ReleaseRef();
      if (status != B_OK)
        return false;
      figures->sound.push_back(us);
      ten += us;
    }
    figures->tenSounds.push_back(ten);
    for (const std::string& path : paths) {
      if (cold)
        DropFromCache(path);
      Steps steps;
      if (!OpenInSteps(path, &steps))
        return false;
      figures->descriptor.push_back(steps.descriptor);
      figures->identity.push_back(steps.identity);
      figures->open.push_back(steps.open);
      figures->firstFrame.push_back(steps.firstFrame);
      figures->seekBack.push_back(steps.seekBack);
    }
  }
  return true;
}

// Ten sounds made one after the other as a drumset load makes them, with
// their files opened early or not, in alternate rounds.
void MeasureTen(const std::vector<std::string>& paths, int rounds, std::vector<double>* plain,
                std::vector<double>* early)
{
  std::vector<const char*> texts;
  for (const std::string& path : paths)
    texts.push_back(path.c_str());
  for (int round = 0; round < rounds * 2; round++) {
    const bool ahead = round % 2 == 1;
    std::vector<BSound*> sounds;
    const double us = Time([&] {
      std::unique_ptr<BSoundPrefetch> prefetch;
      if (ahead)
        prefetch = std::make_unique<BSoundPrefetch>(texts.data(), static_cast<int32>(texts.size()));
      for (const std::string& path : paths) {
        const entry_ref ref(path.c_str());
        sounds.push_back(new BSound(&ref, false));
        sounds.back()->InitCheck();
      }
    });
    for (BSound* sound : sounds)
      sound->ReleaseRef();
    (ahead ? early : plain)->push_back(us);
  }
}

// With the offline output open a sound's head is converted as it opens; the
// difference to the start-up figure is the head's cost.
std::vector<double> MeasureWithHeads(const std::vector<std::string>& paths, int rounds)
{
  std::vector<double> values;
  for (int round = 0; round < rounds; round++) {
    for (const std::string& path : paths) {
      const entry_ref ref(path.c_str());
      values.push_back(Time([&] {
        BSound* sound = new BSound(&ref, false);
        sound->InitCheck();
        sound->ReleaseRef();
      }));
    }
  }
  return values;
}

}  // namespace

int main()
{
  const int rounds = Rounds();
  TempDir dir;
  std::vector<std::vector<std::string>> sets;
  for (const Format& format : kFormats) {
    std::vector<std::string> paths;
    for (int pad = 0; pad < kPads; pad++) {
      const std::string path =
          dir / (std::string(format.name) + std::to_string(pad) + "." + format.extension);
      if (!TestSounds::Write(path, format.rate, 2, Hit(format.rate, 60.0 * (pad + 1), pad),
                             format.format)) {
        paths.clear();
        break;
      }
      paths.push_back(path);
    }
    if (paths.empty())
      std::fprintf(stderr, "bench_sound_open: this libsndfile cannot write %s\n", format.name);
    sets.push_back(std::move(paths));
  }

  for (size_t i = 0; i < sets.size(); i++) {
    if (sets[i].empty())
      continue;
    for (const bool cold : {false, true}) {
      Figures figures;
      if (!Measure(sets[i], cold, rounds, &figures)) {
        std::fprintf(stderr, "bench_sound_open: a %s file did not open\n", kFormats[i].name);
        return 1;
      }
      const std::string prefix =
          std::string("sound-open-") + kFormats[i].name + (cold ? "-cold" : "");
      Print(prefix, "sound", figures.sound);
      Print(prefix, "ten", figures.tenSounds);
      Print(prefix, "descriptor", figures.descriptor);
      Print(prefix, "identity", figures.identity);
      Print(prefix, "sf-open", figures.open);
      Print(prefix, "first-frame", figures.firstFrame);
      Print(prefix, "seek-back", figures.seekBack);
    }
  }

  for (size_t i = 0; i < sets.size(); i++) {
    if (sets[i].empty())
      continue;
    std::vector<double> plain;
    std::vector<double> early;
    MeasureTen(sets[i], rounds, &plain, &early);
    const std::string prefix = std::string("sound-open-") + kFormats[i].name;
    Print(prefix, "ten-plain", plain);
    Print(prefix, "ten-prefetched", early);
    std::printf("%s-prefetch-ratio: %.2f\n", prefix.c_str(),
                Statistics::Median(plain) / Statistics::Median(early));
  }

  // From here on heads are converted as sounds open.
  media_raw_audio_format format = {};
  format.frame_rate = 48000;
  format.channel_count = 2;
  format.format = B_AUDIO_FLOAT;
  MediaTesting::UseOfflineOutput(48000, 2, false);
  auto player = std::make_unique<BSoundPlayer>(&format);
  for (size_t i = 0; i < sets.size(); i++) {
    if (sets[i].empty())
      continue;
    Print(std::string("sound-open-") + kFormats[i].name, "with-head",
          MeasureWithHeads(sets[i], rounds));
  }
  player.reset();
  return 0;
}
