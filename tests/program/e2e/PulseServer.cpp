/*
 * Launches a pulseaudio process with a null sink and a Unix socket, then polls it with throwaway
 * recording clients. A running process alone is not success: Start() returns true only once a
 * probe has opened a stream on the monitor source. Failures leave their reason in fError.
 */
#include "PulseServer.h"

#include <pulse/simple.h>

#include <chrono>
#include <thread>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kPollStep = std::chrono::milliseconds(20);

bool Accepts(const std::string& address)
{
  const pa_sample_spec format = {PA_SAMPLE_FLOAT32LE, PulseServer::kSampleRate, 2};
  // Blocks until the stream is ready or has failed, so a non-null result shows that both the
  // socket and the monitor source work.
  pa_simple* probe = pa_simple_new(address.c_str(), "padthump-probe", PA_STREAM_RECORD,
                                   PulseServer::kMonitorSource, "probe", &format, nullptr,
                                   nullptr, nullptr);
  if (probe == nullptr)
    return false;
  pa_simple_free(probe);
  return true;
}

}  // namespace

bool PulseServer::Start(const std::string& dir, const std::string& home,
                        const std::string& runtimeDir, const std::string& logPath)
{
  const std::string socket = dir + "/pulse.sock";
  ChildProcess::Options options;
  // Without norewinds the null sink plays at about half speed.
  options.argv = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                  "--use-pid-file=no", "-n",
                  "--load=module-null-sink sink_name=null rate=48000 channels=2 "
                  "format=float32le norewinds=1",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
  options.setEnv = {{"HOME", home}, {"XDG_RUNTIME_DIR", runtimeDir}};
  options.outputPath = logPath;
  if (!fProcess.Start(options)) {
    fError = "cannot start pulseaudio: " + fProcess.Error();
    return false;
  }
  // Clients need the "unix:" prefix, the module the bare path: dir "/tmp/a" gives
  // "unix:/tmp/a/pulse.sock".
  const std::string address = "unix:" + socket;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool accepted = false;
  // Probing comes first, so a server that accepts is never rejected for a passed deadline; a dead
  // process ends the wait early.
  while (!(accepted = Accepts(address)) && fProcess.Running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollStep);
  if (!accepted) {
    fError = "pulseaudio did not come up; see " + logPath;
    fProcess.Stop();
    return false;
  }
  fAddress = address;
  return true;
}
