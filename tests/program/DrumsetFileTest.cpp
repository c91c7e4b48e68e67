#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <Sound.h>
#include <SoundPlayer.h>

#include "Drumset.h"
#include "OpenDescriptors.h"
#include "PadthumpWindowTest.h"
#include "Poll.h"
#include "TempDir.h"
#include "TestSounds.h"

namespace {

std::string LoadAlert(const std::string& path) { return "Could not load drumset file:\n" + path; }

std::string InvalidAlert(const std::string& path)
{
  return path + "\nis not a valid Padthump drumset file!";
}

std::string SaveAlert(const std::string& path) { return "Could not save drumset file:\n" + path; }

// A file of `size` bytes starting with prefix; the rest is a hole, so even a
// gigabyte costs no disk.
void WriteSparse(const std::string& path, const std::string& prefix, off_t size)
{
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(prefix.data(), 1, prefix.size(), file);
  std::fclose(file);
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

long PeakRssKilobytes()
{
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What a path names, as far as a save could change it: its kind, mode and
// device, a file's bytes, a link's target, a directory's entries.
std::string Describe(const std::string& path)
{
  struct stat info;
  if (lstat(path.c_str(), &info) != 0)
    return "missing";
  std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_rdev);
  if (S_ISREG(info.st_mode))
    text += " [" + TempDir::Read(path) + "]";
  if (S_ISLNK(info.st_mode)) {
    const std::filesystem::path target = std::filesystem::read_symlink(path);
    text += " -> " + target.string() + " " + Describe(target.string());
  }
  if (S_ISDIR(info.st_mode)) {
    for (const auto& entry : std::filesystem::directory_iterator(path))
      text += " " + entry.path().filename().string();
  }
  return text;
}

// While it lives, files of this process may grow to only `bytes` (none when
// 0), as on a full disk; writing past that fails instead of raising SIGXFSZ.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) : fActive(bytes > 0)
  {
    if (!fActive)
      return;
    getrlimit(RLIMIT_FSIZE, &fSaved);
    fSavedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = fSaved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit()
  {
    if (!fActive)
      return;
    setrlimit(RLIMIT_FSIZE, &fSaved);
    signal(SIGXFSZ, fSavedHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  bool fActive;
  rlimit fSaved = {};
  sighandler_t fSavedHandler = SIG_DFL;
};

}  // namespace

class DrumsetFileTest : public PadthumpWindowTest {
protected:
  // Chooses "Load" and the file in the open panel, as the user would.
  static void Load(PadthumpWindow* w, const std::string& path)
  {
    Handle(w, BMessage(MENU_LOAD_SET));
    Post(w, OpenResult({path}));
  }
};

TEST_F(DrumsetFileTest, UnreadableSetsLeaveEveryPadSilentAndPathsKept)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  dir.Write("empty", "");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero-link").c_str()), 0);
  // Far too large for a drumset, with no line end after the header: once
  // written out, once as a gigabyte hole.
  dir.Write("huge", std::string(DRUMSET_HEADER) + "\n/" + std::string(3 << 20, 'x'));
  WriteSparse(dir / "endless", std::string(DRUMSET_HEADER) + "\n/", off_t(1) << 30);
  const std::vector<std::string> paths = {
      dir / "missing", dir / "folder",    dir / "empty", dir / "fifo",    "/dev/zero",
      "/dev/urandom",  dir / "zero-link", dir / "huge",  dir / "endless",
  };

  RunWith([&](PadthumpWindow* w) {
    const long peakBefore = PeakRssKilobytes();
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      Load(w, path);
      EXPECT_EQ(AnswerAlert(), LoadAlert(path));
      ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
      EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, false));
      for (int pad = 0; pad < kPadCount; ++pad) {
        EXPECT_EQ(PathOf(w, pad), sounds[pad]);
        EXPECT_NE(SoundOf(w, pad), nullptr);
      }
      // No key plays anything now.
      Handle(w, KeyDown(73));
      EXPECT_FALSE(PlayerOf(w, 5)->IsPlaying());
    }
    // Reading stops soon after the largest drumset there can be, far short
    // of the gigabyte (a sanitizer's quarantine alone takes tens of megabytes).
    EXPECT_LT(PeakRssKilobytes() - peakBefore, 256 * 1024);
    // Saving right afterwards writes the earlier paths.
    Post(w, SaveResult(dir.Path(), "saved"));
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    DrumsetPaths expected;
    std::copy(sounds.begin(), sounds.end(), expected.begin());
    EXPECT_EQ(TempDir::Read(dir / "saved"), FormatSet(expected));
  });
}

