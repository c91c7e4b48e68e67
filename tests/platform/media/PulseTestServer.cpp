/*
 * Runs a private pulseaudio as a child process and works it with signals and the pactl and
 * parecord tools. Start launches it and polls with pactl until it answers; StartRecording needs
 * that running server and polls until a recording stream is listed. The socket lies in fDir, so
 * the address stays the same across restarts. fSuspended remembers a SIGSTOP, so that Kill and the
 * destructor let the process continue first.
 */
#include "PulseTestServer.h"

#include "Poll.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

PulseTestServer::PulseTestServer() {
  // The directory serves as XDG_RUNTIME_DIR, which is meant to be open to its owner only.
  chmod(fDir.Path().c_str(), 0700);
}

PulseTestServer::~PulseTestServer() {
  // A process held by SIGSTOP cannot act on a request to end, so it is continued first; the
  // recorder then ends while its server still runs.
  Resume();
  StopRecording();
  fServer.Stop();
}

std::string PulseTestServer::Address() const {
  return "unix:" + (fDir / "pulse.sock");
}

std::map<std::string, std::string> PulseTestServer::ClientEnvironment() const {
  return {{"PULSE_SERVER", Address()}};
}

// Tools run against the server keep their state in its directory.
std::map<std::string, std::string> PulseTestServer::ToolEnvironment() const {
  std::map<std::string, std::string> environment = ClientEnvironment();
  environment["HOME"] = fDir.Path();
  environment["XDG_RUNTIME_DIR"] = fDir.Path();
  return environment;
}

void PulseTestServer::UseInThisProcess() const {
  setenv("PULSE_SERVER", Address().c_str(), 1);
}

bool PulseTestServer::Answers() {
  return RunToEnd({.argv = {"pactl", "info"}, .setEnv = ToolEnvironment()},
                  std::chrono::seconds(5)) == 0;
}

bool PulseTestServer::Start(std::chrono::milliseconds timeout) {
  if (fServer.Running())
    return true;
  // With -n the default script is not loaded, so the server has just these two modules; an idle
  // time of -1 keeps it up without clients.
  const bool started = fServer.Start(
      {.argv = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                "--load=module-null-sink sink_name=null rate=48000 channels=2 "
                "format=float32le norewinds=1",
                "--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                    (fDir / "pulse.sock")},
       .setEnv = {{"HOME", fDir.Path()}, {"XDG_RUNTIME_DIR", fDir.Path()}},
       .outputPath = fDir / "pulseaudio.log"});
  if (!started)
    return false;
  // Running is asked first, so that no pactl is spawned for a server that has exited.
  return PollUntil(timeout, [this] { return fServer.Running() && Answers(); });
}

void PulseTestServer::Suspend() {
  // The flag is set only once the signal was sent, so Resume never signals a server that was not
  // suspended.
  if (fServer.Running() && kill(fServer.Pid(), SIGSTOP) == 0)
    fSuspended = true;
}

void PulseTestServer::Resume() {
  if (fSuspended)
    kill(fServer.Pid(), SIGCONT);
  fSuspended = false;
}

void PulseTestServer::Kill() {
  Resume();
  fServer.Kill();
}

bool PulseTestServer::Recording() {
  const std::string listing = fDir / "outputs.txt";
  ChildProcess lister;
  if (!lister.Start({.argv = {"pactl", "list", "short", "source-outputs"},
                     .setEnv = ToolEnvironment(),
                     .outputPath = listing}))
    return false;
  lister.WaitForExit(std::chrono::seconds(5));
  // Ends a pactl still waiting on a server that does not answer.
  lister.Kill();
  const std::string outputs = TempDir::Read(listing);
  unlink(listing.c_str());
  // pactl prints a line for each stream that records, so an empty listing means that none is
  // connected.
  return !outputs.empty();
}

bool PulseTestServer::StartRecording(const std::string& path) {
  if (!fRecorder.Start({.argv = {"parecord", "-d", "null.monitor", "--raw", "--format=float32le",
                                 "--rate=48000", "--channels=2", "--latency-msec=10", path},
                        .setEnv = ToolEnvironment(),
                        .outputPath = fDir / "parecord.log"}))
    return false;
  // A running parecord may not have connected yet, and sound played before then would be missing.
  return PollUntil(std::chrono::seconds(10), [this] { return fRecorder.Running() && Recording(); });
}

void PulseTestServer::StopRecording() {
  // parecord quits in an orderly way on SIGINT.
  fRecorder.Stop(std::chrono::seconds(3), SIGINT);
}
