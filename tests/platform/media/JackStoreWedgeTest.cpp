// libjack's metadata store wedged by a JACK client stopped while it held the
// store's lock: every JACK open hangs, and the output goes on to PulseAudio.
//
// The test runs in a mount namespace of its own with an empty /dev/shm, so
// the store it wedges is its own; its children (the servers, the player)
// share it.

#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>

#include <MediaTesting.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "ChildProcess.h"
#include "JackServer.h"
#include "Poll.h"
#include "PulseRecorder.h"
#include "PulseServer.h"
#include "TempDir.h"
#include "TestSounds.h"

namespace {

using namespace std::chrono_literals;

// Set in the namespace for the player this test starts, which stays in it.
constexpr const char* kInPrivateShm = "PADTHUMP_TEST_PRIVATE_SHM";
constexpr const char* kPlayerTest = "JackStoreWedgedPlayer.DISABLED_Run";
constexpr const char* kQuitting = "player quitting";
// The JACK open's limit is 5 s; the rest is room for a loaded machine.
constexpr auto kPulseDeadline = 20s;
constexpr auto kPlayerDeadline = 90s;
constexpr auto kQuitDeadline = 10s;

std::string gNoPrivateShm;

void EnterPrivateShm()
{
  if (getenv(kInPrivateShm) != nullptr)
    return;
  if (unshare(CLONE_NEWNS) != 0) {
    gNoPrivateShm = std::string("no mount namespace of its own: ") + std::strerror(errno);
    return;
  }
  // Private first: a mount in a namespace whose root is shared would show
  // in everyone's.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    gNoPrivateShm = std::string("cannot mount a /dev/shm of its own: ") + std::strerror(errno);
    return;
  }
  setenv(kInPrivateShm, "1", 1);
}

char ProcessState(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

size_t ThreadCount()
{
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

class JackStoreWedged : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!gNoPrivateShm.empty())
      GTEST_SKIP() << gNoPrivateShm;
    ASSERT_TRUE(fHolder.Start(
        {.argv = {PADTHUMP_JACK_STORE_HOLDER}, .setEnv = {{"JACK_NO_START_SERVER", "1"}}}))
        << fHolder.Error();
    ASSERT_TRUE(PollUntil(30s, [&] { return ProcessState(fHolder.Pid()) == 'T'; }))
        << "the holder did not stop holding the store's lock";
    ASSERT_TRUE(JackServer::StoreWedged()) << "the stopped holder did not wedge the store";
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", "padthump-test-no-such-server", 1);
  }

  void TearDown() override { fHolder.Kill(); }

  ChildProcess fHolder;
};

// Started by the test below as a process of its own, in its namespace with
// the store wedged: it plays through PulseAudio, then quits while the JACK
// open still hangs.
TEST(JackStoreWedgedPlayer, DISABLED_Run)
{
  TempDir dir;
  const std::string path = dir / "tone.wav";
  ASSERT_TRUE(
      TestSounds::Write(path, 48000, 2, TestSounds::SineFrames(48000, 2, 48000, 440, 0.3f)));
  const entry_ref ref(path.c_str());
  BSound* tone = new BSound(&ref);
  ASSERT_EQ(tone->InitCheck(), B_OK);
  ASSERT_EQ(MediaTesting::UseDeviceOutput(), B_OK);
  PulseRecorder recorder;
  ASSERT_TRUE(recorder.Start(getenv("PULSE_SERVER"), 60.0)) << recorder.Error();
  {
    BSoundPlayer player(&tone->Format());
    player.SetVolume(1.0f);
    EXPECT_TRUE(PollUntil(kPulseDeadline,
                          [&] {
                            player.Start();
                            player.Stop(true, true);
                            return MediaTesting::OutputName() == "pulse";
                          }))
        << "output: \"" << MediaTesting::OutputName() << "\"";
    player.StartPlaying(tone, 0);
    player.Start();
    EXPECT_TRUE(PollUntil(10s,
                          [&] {
                            const std::span<const float> heard = recorder.Heard().Recorded();
                            for (const float sample : heard)
                              if (std::abs(sample) > 0.1f)
                                return true;
                            return false;
                          }))
        << "the tone was not heard in " << recorder.Heard().Frames() << " frames";
  }
  tone->ReleaseRef();
  std::fprintf(stderr, "%s\n", kQuitting);
}