TEST_F(DrumsetFileTest, InvalidHeaderEmptiesEveryPath)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  std::string nulInside(DRUMSET_HEADER);
  nulInside[12] = '\0';
  std::string garbage(1 << 16, '\0');
  std::mt19937 random(7);
  for (char& byte : garbage)
    byte = static_cast<char>(random());
  const struct {
    const char* name;
    std::string content;
    off_t size;  // larger than the content: a hole follows it
  } cases[] = {
      {"crlf", std::string(DRUMSET_HEADER) + "\r\n" + sounds[0] + "\r\n", 0},
      {"version", "Padthump 2.1 drumset file\n" + sounds[0] + "\n", 0},
      {"nul-inside", nulInside + "\n" + sounds[0] + "\n", 0},
      {"nul-after", std::string(DRUMSET_HEADER) + '\0' + "\n" + sounds[0] + "\n", 0},
      {"garbage", garbage, 0},
      {"zeros", "", off_t(1) << 30},
  };
  RunWith([&](PadthumpWindow* w) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.size > 0)
        WriteSparse(dir / c.name, c.content, c.size);
      else
        dir.Write(c.name, c.content);
      Load(w, dir / c.name);
      EXPECT_EQ(AnswerAlert(), InvalidAlert(dir / c.name));
      ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
      EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, false));
      for (int pad = 0; pad < kPadCount; ++pad)
        EXPECT_EQ(PathOf(w, pad), "");
    }
  });
}

TEST_F(DrumsetFileTest, PadLinesAreTakenExactlyWhateverTheirLengthCountOrBytes)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  // Longer than any path the system opens.
  const std::string longZero = "/" + std::string(9999, 'a');
  const std::string longFive = "/" + std::string(9999, 'b');
  // No file has a NUL in its name, though one is named by the bytes before it.
  const std::string withNul = sounds[7] + '\0' + ".wav";
  std::vector<std::string> lines(sounds.begin(), sounds.end());
  lines[0] = longZero;
  lines[5] = longFive;
  lines[7] = withNul;
  for (int line = kPadCount; line < 100'000; ++line)
    lines.push_back(line % 2 ? "/ignored" : std::string(100, '\xff'));
  WriteSet(dir / "long", lines);

  RunWith([&](PadthumpWindow* w) {
    Load(w, dir / "long");
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + longZero);
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + longFive);
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + sounds[7]);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    std::vector<bool> expected(kPadCount, true);
    expected[0] = expected[5] = expected[7] = false;
    EXPECT_EQ(LoadedFlags(w), expected);
    EXPECT_EQ(PathOf(w, 0), longZero);
    EXPECT_EQ(PathOf(w, 5), longFive);
    EXPECT_EQ(PathOf(w, 7), withNul);
    EXPECT_EQ(SoundOf(w, 7), nullptr);
    for (int pad : {1, 4, 6, 9})
      EXPECT_EQ(PathOf(w, pad), sounds[pad]);
  });
}

