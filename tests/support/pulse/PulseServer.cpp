/*
 * Runs a private pulseaudio process whose socket, log and home lie in fDir. Start launches it and
 * then connects as a recording client until that succeeds, so true means the monitor source can be
 * recorded. The address depends on the directory alone, so it stays valid when the server is
 * started again. Suspend and Resume signal the process group.
 */
#include "PulseServer.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <pulse/simple.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(20);

// Opening a record stream on the monitor shows more than a socket that exists: the null sink must
// be loaded too.
bool Accepts(const std::string& address)
{
  const pa_sample_spec format = {PA_SAMPLE_FLOAT32LE, PulseServer::kSampleRate, 2};
  pa_simple* probe =
      pa_simple_new(address.c_str(), "padthump-probe", PA_STREAM_RECORD,
                    PulseServer::kMonitorSource, "probe", &format, nullptr, nullptr, nullptr);
  if (probe == nullptr)
    return false;
  pa_simple_free(probe);
  return true;
}

}  // namespace

PulseServer::PulseServer()
{
  // The server refuses a runtime directory others may enter.
  chmod(fDir.Path().c_str(), 0700);
}

PulseServer::~PulseServer()
{
  // A process held by SIGSTOP acts on no signal but SIGKILL until it is continued, so it is woken
  // before being stopped.
  Resume();
  fProcess.Stop();
}

std::string PulseServer::Address() const { return "unix:" + (fDir / "pulse.sock"); }

bool PulseServer::Start(std::chrono::milliseconds timeout)
{
  if (fProcess.Running())
    return true;
  const std::string log = fDir / "pulseaudio.log";
  // Without norewinds the null sink plays at about half speed. With memfd,
  // PulseAudio 16 now and then aborts when a playing client leaves while the
  // monitor is recorded ("Cannot send block reference with non-registered
  // memfd ID", then an assertion in memblock.c); POSIX shared memory carries
  // the blocks instead.
  if (!fProcess.Start({.argv = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                "--disallow-exit", "--use-pid-file=no", "--enable-memfd=no", "-n",
                                "--load=module-null-sink sink_name=null rate=48000 channels=2 "
                                "format=float32le norewinds=1",
                                "--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                                    (fDir / "pulse.sock")},
                       .setEnv = {{"HOME", fDir.Path()}, {"XDG_RUNTIME_DIR", fDir.Path()}},
                       .outputPath = log})) {
    fError = "cannot start pulseaudio: " + fProcess.Error();
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool accepted = false;
  // The probe comes first, so the server is tried at least once even with a zero timeout. A
  // process that has died ends the wait early.
  while (!(accepted = Accepts(Address())) && fProcess.Running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollStep);
  if (!accepted) {
    fError = "pulseaudio did not accept a recording client; see " + log;
    fProcess.Stop();
    return false;
  }
  fError.clear();
  return true;
}

void PulseServer::Suspend()
{
  // The negative pid signals a whole process group, so this relies on the child leading its own.
  if (fProcess.Running())
    kill(-fProcess.Pid(), SIGSTOP);
}

void PulseServer::Resume()
{
  if (fProcess.Running())
    kill(-fProcess.Pid(), SIGCONT);
}

std::map<std::string, std::string> PulseServer::ClientEnvironment() const
{
  return {{"PULSE_SERVER", Address()}};
}

bool PulseServer::HasPlaybackFrom(const std::string& application) const
{
  const std::string listing = fDir / "sink-inputs.txt";
  if (RunToEnd({.argv = {"pactl", "list", "sink-inputs"},
                .setEnv = ClientEnvironment(),
                .outputPath = listing},
               std::chrono::seconds(10)) != 0)
    return false;
  std::ifstream in(listing);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The quotes are part of the search: "pad" does not match an application called "padthump".
  return text.find("application.name = \"" + application + "\"") != std::string::npos;
}

// The 1 overwrites a PULSE_SERVER already set in the environment.
void PulseServer::UseInThisProcess() const { setenv("PULSE_SERVER", Address().c_str(), 1); }