TEST_F(JackStoreWedged, PulsePlaysAndTheProcessQuitsPromptly)
{
  PulseServer pulse;
  ASSERT_TRUE(pulse.Start()) << pulse.Error();
  TempDir dir;
  const std::string log = dir / "player.log";
  ChildProcess player;
  ASSERT_TRUE(player.Start({.argv = {"/proc/self/exe", std::string("--gtest_filter=") + kPlayerTest,
                                     "--gtest_also_run_disabled_tests"},
                            .setEnv = pulse.ClientEnvironment(),
                            .outputPath = log}))
      << player.Error();
  EXPECT_TRUE(PollUntil(kPlayerDeadline, [&] {
    return TempDir::Read(log).find(kQuitting) != std::string::npos || !player.Running();
  })) << "the player did not finish";
  const std::optional<int> code = player.WaitForExit(kQuitDeadline);
  ASSERT_TRUE(code.has_value()) << (player.Running() ? "still running after it quit"
                                                     : "ended by a signal")
                                << "\n"
                                << TempDir::Read(log);
  EXPECT_EQ(*code, 0) << TempDir::Read(log);
}

// A search for an output repeated while the JACK open hangs asks JACK no
// more: one thread waits in libjack, not one for each search.
TEST_F(JackStoreWedged, SearchesAgainWithoutPilingUpJackOpens)
{
  TempDir dir;
  setenv("PULSE_SERVER", ("unix:" + (dir / "no-pulse.sock")).c_str(), 1);
  const std::string path = dir / "tone.wav";
  ASSERT_TRUE(TestSounds::Write(path, 48000, 2, TestSounds::SineFrames(4800, 2, 48000, 440, 0.3f)));
  const entry_ref ref(path.c_str());
  BSound* tone = new BSound(&ref);
  ASSERT_EQ(tone->InitCheck(), B_OK);
  ASSERT_EQ(MediaTesting::UseDeviceOutput(), B_OK);
  {
    BSoundPlayer player(&tone->Format());
    ASSERT_TRUE(PollUntil(kPulseDeadline, [] { return !MediaTesting::OutputName().empty(); }))
        << "the search for an output did not end";
    if (MediaTesting::OutputName() == "alsa")
      GTEST_SKIP() << "this machine has an ALSA device";
    ASSERT_EQ(MediaTesting::OutputName(), "none");
    const size_t before = ThreadCount();
    // Each trigger asks for the output; the owner looks twice a second.
    for (int i = 0; i < 80; i++) {
      player.StartPlaying(tone, 0);
      player.Start();
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1s);
    EXPECT_LE(ThreadCount(), before + 1) << "threads left waiting after repeated searches";
    EXPECT_EQ(MediaTesting::OutputName(), "none");
  }
  tone->ReleaseRef();
}

// The tests' own JACK server cannot come up then; its failure says why and
// what mends it.
TEST_F(JackStoreWedged, TheTestsJackServerSaysTheStoreIsWedged)
{
  JackServer jack;
  EXPECT_FALSE(jack.Start(2s));
  EXPECT_NE(jack.Error().find("metadata store /dev/shm/jack_db-"), std::string::npos)
      << jack.Error();
  EXPECT_NE(jack.Error().find("is wedged"), std::string::npos) << jack.Error();
  EXPECT_NE(jack.Error().find("Remove that folder"), std::string::npos) << jack.Error();
}

}  // namespace

int main(int argc, char** argv)
{
  // Before any thread starts: the namespace is the calling thread's.
  EnterPrivateShm();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