TEST_F(DrumsetFileTest, EveryByteButTheLineFeedBelongsToThePath)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  std::string name;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '\n' && byte != '/')
      name += static_cast<char>(byte);
  }
  // A folder and a sound both so named: the sound's path holds every byte
  // from 1 to 255 but the line feed.
  ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
  const std::string sound = dir / (name + "/" + name);
  TestSounds::WriteTone(sound, 44100, 1);
  std::vector<std::string> lines(sounds.begin(), sounds.end());
  lines[0] = sound;
  lines[1] = name + "/" + name;  // relative to the program directory
  const std::string set = dir / (name + "/set");
  WriteSet(set, lines);

  RunWith([&](PadthumpWindow* w) {
    Load(w, set);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, true));
    EXPECT_EQ(PathOf(w, 0), sound);
    EXPECT_EQ(PathOf(w, 1), sound);
    ASSERT_NE(SoundOf(w, 1), nullptr);
    EXPECT_FLOAT_EQ(SoundOf(w, 1)->Format().frame_rate, 44100);

    EXPECT_EQ(RenderPeak(4800), 0.0f);
    Handle(w, KeyDown(KeyForPad(0)));
    EXPECT_GT(RenderPeak(2400), 0.3f);

    // Saved back byte for byte, into the same folder.
    Handle(w, SaveResult(dir / name, "saved"));
    DrumsetPaths expected;
    std::copy(sounds.begin(), sounds.end(), expected.begin());
    expected[0] = expected[1] = sound;
    EXPECT_EQ(TempDir::Read(dir / (name + "/saved")), FormatSet(expected));
  });
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(DrumsetFileTest, RelativeLinesMayClimbOutOfTheProgramDirectory)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  // A sibling of the program directory.
  TempDir outside;
  TestSounds::WriteTone(outside / "beside.wav", 22050, 1);
  TestSounds::WriteTone(dir / "Drumsets/inside.wav", 32000, 1);
  const std::string program = dir.Path() + "/";
  const std::string beside =
      "../" + std::filesystem::path(outside.Path()).filename().string() + "/beside.wav";
  // Climbing past the root stays at the root.
  std::string rooted;
  for (int level = 0; level < 40; ++level)
    rooted += "../";
  rooted += dir.Path().substr(1) + "/Drumsets/inside.wav";
  const std::string missing = "../../no-such-folder/none.wav";
  std::vector<std::string> lines(sounds.begin(), sounds.end());
  lines[0] = beside;
  lines[1] = rooted;
  lines[2] = missing;
  WriteSet(dir / "climbing", lines);
  const std::string outsideBefore = Describe(outside.Path());

  RunWith([&](PadthumpWindow* w) {
    Load(w, dir / "climbing");
    EXPECT_EQ(AnswerAlert(), "Could not load soundfile:\n" + program + missing);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    EXPECT_EQ(PathOf(w, 0), program + beside);
    EXPECT_EQ(PathOf(w, 1), program + rooted);
    EXPECT_EQ(PathOf(w, 2), program + missing);
    std::vector<bool> expected(kPadCount, true);
    expected[2] = false;
    EXPECT_EQ(LoadedFlags(w), expected);
    // Each line opened the file it names, not one of the same name elsewhere.
    ASSERT_NE(SoundOf(w, 0), nullptr);
    ASSERT_NE(SoundOf(w, 1), nullptr);
    EXPECT_FLOAT_EQ(SoundOf(w, 0)->Format().frame_rate, 22050);
    EXPECT_FLOAT_EQ(SoundOf(w, 1)->Format().frame_rate, 32000);
  });
  // Loading wrote nothing where it climbed to.
  EXPECT_EQ(Describe(outside.Path()), outsideBefore);
}

