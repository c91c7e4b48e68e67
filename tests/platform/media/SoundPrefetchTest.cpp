// Files opened early for the sounds about to be made change nothing those
// sounds say: each sound's verdict and format are its file's as it is when
// the sound is made.

#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>
#include <SoundPrefetch.h>

#include "OfflinePlayback.h"
#include "OpenDescriptors.h"
#include "Poll.h"
#include "TestSounds.h"

namespace {

constexpr auto kEarlyOpensDeadline = std::chrono::seconds(10);

// The caller owns the sound and gives it up with ReleaseRef. A file that cannot be opened still
// yields an object; the failure is read from InitCheck.
BSound* Open(const std::string& path)
{
  const entry_ref ref(path.c_str());
  return new BSound(&ref);
}

// The verdict and rate of a sound made for the file now, with no early open.
status_t PlainVerdict(const std::string& path, float* rate = nullptr)
{
  BSound* sound = Open(path);
  const status_t status = sound->InitCheck();
  // The rate is copied out whatever the verdict, and before ReleaseRef, after which the sound may
  // be gone.
  if (rate != nullptr)
    *rate = sound->Format().frame_rate;
  sound->ReleaseRef();
  return status;
}

// Starts early opens of the paths and waits until every one has ended.
std::unique_ptr<BSoundPrefetch> OpenEarly(const std::vector<std::string>& paths)
{
  std::vector<const char*> texts;
  for (const std::string& path : paths)
    texts.push_back(path.c_str());
  auto prefetch = std::make_unique<BSoundPrefetch>(texts.data(), static_cast<int32>(texts.size()));
  // Waiting for the count to fall to zero keeps timing out of the tests: a sound made while its
  // file is still being opened early could make the counts of taken opens vary.
  EXPECT_TRUE(PollUntil(std::chrono::duration_cast<std::chrono::milliseconds>(kEarlyOpensDeadline),
                        [] { return MediaTesting::EarlyOpensUnderWay() == 0; }))
      << "the early opens did not end in time";
  return prefetch;
}

// Plays the sound on a player made for this run alone. The whole files hold 20000 frames, well
// under the 96000 passed on. Callers compare two results with ==, so a single differing sample or
// length fails.
std::vector<float> PlayToEnd(OfflinePlayback& playback, BSound* sound)
{
  BSoundPlayer* player = playback.MakePlayer();
  OfflinePlayback::Trigger(player, sound);
  std::vector<float> out = playback.RenderToEnd(96000);
  playback.DeletePlayer(player);
  MediaTesting::PumpReader();
  return out;
}

// Copies from and shortens the copy, leaving from untouched. share is the part kept, rounded down
// to whole bytes: 0.3 of 1001 bytes is 300.3, so 300 remain.
std::string Cut(const std::string& from, const std::string& to, double share)
{
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(
      to, static_cast<uintmax_t>(static_cast<double>(std::filesystem::file_size(from)) * share));
  return to;
}

struct Files {
  explicit Files(const TempDir& dir) : dir(dir)
  {
    // 20000 stereo frames at 48000 Hz last about 0.42 seconds. The same ramp goes into all four
    // formats. EXPECT is used since ASSERT returns from its function, which a constructor does not
    // allow.
    const std::vector<float> ramp = TestSounds::RampFrames(20000, 2);
    EXPECT_TRUE(TestSounds::Write(wav, 48000, 2, ramp, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    EXPECT_TRUE(TestSounds::Write(flac, 48000, 2, ramp, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    EXPECT_TRUE(TestSounds::Write(vorbis, 48000, 2, ramp, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    EXPECT_TRUE(TestSounds::Write(opus, 48000, 2, ramp, SF_FORMAT_OGG | SF_FORMAT_OPUS));
  }
  // Declared before the paths, whose initialisers use it; members are set in this order, and the
  // constructor's body, which writes the files, runs last.
  const TempDir& dir;
  const std::string wav = dir / "whole.wav";
  const std::string flac = dir / "whole.flac";
  const std::string vorbis = dir / "whole.ogg";
  const std::string opus = dir / "whole.opus";
};

struct Case {
  const char* what;
  std::function<std::string(const Files&, const TempDir&)> make;
};

TEST(SoundPrefetch, SoundsOfEarlyOpenedFilesSayAndPlayWhatTheirFilesHold)
{
  OfflinePlayback playback(48000, 2, false);
  const TempDir& dir = playback.Dir();
  const Files files(dir);
  const Case cases[] = {
      {"WAV", [](const Files& f, const TempDir&) { return f.wav; }},
      {"FLAC", [](const Files& f, const TempDir&) { return f.flac; }},
      {"Vorbis", [](const Files& f, const TempDir&) { return f.vorbis; }},
      {"Opus", [](const Files& f, const TempDir&) { return f.opus; }},
      {"the same FLAC again", [](const Files& f, const TempDir&) { return f.flac; }},
      {"WAV valid only in its header",
       [](const Files& f, const TempDir& d) {
         const std::string head = d / "head.wav";
         std::filesystem::copy_file(f.wav, head);
         // A plain PCM WAV header takes 44 bytes: 12 for RIFF, 24 for the format chunk and 8 to
         // start the data chunk. No sample is left.
         std::filesystem::resize_file(head, 44);
         return head;
       }},
      {"truncated Vorbis",
       [](const Files& f, const TempDir& d) { return Cut(f.vorbis, d / "cut.ogg", 0.3); }},
      {"Vorbis missing its last pages",
       [](const Files& f, const TempDir& d) { return Cut(f.vorbis, d / "end.ogg", 0.9); }},
      {"truncated Opus",
       [](const Files& f, const TempDir& d) { return Cut(f.opus, d / "cut.opus", 0.6); }},
      {"FLAC cut inside its header",
       [](const Files& f, const TempDir& d) { return Cut(f.flac, d / "head.flac", 0.002); }},
      {"random bytes named .ogg",
       [](const Files&, const TempDir& d) { return d.Write("noise.ogg", std::string(4096, 'x')); }},
      {"empty file", [](const Files&, const TempDir& d) { return d.Write("empty.flac", ""); }},
      {"directory",
       [](const Files&, const TempDir& d) {
         std::filesystem::create_directory(d / "folder.ogg");
         return d / "folder.ogg";
       }},
      {"FIFO",
       [](const Files&, const TempDir& d) {
         // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test.
         mkfifo((d / "pipe.ogg").c_str(), 0600);
         return d / "pipe.ogg";
       }},
      {"missing file", [](const Files&, const TempDir& d) { return d / "missing.ogg"; }},
  };
  std::vector<std::string> paths;
  std::vector<status_t> plain;
  uint64 opening = 0;
  for (const Case& c : cases) {
    paths.push_back(c.make(files, dir));
    plain.push_back(PlainVerdict(paths.back()));
    opening += plain.back() == B_OK;
  }
  // Whole WAV, FLAC, Vorbis and Opus and the FLAC listed again make five, so the damaged and odd
  // files have to be refused, even the Vorbis that keeps nine tenths of its bytes.
  ASSERT_EQ(opening, 5u) << "the files that open without early opens";
  // A WAV file opens faster than a worker could be woken for it.
  const uint64 openedEarly = opening - 1;

  // Taken once the plain sounds are released and before the early opens start, as the level to
  // return to at the end.
  const int descriptors = OpenDescriptorsUnder(dir.Path());
  const uint64 takenBefore = MediaTesting::GetCounters().earlyOpensTaken;
  {
    // The block ends the prefetch before the counts below are read, so early opens that no sound
    // took, such as those of refused files, must be closed by then.
    const auto prefetch = OpenEarly(paths);
    for (size_t i = 0; i < paths.size(); i++) {
      SCOPED_TRACE(cases[i].what);
      BSound* sound = Open(paths[i]);
      EXPECT_EQ(sound->InitCheck(), plain[i]);
      if (sound->InitCheck() == B_OK) {
        EXPECT_EQ(PlayToEnd(playback, sound), PlayToEnd(playback, sound)) << "a replay differs";
        // Made while the prefetch still lives. With the fresh ones, the compressed files that open
        // give eight sounds here, yet the count below has to rise by just four.
        BSound* fresh = Open(paths[i]);
        EXPECT_EQ(PlayToEnd(playback, sound), PlayToEnd(playback, fresh))
            << "it plays otherwise than a sound that opened its file itself";
        fresh->ReleaseRef();
      }
      sound->ReleaseRef();
    }
  }
  EXPECT_EQ(MediaTesting::GetCounters().earlyOpensTaken - takenBefore, openedEarly)
      << "every compressed file that opens was taken over from its early open";
  MediaTesting::PumpReader();
  EXPECT_EQ(OpenDescriptorsUnder(dir.Path()), descriptors) << "an early open is left open";
}

struct Change {
  const char* what;
  // Gives the file to open early.
  std::function<std::string(const Files&, const TempDir&)> make;
  // Changes it after its early open and before its sound is made.
  std::function<void(const Files&, const std::string&)> change;
  bool taken;
};

// Puts a new file under the path by rename, so a descriptor opened before still reads the old
// file. The in-place changes below differ: they alter the very file that was opened.
void ReplaceWith(const std::string& from, const std::string& path)
{
  const std::string fresh = path + ".new";
  std::filesystem::copy_file(from, fresh);
  std::filesystem::rename(fresh, path);
}

TEST(SoundPrefetch, AFileChangedAfterItsEarlyOpenIsJudgedAsItIsNow)
{
  OfflinePlayback playback(48000, 2, false);
  const TempDir& dir = playback.Dir();
  const Files files(dir);
  // 4410 mono frames at 44100 Hz, a tenth of a second. The rate differs from the 48000 of the
  // other files, so a format kept from the early open would show.
  const std::string flac44 = dir / "44100.flac";
  ASSERT_TRUE(TestSounds::Write(flac44, 44100, 1, TestSounds::SineFrames(4410, 1, 44100, 440, 0.5f),
                                SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  const std::string cutVorbis = Cut(files.vorbis, dir / "cut.ogg", 0.3);
  const std::string cutOpus = Cut(files.opus, dir / "cut.opus", 0.6);
  // from and name are captured by copy: some of the strings passed in are temporaries, gone by the
  // time the inner lambda runs. A copy per case keeps one change from touching another case's
  // file.
  const auto copyOf = [](const std::string& from, const std::string& name) {
    return [from, name](const Files&, const TempDir& d) {
      std::filesystem::copy_file(from, d / name);
      return d / name;
    };
  };
  const Change changes[] = {
      {"FLAC left as it was", copyOf(files.flac, "kept.flac"),
       [](const Files&, const std::string&) {}, true},
      {"Vorbis replaced by a truncated one", copyOf(files.vorbis, "replaced.ogg"),
       [&](const Files&, const std::string& path) { ReplaceWith(cutVorbis, path); }, false},
      {"FLAC cut short in place", copyOf(files.flac, "cut-in-place.flac"),
       [](const Files&, const std::string& path) { std::filesystem::resize_file(path, 100); },
       false},
      {"Opus rewritten in place with random bytes", copyOf(files.opus, "noise.opus"),
       [](const Files&, const std::string& path) {
         const auto size = std::filesystem::file_size(path);
         // Mode r+ keeps the file and its length, and exactly size bytes are written, so neither
         // its identity nor its size gives the change away.
         std::FILE* file = std::fopen(path.c_str(), "r+");
         ASSERT_NE(file, nullptr);
         for (uintmax_t b = 0; b < size; b++)
           std::fputc(static_cast<int>((b * 131) & 0xff), file);
         std::fclose(file);
       },
       false},
      {"Vorbis removed", copyOf(files.vorbis, "removed.ogg"),
       [](const Files&, const std::string& path) { std::filesystem::remove(path); }, false},
      {"truncated Opus replaced by a whole one", copyOf(cutOpus, "mended.opus"),
       [](const Files& f, const std::string& path) { ReplaceWith(f.opus, path); }, false},
      {"48 kHz FLAC replaced by a 44.1 kHz one", copyOf(files.flac, "rate.flac"),
       [&](const Files&, const std::string& path) { ReplaceWith(flac44, path); }, false},
  };
  std::vector<std::string> paths;
  for (const Change& change : changes)
    paths.push_back(change.make(files, dir));

  const auto prefetch = OpenEarly(paths);
  for (size_t i = 0; i < paths.size(); i++) {
    SCOPED_TRACE(changes[i].what);
    changes[i].change(files, paths[i]);
    // Read anew for each case and compared before PlainVerdict makes another sound, so the
    // difference belongs to this sound alone.
    const uint64 takenBefore = MediaTesting::GetCounters().earlyOpensTaken;
    BSound* sound = Open(paths[i]);
    const status_t status = sound->InitCheck();
    const float rate = sound->Format().frame_rate;
    EXPECT_EQ(MediaTesting::GetCounters().earlyOpensTaken - takenBefore, changes[i].taken ? 1u : 0u)
        << "whether the early open was taken over";
    sound->ReleaseRef();
    float plainRate = 0;
    EXPECT_EQ(status, PlainVerdict(paths[i], &plainRate)) << "the verdict of the file as it is now";
    if (status == B_OK) {
      EXPECT_EQ(rate, plainRate) << "the format of the file as it is now";
    }
  }
}

}  // namespace
