// Playing through real sound servers that the tests start themselves: JACK's
// dummy driver and PulseAudio's null sink. Each test finds a known sound in a
// recording of the server's mix.

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <thread>

#include <MediaTesting.h>
#include <MidiInputHook.h>
#include <Sound.h>
#include <SoundPlayer.h>

#include "JackRecorder.h"
#include "JackServer.h"
#include "Poll.h"
#include "PulseRecorder.h"
#include "PulseServer.h"
#include "TestSounds.h"

namespace {

constexpr int64 kSignalFrames = 4800;
constexpr auto kHearTimeout = std::chrono::seconds(10);
// Room for both waits of a hearing at their deadlines, so that a recording
// never fills up before the ramp is heard.
constexpr double kRecordSeconds = 25.0;
// A trigger or a new player that waited on a hung server would wait out the
// output's open limit of seconds; a loaded machine holds one up for far
// less than this.
constexpr auto kTriggerDeadline = std::chrono::seconds(2);
// A JACK server that starts is taken back within 2 s of accepting clients;
// a loaded machine may take longer to let the output's thread see it.
constexpr auto kTakeBackDeadline = std::chrono::seconds(10);
// The output gives up on a JACK open after 5 s.
constexpr auto kPastJackOpenLimit = std::chrono::seconds(6);

double ProcessCpuSeconds()
{
  timespec now = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void Trigger(BSoundPlayer& player, BSound* sound)
{
  player.Stop(true, true);
  player.StartPlaying(sound, 0);
  player.Start();
}

// The frame at which the ramp starts in a stereo recording, or -1 when it is
// not there sample for sample. The recording may begin with the tail of an
// earlier sound, and a server that ran short inserts silence, so the search
// starts at the ramp's first value and passes over silent frames; every ramp
// frame must still come, in order and exact.
void IgnoreMidi(void*, int64, int64, const MidiEvents*) {}

bool RampFollows(std::span<const float> recording, int64 start)
{
  const int64 frames = static_cast<int64>(recording.size() / 2);
  int64 matched = 0;
  for (int64 f = start; f < frames && matched < kSignalFrames; f++) {
    const float* frame = &recording[f * 2];
    if (frame[0] == 0.0f && frame[1] == 0.0f)
      continue;
    for (uint32 c = 0; c < 2; c++)
      if (std::abs(frame[c] - TestSounds::Ramp(matched, c)) > 1e-5f)
        return false;
    matched++;
  }
  return matched == kSignalFrames;
}

int64 FindRamp(std::span<const float> recording)
{
  const int64 frames = static_cast<int64>(recording.size() / 2);
  for (int64 f = 0; f < frames; f++) {
    if (std::abs(recording[f * 2] - TestSounds::Ramp(0, 0)) < 1e-6f &&
        std::abs(recording[f * 2 + 1] - TestSounds::Ramp(0, 1)) < 1e-6f &&
        RampFollows(recording, f))
      return f;
  }
  return -1;
}

// The last 100 ms of a stereo recording are exact zeros.
bool EndsInSilence(std::span<const float> recording)
{
  constexpr size_t kSamples = 4800 * 2;
  if (recording.size() < kSamples)
    return false;
  for (size_t i = recording.size() - kSamples; i < recording.size(); i++)
    if (recording[i] != 0.0f)
      return false;
  return true;
}

class ServerOutput : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(MediaTesting::UseDeviceOutput(), B_OK);
    // Other processes may open our client under its fixed name at the same time.
    MediaTesting::UseJackClientName(fClientName);
    const std::string rampPath = fSounds / "ramp.wav";
    const std::string tonePath = fSounds / "tone.wav";
    ASSERT_TRUE(TestSounds::Write(rampPath, 48000, 2, TestSounds::RampFrames(kSignalFrames, 2)));
    ASSERT_TRUE(TestSounds::Write(tonePath, 48000, 2,
                                  TestSounds::SineFrames(48000 * 5, 2, 48000, 220, 0.3f)));
    const entry_ref rampRef(rampPath.c_str());
    const entry_ref toneRef(tonePath.c_str());
    fRamp = new BSound(&rampRef);
    fTone = new BSound(&toneRef);
    ASSERT_EQ(fRamp->InitCheck(), B_OK);
    ASSERT_EQ(fTone->InitCheck(), B_OK);
  }

  void TearDown() override
  {
    fPlayer.reset();
    if (fRamp != nullptr)
      fRamp->ReleaseRef();
    if (fTone != nullptr)
      fTone->ReleaseRef();
  }

