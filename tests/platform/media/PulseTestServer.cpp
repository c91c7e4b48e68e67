#include "PulseTestServer.h"

#include "Poll.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

PulseTestServer::PulseTestServer() {
  chmod(fDir.Path().c_str(), 0700);
}

PulseTestServer::~PulseTestServer() {
  fRecorder.Stop(SIGINT);
  fServer.Stop(SIGTERM);
}

std::string PulseTestServer::Address() const {
  return "unix:" + (fDir / "pulse.sock");
}

std::vector<std::string> PulseTestServer::ClientEnvironment() const {
  return {"PULSE_SERVER=" + Address()};
}

void PulseTestServer::UseInThisProcess() const {
  setenv("PULSE_SERVER", Address().c_str(), 1);
}

bool PulseTestServer::Answers() {
  std::vector<std::string> environment = ClientEnvironment();
  environment.push_back("HOME=" + fDir.Path());
  environment.push_back("XDG_RUNTIME_DIR=" + fDir.Path());
  return ChildProcess::Run({"pactl", "info"}, environment, std::chrono::seconds(5)) == 0;
}

bool PulseTestServer::Start(std::chrono::milliseconds timeout) {
  if (fServer.Running())
    return true;
  const bool started = fServer.Start(
      {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
       "--load=module-null-sink sink_name=null rate=48000 channels=2 format=float32le "
       "norewinds=1",
       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (fDir / "pulse.sock")},
      {"HOME=" + fDir.Path(), "XDG_RUNTIME_DIR=" + fDir.Path()}, fDir / "pulseaudio.log");
  if (!started)
    return false;
  return PollUntil(timeout, [this] { return fServer.Running() && Answers(); });
}

void PulseTestServer::Kill() {
  fServer.Stop(SIGKILL);
}

bool PulseTestServer::Recording() {
  const std::string listing = fDir / "outputs.txt";
  ChildProcess lister;
  std::vector<std::string> environment = ClientEnvironment();
  environment.push_back("HOME=" + fDir.Path());
  environment.push_back("XDG_RUNTIME_DIR=" + fDir.Path());
  if (!lister.Start({"pactl", "list", "short", "source-outputs"}, environment, listing))
    return false;
  lister.Wait(std::chrono::seconds(5));
  lister.Stop(SIGKILL);
  const std::string outputs = TempDir::Read(listing);
  unlink(listing.c_str());
  return !outputs.empty();
}

bool PulseTestServer::StartRecording(const std::string& path) {
  std::vector<std::string> environment = ClientEnvironment();
  environment.push_back("HOME=" + fDir.Path());
  environment.push_back("XDG_RUNTIME_DIR=" + fDir.Path());
  if (!fRecorder.Start({"parecord", "-d", "null.monitor", "--raw", "--format=float32le",
                        "--rate=48000", "--channels=2", "--latency-msec=10", path},
                       environment, fDir / "parecord.log"))
    return false;
  return PollUntil(std::chrono::seconds(10), [this] { return fRecorder.Running() && Recording(); });
}

void PulseTestServer::StopRecording() {
  fRecorder.Stop(SIGINT);
}