TEST_F(DrumsetFileTest, FailedSavesAreReportedAndLeaveTheTargetAsItWas)
{
  const std::vector<std::string> sounds = WriteSounds();
  WriteSet(DefaultSetPath(), sounds);
  const std::string kept = dir.Write("kept", "my old drumset\n");
  const std::string locked = dir.Write("locked", "locked drumset\n");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  ASSERT_EQ(symlink(locked.c_str(), (dir / "locked-link").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  dir.Write("folder/inside", "x");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // The device a save onto /dev/full meets, made here: replacing the real
  // one is just what a faulty save would do.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  }
  const std::string broken = dir / "line\nfeed.wav";
  TestSounds::WriteTone(broken, 48000, 2);

  struct Case {
    const char* what;
    std::string directory;
    std::string name;
    rlim_t sizeLimit = 0;
  };
  // Room for the alert's marks and warnings on standard error, not for the
  // drumset.
  DrumsetPaths saved;
  std::copy(sounds.begin(), sounds.end(), saved.begin());
  const rlim_t halfASet = FormatSet(saved).size() / 2;
  std::vector<Case> cases = {
      {"missing directory", dir / "nowhere", "set"},
      {"empty name", dir.Path(), ""},
      {"directory", dir.Path(), "folder"},
      {"fifo", dir.Path(), "fifo"},
      {"read only", dir.Path(), "locked"},
      {"read only through a link", dir.Path(), "locked-link"},
      {"write fails", dir.Path(), "kept", halfASet},
  };
  if (root)
    cases.push_back({"device", dir.Path(), "full"});

  RunWith([&](PadthumpWindow* w) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string target = c.directory + "/" + c.name;
      const std::string before = Describe(target);
      testing::internal::CaptureStderr();
      {
        const FileSizeLimit limit(c.sizeLimit);
        Post(w, SaveResult(c.directory, c.name.c_str()));
        EXPECT_EQ(AnswerAlert(), SaveAlert(target));
        ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
      }
      const std::string marks = testing::internal::GetCapturedStderr();
      EXPECT_EQ(std::count(marks.begin(), marks.end(), '#'), kPadCount);
      EXPECT_EQ(Describe(target), before);
    }

    // A path holding a line feed cannot be stored: nothing is written.
    Handle(w, BMessage(PadButtonCommand(2)));
    Handle(w, OpenResult({broken}));
    ASSERT_TRUE(Loaded(w, 2));
    Post(w, SaveResult(dir.Path(), "kept"));
    EXPECT_EQ(AnswerAlert(), SaveAlert(kept));
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    EXPECT_EQ(TempDir::Read(kept), "my old drumset\n");
    it::CancelPanel(B_OPEN_PANEL, kTimeout);
  });
  // No temporary file is left behind.
  for (const std::string& folder : {dir.Path(), dir / "folder"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST_F(DrumsetFileTest, AThousandLoadsGiveBackEveryDescriptor)
{
  const std::vector<std::string> first = WriteSounds();
  std::vector<std::string> second;
  for (int pad = 0; pad < kPadCount; ++pad) {
    second.push_back(dir / ("other" + std::to_string(pad) + ".wav"));
    TestSounds::WriteTone(second.back(), 44100, 1);
  }
  WriteSet(DefaultSetPath(), first);
  WriteSet(dir / "first", first);
  WriteSet(dir / "second", second);

  RunWith([&](PadthumpWindow* w) {
    ASSERT_EQ(PendingPad(w), kDrumsetTarget);
    Handle(w, OpenResult({dir / "second"}));
    Handle(w, OpenResult({dir / "first"}));
    // Each loaded pad holds its sound file open, and nothing else of the
    // test's stays open once the sounds a load replaced have been given back
    // by the reader, which may be a moment after the load.
    int open = 0;
    const auto settled = [&] {
      return PollUntil(std::chrono::seconds(10), [&] {
        open = OpenDescriptorsUnder(dir.Path());
        return open == kPadCount;
      });
    };
    ASSERT_TRUE(settled()) << open << " descriptors on the test's files after two loads";
    for (int load = 0; load < 1000; ++load)
      Handle(w, OpenResult({dir / (load % 2 == 0 ? "second" : "first")}));
    EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, true));
    for (int pad = 0; pad < kPadCount; ++pad)
      EXPECT_EQ(PathOf(w, pad), first[pad]);
    EXPECT_TRUE(settled()) << open << " descriptors on the test's files after a thousand loads";
  });
}