  void MakePlayer()
  {
    fPlayer = std::make_unique<BSoundPlayer>(&fRamp->Format());
    fPlayer->SetVolume(1.0f);
  }

  // On a busy machine a server may turn the first client away; a trigger
  // looks for it again.
  bool OutputBecomes(const std::string& name)
  {
    return PollUntil(std::chrono::seconds(10), [&] {
      if (MediaTesting::OutputName() == name)
        return true;
      fPlayer->Start();
      fPlayer->Stop(true, true);
      return false;
    });
  }

  bool Rendering()
  {
    const uint64 before = MediaTesting::GetCounters().renderedFrames;
    return PollUntil(std::chrono::seconds(2), [before] {
      return MediaTesting::GetCounters().renderedFrames > before + 2048;
    });
  }

  // A lost server must neither crash nor spin: the process stays nearly
  // idle and triggers return at once.
  void ExpectCalmWithoutServer()
  {
    for (int i = 0; i < 10; i++) {
      const auto started = std::chrono::steady_clock::now();
      Trigger(*fPlayer, fTone);
      EXPECT_LT(std::chrono::steady_clock::now() - started, kTriggerDeadline)
          << "a trigger waited on the lost server";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(ProcessCpuSeconds() - before, 0.3) << "seconds of CPU in one second";
  }

  // The ramp, triggered once the server plays nothing, is in what it mixes.
  // Whatever sounded before must have ended (the stream's latency may still
  // hold some of it), or the ramp would be heard mixed with it. Both
  // recorders keep every frame they are given, but a server that misses a
  // cycle (an xrun, on a loaded machine) drops what a late client made for
  // it: a hearing with xruns in it that missed the ramp says so and is made
  // again; one without must find it.
  template <typename Recorder>
  void ExpectRampHeard(const std::string& server, BSound* ramp)
  {
    constexpr int kHearings = 3;
    for (int hearing = 1;; hearing++) {
      const uint64 xruns = MediaTesting::GetCounters().deviceUnderflows;
      Recorder recorder;
      bool heard = false;
      ASSERT_NO_FATAL_FAILURE(HearRamp(recorder, server, ramp, xruns, &heard));
      if (heard)
        return;
      const uint64 missed = MediaTesting::GetCounters().deviceUnderflows - xruns;
      if (missed == 0 || hearing == kHearings) {
        ADD_FAILURE() << "the ramp was not heard in " << recorder.Heard().Frames()
                      << " frames recorded, with " << missed << " xruns, hearing " << hearing;
        return;
      }
      std::fprintf(stderr, "the server missed %llu cycles while the ramp played; heard again\n",
                   static_cast<unsigned long long>(missed));
    }
  }

  // Waits for the ramp; gives up early once xruns came, the ramp has played
  // and the server is silent again, since no frame of it is still to come.
  template <typename Recorder>
  void HearRamp(Recorder& recorder, const std::string& server, BSound* ramp, uint64 xruns,
                bool* heard)
  {
    ASSERT_TRUE(recorder.Start(server, kRecordSeconds, ChannelLayout::kStereo)) << recorder.Error();
    ASSERT_TRUE(PollUntil(kHearTimeout, [&] { return EndsInSilence(recorder.Heard().Recorded()); }))
        << "the server did not fall silent before the ramp";
    Trigger(*fPlayer, ramp != nullptr ? ramp : fRamp);
    const uint64 rendered = MediaTesting::GetCounters().renderedFrames;
    PollUntil(kHearTimeout, [&] {
      if (FindRamp(recorder.Heard().Recorded()) >= 0)
        return true;
      const MediaTesting::Counters counters = MediaTesting::GetCounters();
      return counters.deviceUnderflows > xruns && counters.activePlaybacks == 0 &&
             counters.renderedFrames > rendered + kSignalFrames &&
             EndsInSilence(recorder.Heard().Recorded());
    });
    *heard = FindRamp(recorder.Heard().Recorded()) >= 0;
  }

  void ExpectRampHeard(JackServer& jack, BSound* ramp = nullptr)
  {
    ExpectRampHeard<JackRecorder>(jack.Name(), ramp);
  }

  void ExpectRampHeard(PulseServer& pulse, BSound* ramp = nullptr)
  {
    ExpectRampHeard<PulseRecorder>(pulse.Address(), ramp);
  }

  // The server killed while the tone sounds: nothing spins while it is gone,
  // and once it is started again, playing resumes.
  template <typename Server>
  void ExpectLossSurvived(Server& server)
  {
    server.Kill();
    ExpectCalmWithoutServer();

    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_TRUE(PollUntil(std::chrono::seconds(10), [&] {
      Trigger(*fPlayer, fTone);
      return Rendering();
    })) << "nothing rendered after the server came back";
    fPlayer->Stop(true, true);
    ExpectRampHeard(server);
  }

  // A server that hangs holds up nothing but the output's own thread.
  void ExpectTriggersAnswerWhileHung()
  {
    for (int i = 0; i < 10; i++) {
      const auto started = std::chrono::steady_clock::now();
      Trigger(*fPlayer, fTone);
      EXPECT_LT(std::chrono::steady_clock::now() - started, kTriggerDeadline)
          << "a trigger waited on the hung server";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Triggers until the output runs on the server again.
  void ExpectPlayingResumes(const std::string& name)
  {
    EXPECT_TRUE(PollUntil(std::chrono::seconds(20), [&] {
      Trigger(*fPlayer, fTone);
      return MediaTesting::OutputName() == name && Rendering();
    })) << MediaTesting::OutputName();
    fPlayer->Stop(true, true);
  }

  // A player sounding the long tone through a JACK server of its own.
  void ToneOnJack(JackServer& jack)
  {
    ASSERT_TRUE(jack.Start()) << jack.Error();
    jack.UseInThisProcess();
    MakePlayer();
    ASSERT_TRUE(OutputBecomes("jack")) << MediaTesting::OutputName();
    Trigger(*fPlayer, fTone);
    ASSERT_TRUE(Rendering()) << "the tone was not rendered";
  }

  // The same through a PulseAudio server of its own, with no JACK to find.
  void ToneOnPulse(PulseServer& pulse)
  {
    ASSERT_TRUE(pulse.Start()) << pulse.Error();
    pulse.UseInThisProcess();
    setenv("JACK_DEFAULT_SERVER", "padthump-test-no-such-server", 1);
    MakePlayer();
    ASSERT_TRUE(OutputBecomes("pulse")) << MediaTesting::OutputName();
    Trigger(*fPlayer, fTone);
    ASSERT_TRUE(Rendering()) << "the tone was not rendered";
  }

  // Takes the output back from whatever it is on, without a trigger asking
  // for an output.
  void ExpectJackTakenBack(JackServer& jack)
  {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(PollUntil(kTakeBackDeadline, [] { return MediaTesting::OutputName() == "jack"; }))
        << "the output stayed on " << MediaTesting::OutputName() << " with JACK running";
    std::fprintf(stderr, "JACK taken back %.2f s after it accepted clients\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    EXPECT_EQ(MediaTesting::OutputFormat().frame_rate, static_cast<float>(jack.Rate()));
  }

  const std::string fClientName = JackServer::UniqueClientName("padthump");
  TempDir fSounds;
  BSound* fRamp = nullptr;
  BSound* fTone = nullptr;
  std::unique_ptr<BSoundPlayer> fPlayer;
};

TEST_F(ServerOutput, PlayersMadeBeforeAnyServerPlayOnceOneIsThere)
{
  PulseServer pulse;
  setenv("JACK_DEFAULT_SERVER", "padthump-test-no-such-server", 1);
  setenv("PULSE_SERVER", ("unix:" + (pulse.Dir() / "no-server-yet.sock")).c_str(), 1);
  MakePlayer();
  ASSERT_TRUE(PollUntil(std::chrono::seconds(10), [] {
    return !MediaTesting::OutputName().empty();
  })) << "the search for an output ends";
  if (MediaTesting::OutputName() == "alsa")
    GTEST_SKIP() << "this machine has an ALSA device";
  ASSERT_EQ(MediaTesting::OutputName(), "none");
  EXPECT_EQ(fPlayer->InitCheck(), B_OK);
  ExpectCalmWithoutServer();

  ASSERT_TRUE(pulse.Start()) << pulse.Error();
  pulse.UseInThisProcess();
  ASSERT_TRUE(OutputBecomes("pulse")) << MediaTesting::OutputName();
  ExpectRampHeard(pulse);
}

// Closing waits for nothing the dead server would have to send: each round
// hung for good when the stream was stopped rather than aborted.
TEST_F(ServerOutput, OutputClosedJustAfterItsJackServerWentAwayClosesAtOnce)
{
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    JackServer jack;
    ASSERT_NO_FATAL_FAILURE(ToneOnJack(jack));
    jack.Kill();
    fPlayer.reset();
    ASSERT_EQ(MediaTesting::UseDeviceOutput(), B_OK);
    EXPECT_EQ(MediaTesting::OutputName(), "") << "the output is still open";
  }
}


// Sick servers: in each case a trigger never waits on the server, and once
// the server is healthy a trigger is heard.
TEST_F(ServerOutput, JackStoppedBeforeStartUpHoldsNothingUp)
{
  JackServer jack;
  ASSERT_TRUE(jack.Start()) << jack.Error();
  jack.UseInThisProcess();
  setenv("PULSE_SERVER", ("unix:" + (jack.Dir() / "no-pulse.sock")).c_str(), 1);
  jack.Suspend();
  const auto started = std::chrono::steady_clock::now();
  MakePlayer();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kTriggerDeadline)
      << "making a player waited on the hung server";
  ExpectTriggersAnswerWhileHung();

  jack.Resume();
  ExpectPlayingResumes("jack");
  ExpectRampHeard(jack);
}

// What every server must do alike, once on JACK and once on PulseAudio.
class OnEachServer : public ServerOutput, public ::testing::WithParamInterface<std::string> {
protected:
  // Starts the server, has the tone render on it, and runs body on it.
  template <typename Body>
  void WithToneOnServer(const Body& body)
  {
    if (GetParam() == "jack") {
      JackServer jack;
      ASSERT_NO_FATAL_FAILURE(ToneOnJack(jack));
      body(jack);
    } else {
      PulseServer pulse;
      ASSERT_NO_FATAL_FAILURE(ToneOnPulse(pulse));
      body(pulse);
    }
  }
};

TEST_P(OnEachServer, PlaysTheSoundIntoTheServersMix)
{
  WithToneOnServer([&](auto& server) {
    EXPECT_EQ(MediaTesting::OutputFormat().frame_rate, 48000.0f);
    ExpectRampHeard(server);
  });
}

TEST_P(OnEachServer, GoingAwayIsSurvivedAndPlayingResumesWhenItIsBack)
{
  WithToneOnServer([&](auto& server) { ExpectLossSurvived(server); });
}

// A server stopped with SIGSTOP: a trigger never waits on it, and once it
// runs again a trigger is heard.
TEST_P(OnEachServer, StoppedWhilePlayingHoldsNothingUp)
{
  WithToneOnServer([&](auto& server) {
    server.Suspend();
    ExpectTriggersAnswerWhileHung();
    server.Resume();
    ExpectPlayingResumes(GetParam());
    ExpectRampHeard(server);
  });
}

INSTANTIATE_TEST_SUITE_P(Servers, OnEachServer, ::testing::Values("jack", "pulse"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "jack" ? "Jack" : "Pulse";
                         });

TEST_F(ServerOutput, JackBackAtAnotherRatePlaysAtThatRate)
{
  const std::string rampPath = fSounds / "ramp44.wav";
  ASSERT_TRUE(TestSounds::Write(rampPath, 44100, 2, TestSounds::RampFrames(kSignalFrames, 2)));
  const entry_ref rampRef(rampPath.c_str());
  BSound* ramp44 = new BSound(&rampRef);
  ASSERT_EQ(ramp44->InitCheck(), B_OK);
  {
    JackServer jack;
    ASSERT_NO_FATAL_FAILURE(ToneOnJack(jack));
    jack.Kill();
    jack.SetRate(44100);
    ASSERT_TRUE(jack.Start()) << jack.Error();
    ExpectPlayingResumes("jack");
    EXPECT_EQ(MediaTesting::OutputFormat().frame_rate, 44100.0f);
    // Played at the output's own rate, the file comes out sample for sample.
    ExpectRampHeard(jack, ramp44);
    fPlayer.reset();
  }
  ramp44->ReleaseRef();
}

TEST_F(ServerOutput, NoServerThenJackAppearsPlaysOnJack)
{
  JackServer jack;
  jack.UseInThisProcess();
  setenv("JACK_DEFAULT_SERVER", "padthump-test-no-server-yet", 1);
  setenv("PULSE_SERVER", ("unix:" + (jack.Dir() / "no-pulse.sock")).c_str(), 1);
  MakePlayer();
  ASSERT_TRUE(PollUntil(std::chrono::seconds(10), [] {
    return !MediaTesting::OutputName().empty();
  })) << "the output did not settle on none";
  if (MediaTesting::OutputName() == "alsa")
    GTEST_SKIP() << "this machine has an ALSA device";
  ExpectTriggersAnswerWhileHung();

  ASSERT_TRUE(jack.Start()) << jack.Error();
  jack.UseInThisProcess();
  ExpectPlayingResumes("jack");
  ExpectRampHeard(jack);
}

// JACK is the output of choice: a server that starts while the output is on
// PulseAudio takes it back, with the MIDI port, at whatever rate it comes
// back at, and sounds there.
class JackTakenBack : public ServerOutput, public ::testing::WithParamInterface<unsigned> {};

TEST_P(JackTakenBack, WhenItStartsAgainWhileOnPulse)
{
  const unsigned rate = GetParam();
  const std::string rampPath = fSounds / "ramp-at-rate.wav";
  ASSERT_TRUE(TestSounds::Write(rampPath, rate, 2, TestSounds::RampFrames(kSignalFrames, 2)));
  const entry_ref rampRef(rampPath.c_str());
  BSound* ramp = new BSound(&rampRef);
  ASSERT_EQ(ramp->InitCheck(), B_OK);
  {
    PulseServer pulse;
    ASSERT_TRUE(pulse.Start()) << pulse.Error();
    pulse.UseInThisProcess();
    JackServer jack;
    ASSERT_NO_FATAL_FAILURE(ToneOnJack(jack));
    MediaMidi::SetPeriodHook(&IgnoreMidi, nullptr);
    ASSERT_TRUE(PollUntil(std::chrono::seconds(10), [] { return MediaMidi::PortOpen(); }))
        << "the MIDI port on the first JACK server";

    jack.Kill();
    ASSERT_TRUE(OutputBecomes("pulse")) << MediaTesting::OutputName();
    EXPECT_FALSE(MediaMidi::PortOpen());
    ExpectRampHeard(pulse);

    jack.SetRate(rate);
    ASSERT_TRUE(jack.Start()) << jack.Error();
    ASSERT_NO_FATAL_FAILURE(ExpectJackTakenBack(jack));
    EXPECT_TRUE(PollUntil(std::chrono::seconds(5), [] { return MediaMidi::PortOpen(); }))
        << "the MIDI port did not come back";
    JackRecorder ports;
    ASSERT_TRUE(ports.Start(jack.Name(), 1.0)) << ports.Error();
    EXPECT_TRUE(ports.HasPort(fClientName + ":midi_in"));
    // Played at the output's own rate, the file comes out sample for sample.
    ExpectRampHeard(jack, ramp);
    MediaMidi::SetPeriodHook(nullptr, nullptr);
    fPlayer.reset();
  }
  ramp->ReleaseRef();
}

INSTANTIATE_TEST_SUITE_P(Rates, JackTakenBack, ::testing::Values(48000u, 44100u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "At" + std::to_string(info.param);
                         });

// Where libjack finds a server's socket. A client cannot find a server whose
// socket is moved away, nor miss it once it is back: it is the same socket.
std::string JackSocketPath(const JackServer& jack)
{
  return "/dev/shm/jack_" + jack.Name() + "_" + std::to_string(geteuid()) + "_0";
}

// A JACK server that appears stopped is tried, and its open hangs: the
// program keeps sounding on PulseAudio while it does, after the open is
// given up on, and moves to JACK once the server answers.
TEST_F(ServerOutput, JackStoppedWhileOnPulseHoldsNothingUp)
{
  PulseServer pulse;
  ASSERT_TRUE(pulse.Start()) << pulse.Error();
  pulse.UseInThisProcess();
  JackServer jack;
  ASSERT_TRUE(jack.Start()) << jack.Error();
  jack.UseInThisProcess();
  const std::string socket = JackSocketPath(jack);
  const std::string hidden = socket + ".hidden";
  ASSERT_EQ(rename(socket.c_str(), hidden.c_str()), 0) << socket;
  MakePlayer();
  ASSERT_TRUE(OutputBecomes("pulse")) << MediaTesting::OutputName();

  jack.Suspend();
  ASSERT_EQ(rename(hidden.c_str(), socket.c_str()), 0) << hidden;
  const auto suspended = std::chrono::steady_clock::now();
  ExpectTriggersAnswerWhileHung();
  ExpectRampHeard(pulse);
  EXPECT_EQ(MediaTesting::OutputName(), "pulse");

  std::this_thread::sleep_until(suspended + kPastJackOpenLimit);
  ExpectRampHeard(pulse);
  EXPECT_EQ(MediaTesting::OutputName(), "pulse");

  jack.Resume();
  ASSERT_NO_FATAL_FAILURE(ExpectJackTakenBack(jack));
  ExpectRampHeard(jack);
}

}  // namespace
