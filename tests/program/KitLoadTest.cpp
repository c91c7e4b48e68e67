/*
 * Loads drum kits through the window's load command, as folders, as their drumkit.xml and as
 * .h2drumkit archives, and checks which sample each pad gets, which alerts appear and what is left
 * on disk. The fixture moves the cache into the test's own directory and writes a default drumset,
 * whose paths must survive a failed load. A test posts the chosen path, then either answers the
 * expected alerts in order or requires that there are none, and waits until the window is idle
 * before it reads the pads.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <SoundPlayer.h>

#include "Drumset.h"
#include "PadthumpWindowTest.h"
#include "TempDir.h"
#include "TestKits.h"
#include "TestSounds.h"

namespace {

using TestKits::File;
using TestKits::Folder;
using TestKits::HardLink;
using TestKits::Member;
using TestKits::Symlink;

std::string LoadAlert(const std::string& path) { return "Could not load drumset file:\n" + path; }
std::string SoundAlert(const std::string& path) { return "Could not load soundfile:\n" + path; }

// Every kit of Debian's package, and the samples its kick and snare pads
// must get, where the kit names a kick and a snare.
struct DebianKit {
  const char* folder;
  // Null together with the snare where the kit names neither; the test looks only at kick before
  // it builds both paths.
  const char* kick;
  const char* snare;
};

const DebianKit kDebianKits[] = {
    {"Audiophob", "86335__zgump__tom-0105.wav", "124382__cubix__8bit-snare.wav"},
    {"BJA_Pacific", "BD_08.aiff", "SN_08.aiff"},
    {"ColomboAcousticDrumkit", "bassdrum-4mics-br-stereo-normal3.flac",
     "snare-opaque-normal-mic-rimshot6.flac"},
    {"ElectricEmpireKit", "EE_Kick_Lite_1.flac", "EE_Snare_1.flac"},
    {"ForzeeStereo", "Kick-4.wav", "Snare-4.wav"},
    {"Gimme A Hand 1.0", nullptr, nullptr},
    {"HardElectro1", "HardHse_K_02.flac", "PowR_SN_1.flac"},
    {"Millo-Drums_v.1", "bd1.flac", "snare1.flac"},
    {"Millo_MultiLayered2", "bd_05.flac", "jsnare_05.flac"},
    {"Millo_MultiLayered3", "bd_04.flac", "sr_02.flac"},
    {"The Black Pearl 1.0", "PearlKick-Hardest.wav", "PearlSnare-Hardest.wav"},
    {"VariBreaks", "VP Kick 1.flac", "VP Snare 1.flac"},
    {"circAfrique v4", nullptr, nullptr},
    {"rumpf_kit_z01_h2", "beats_06-38.flac", "beats_01-21.flac"},
};

}  // namespace

class KitLoadTest : public PadthumpWindowTest {
protected:
  void SetUp() override
  {
    PadthumpWindowTest::SetUp();
    // With the cache below dir, a test can list what unpacking left there, and the user's own
    // cache stays out of it.
    ASSERT_EQ(setenv("XDG_CACHE_HOME", cache.c_str(), 1), 0);
    defaultSounds = WriteSounds();
    WriteSet(DefaultSetPath(), defaultSounds);
  }

  void TearDown() override
  {
    // The environment belongs to the whole process, so the variable must not reach the tests that
    // run later.
    unsetenv("XDG_CACHE_HOME");
    PadthumpWindowTest::TearDown();
  }

  // Chooses "Load" and the file in the open panel, as the user would.
  static void Load(PadthumpWindow* w, const std::string& path)
  {
    Handle(w, BMessage(MENU_LOAD_SET));
    // Returns without waiting for the result, so the caller can go on to answer alerts or wait
    // until the window is idle.
    Post(w, OpenResult({path}));
  }

  // Loads and expects no alert at all.
  static void LoadQuietly(PadthumpWindow* w, const std::string& path)
  {
    // Alerts from earlier loads may already be in the list, so only a rise during this load counts
    // as a failure.
    const size_t before = ErrorTexts().size();
    Load(w, path);
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    // The streamed text is evaluated only when the check fails, so back() is not called on an
    // empty list after a quiet load.
    EXPECT_EQ(ErrorTexts().size(), before) << ErrorTexts().back();
  }

  // Takes all pads' paths as one value, so that different ways of loading a kit can be compared
  // and the result handed to FormatSet.
  static DrumsetPaths PathsOf(PadthumpWindow* w)
  {
    DrumsetPaths paths;
    for (int pad = 0; pad < kPadCount; ++pad)
      paths[pad] = PathOf(w, pad);
    return paths;
  }

  std::string DebianKit(const char* folder) const
  {
    return std::string(TestKits::kDebianKitsFolder) + "/" + folder;
  }

  // Initialised from dir, which belongs to the base class and so exists before this member.
  // Nothing in the fixture creates the folder.
  const std::string cache = dir / "cache";
  // Indexed by pad: entry i is the path that pad i must still show after a failed load.
  std::vector<std::string> defaultSounds;
};

TEST_F(KitLoadTest, EveryDebianKitOpensAsADrumsetThatPlaysAndSavesAsOne)
{
  // This has to be fatal, because the directory iterator below would throw on a missing folder.
  ASSERT_TRUE(std::filesystem::is_directory(TestKits::kDebianKitsFolder))
      << "Debian's hydrogen-drumkits is not installed: scripts/install-deps test";
  // Every kit the package has is in the table.
  std::set<std::string> installed;
  for (const auto& entry : std::filesystem::directory_iterator(TestKits::kDebianKitsFolder))
    installed.insert(entry.path().filename().string());
  // Sets make the comparison independent of directory order, and a kit that is only in the package
  // or only in the table fails it.
  std::set<std::string> listed;
  for (const auto& kit : kDebianKits)
    listed.insert(kit.folder);
  EXPECT_EQ(installed, listed);

  RunWith([&](PadthumpWindow* w) {
    for (const auto& kit : kDebianKits) {
      SCOPED_TRACE(kit.folder);
      const std::string folder = DebianKit(kit.folder);
      LoadQuietly(w, folder + "/drumkit.xml");
      // Kept as the reference for the three later loads of the same kit in this round.
      const DrumsetPaths paths = PathsOf(w);
      for (int pad = 0; pad < kPadCount; ++pad) {
        SCOPED_TRACE(pad);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: 0 when the path lies in the kit's folder, npos otherwise.
        EXPECT_EQ(paths[pad].rfind(folder + "/", 0), 0u) << paths[pad];
        EXPECT_TRUE(Loaded(w, pad));
        Handle(w, KeyDown(KeyForPad(pad)));
        EXPECT_TRUE(PlayerOf(w, pad)->IsPlaying());
      }
      // The pads were struck one after another with no RenderPeak call between them, so this peak
      // belongs to the kit as a whole.
      EXPECT_GT(RenderPeak(4800), 0.0f);
      // The peak is dropped on purpose: these 240,000 frames only let the kit's sounds run on
      // before the next load.
      RenderPeak(48000 * 5);
      if (kit.kick != nullptr) {
        // The kick belongs on pad 0 and the snare on pad 1, wherever the kit lists them.
        EXPECT_EQ(paths[0], folder + "/" + kit.kick);
        EXPECT_EQ(paths[1], folder + "/" + kit.snare);
      }

      // The folder itself, as the command line or a drop names it.
      LoadQuietly(w, folder);
      EXPECT_EQ(PathsOf(w), paths);
      // A trailing slash must not show in the result: the expected paths have a single slash
      // between folder and sample.
      LoadQuietly(w, folder + "/");
      EXPECT_EQ(PathsOf(w), paths);

      // Saved, it is an ordinary drumset of the same sounds.
      Handle(w, SaveResult(dir.Path(), "saved"));
      EXPECT_EQ(TempDir::Read(dir / "saved"), FormatSet(paths));
      // Closes the round trip: the plain drumset must give the same paths and loaded sounds as the
      // kit did.
      LoadQuietly(w, dir / "saved");
      EXPECT_EQ(PathsOf(w), paths);
      EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, true));
    }
  });
}

TEST_F(KitLoadTest, ArchivesOpenFromTheCacheOnceUnpacked)
{
  const std::string archive = dir / "Black Pearl.h2drumkit";
  ASSERT_TRUE(TestKits::ArchiveFolder(archive, DebianKit("The Black Pearl 1.0")));
  // The cache folder is named after the archive without its extension, and the archive's own top
  // folder lies below it: Black Pearl.h2drumkit gives Black Pearl, then The Black Pearl 1.0.
  const std::string unpacked = cache + "/padthump/kits/Black Pearl/The Black Pearl 1.0";
  RunWith([&](PadthumpWindow* w) {
    LoadQuietly(w, DebianKit("The Black Pearl 1.0"));
    // The installed folder's result is the model for the archive's. Only the leading folder is
    // exchanged, so each pad must get the same sample file from the cache.
    DrumsetPaths expected = PathsOf(w);
    for (std::string& path : expected)
      path.replace(0, DebianKit("The Black Pearl 1.0").size(), unpacked);

    LoadQuietly(w, archive);
    EXPECT_EQ(PathsOf(w), expected);
    EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, true));
    // Taken after the first load and compared after the second, which has to use the folder
    // already in the cache.
    const auto unpackedAt = std::filesystem::last_write_time(unpacked + "/drumkit.xml");
    LoadQuietly(w, archive);
    EXPECT_EQ(PathsOf(w), expected);
    EXPECT_EQ(std::filesystem::last_write_time(unpacked + "/drumkit.xml"), unpackedAt);
  });
}

TEST_F(KitLoadTest, BrokenAndHostileKitsGiveTheDrumsetFilesAlerts)
{
  const std::string tone = dir / "tone.wav";
  TestSounds::WriteTone(tone, 48000, 2);
  // From an archive's folder in cache/padthump/kits, four steps up lead to dir, so the dot-dot
  // member aims here. The symlink lies one folder deeper, in Kit, and climbs five.
  const std::string outside = dir / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  dir.Write("outside/file", "precious");
  // Valid by itself, so a case built on it can fail only for the one thing that the case adds or
  // cuts off.
  const std::string good = TestKits::KitXml({{"Kick", tone}});
  const struct {
    // Also names the folder or the archive on disk, so it must be unique among the cases.
    const char* name;
    std::string xml;              // a kit's folder holding this description, when given
    std::vector<Member> archive;  // else an archive of these members
  } cases[] = {
      {"not xml", "Padthump 2.0 drumset file?\n", {}},
      {"truncated", good.substr(0, good.size() - 20), {}},
      {"two roots", good + good, {}},
      {"another root", "<song><instrumentList/></song>", {}},
      {"empty", "", {}},
      {"no instrument", TestKits::KitXml({}), {}},
      {"no sample", TestKits::KitXml({{"Kick", ""}, {"Snare", ""}}), {}},
      {"dot-dot member",
       "",
       {File("Kit/drumkit.xml", good), File("../../../../outside/evil", "x")}},
      {"absolute member", "", {File("Kit/drumkit.xml", good), File(outside + "/evil", "x")}},
      {"link out",
       "",
       {File("Kit/drumkit.xml", good), Symlink("Kit/out", "../../../../../outside"),
        File("Kit/out/evil", "x")}},
      {"hard link out",
       "",
       {File("Kit/drumkit.xml", good), HardLink("Kit/h", "../../../../../outside/file")}},
      {"no kit in the archive", "", {File("Kit/kick.wav", "RIFF")}},
  };
  for (const auto& c : cases) {
    // The case "empty" has neither text nor members; the second condition makes it a folder with
    // an empty drumkit.xml.
    if (!c.xml.empty() || c.archive.empty()) {
      ASSERT_EQ(mkdir((dir / c.name).c_str(), 0755), 0);
      dir.Write(std::string(c.name) + "/drumkit.xml", c.xml);
    } else {
      ASSERT_TRUE(TestKits::WriteArchive(dir / (std::string(c.name) + ".h2drumkit"), c.archive));
    }
  }
  dir.Write("garbage.h2drumkit", "not an archive");
  // Taken once all inputs are written, so whatever is added later comes from the loads.
  const std::set<std::string> before = TestKits::Tree(dir.Path());

  RunWith([&](PadthumpWindow* w) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Must be the same choice as in the loop that wrote the cases, or the path would name
      // nothing.
      const bool folder = !c.xml.empty() || c.archive.empty();
      const std::string path = folder ? dir / c.name : dir / (std::string(c.name) + ".h2drumkit");
      // A folder kit is tried twice, here by its description and below by the folder; the alert
      // names whichever path was chosen.
      Load(w, folder ? path + "/drumkit.xml" : path);
      EXPECT_EQ(AnswerAlert(), LoadAlert(folder ? path + "/drumkit.xml" : path));
      ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
      EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, false));
      // The sounds are gone but the paths stay, and since no case succeeds they are still the
      // default ones.
      for (int pad = 0; pad < kPadCount; ++pad)
        EXPECT_EQ(PathOf(w, pad), defaultSounds[pad]);
      if (folder) {
        Load(w, path);
        EXPECT_EQ(AnswerAlert(), LoadAlert(path));
      }
    }
    Load(w, dir / "garbage.h2drumkit");
    EXPECT_EQ(AnswerAlert(), LoadAlert(dir / "garbage.h2drumkit"));
    // Other files are no kits, whatever they hold: as before.
    dir.Write("kit.xml", good);
    // Comes after the loop because an invalid header, unlike an unreadable kit, empties the paths
    // that the loop compares.
    Load(w, dir / "kit.xml");
    EXPECT_EQ(AnswerAlert(), dir / "kit.xml" + "\nis not a valid Padthump drumset file!");
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
  });
  // The cache holds its folders and nothing else: no kit, no unpack left.
  EXPECT_EQ(TestKits::Tree(cache), (std::set<std::string>{"padthump", "padthump/kits"}));
  // Once the entries known to be new are taken out, a file unpacked outside the cache would remain
  // as a difference.
  std::set<std::string> after = TestKits::Tree(dir.Path());
  for (const char* made : {"kit.xml", "cache", "cache/padthump", "cache/padthump/kits"})
    after.erase(made);
  EXPECT_EQ(after, before);
  // The tree tells only which entries exist, so the content is checked separately.
  EXPECT_EQ(TempDir::Read(outside + "/file"), "precious");
}

TEST_F(KitLoadTest, LargeSmallAndIncompleteKitsFillWhatTheyCan)
{
  const std::string tone = dir / "tone.wav";
  TestSounds::WriteTone(tone, 48000, 2);
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 200; ++i)
    many.push_back({"Shaker " + std::to_string(i), "s" + std::to_string(i) + ".wav"});
  // Both stand far behind the first pads' worth of instruments, so they can reach pads 0 and 1
  // only by their names.
  many[150].first = "Kick";
  many[199].first = "Snare";
  ASSERT_EQ(mkdir((dir / "many").c_str(), 0755), 0);
  // Separate copies give each instrument its own path, which shows the one chosen although all
  // sound alike.
  for (int i = 0; i < 200; ++i)
    std::filesystem::copy_file(tone, dir / ("many/s" + std::to_string(i) + ".wav"));
  dir.Write("many/drumkit.xml", TestKits::KitXml(many));

  ASSERT_EQ(mkdir((dir / "holes").c_str(), 0755), 0);
  std::vector<std::pair<std::string, std::string>> holes;
  for (int i = 0; i < kPadCount; ++i)
    holes.push_back({"Shaker " + std::to_string(i), tone});
  // No instrument here is named as a kick or snare, so they fill the pads in order and these two
  // gaps fall on pads 3 and 6.
  holes[3].second = "missing.wav";
  holes[6].second = dir / "holes";  // a folder is no sound
  dir.Write("holes/drumkit.xml", TestKits::KitXml(holes));

  ASSERT_EQ(mkdir((dir / "three").c_str(), 0755), 0);
  dir.Write("three/drumkit.xml",
            TestKits::KitXml({{"Snare", tone}, {"Kick", tone}, {"Cowbell", tone}}));

  RunWith([&](PadthumpWindow* w) {
    LoadQuietly(w, dir / "many");
    EXPECT_EQ(PathOf(w, 0), dir / "many/s150.wav");
    EXPECT_EQ(PathOf(w, 1), dir / "many/s199.wav");
    // The other pads take the remaining instruments in the kit's order: pad 2 gets s0.wav, pad 3
    // gets s1.wav.
    for (int pad = 2; pad < kPadCount; ++pad)
      EXPECT_EQ(PathOf(w, pad), dir / ("many/s" + std::to_string(pad - 2) + ".wav"));
    EXPECT_EQ(LoadedFlags(w), std::vector<bool>(kPadCount, true));

    // A sample that does not load: its pad's alert, in pad order, as for a
    // drumset file's line.
    Load(w, dir / "holes");
    EXPECT_EQ(AnswerAlert(), SoundAlert(dir / "holes/missing.wav"));
    EXPECT_EQ(AnswerAlert(), SoundAlert(dir / "holes"));
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    std::vector<bool> loaded(kPadCount, true);
    loaded[3] = loaded[6] = false;
    EXPECT_EQ(LoadedFlags(w), loaded);

    // Pads beyond the kit's instruments have no sound, as pads beyond a
    // drumset file's lines.
    Load(w, dir / "three");
    // One alert comes for each pad without an instrument, and each has to be answered before the
    // window can become idle.
    for (int pad = 3; pad < kPadCount; ++pad)
      EXPECT_EQ(AnswerAlert(), SoundAlert(""));
    ASSERT_EQ(it::WaitUntilIdle(w, kTimeout), B_OK) << "the window did not settle in time";
    // The three instruments share one sample, so this shows that the pads are filled, not which
    // instrument went where. An absolute sample path is kept as it stands.
    EXPECT_EQ(PathOf(w, 0), tone);
    EXPECT_EQ(PathOf(w, 1), tone);
    EXPECT_EQ(PathOf(w, 2), tone);
    EXPECT_EQ(PathOf(w, 3), "");
  });
}
