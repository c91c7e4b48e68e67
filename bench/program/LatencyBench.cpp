// End-to-end latency of a pad: from a raw keypad key sent to the X server
// until the pad's first sample is at the sound server's output, for the
// built program under Xvfb, on a JACK dummy server at 256 and at 64 frames
// and on a PulseAudio null sink; then, at 64 frames, until it is at the
// program's own JACK port, beside a bare Xlib client's key delivery on the
// same server.
//
// Which instant counts as "at the output":
// - JACK: the program renders a period in one cycle and the server hands it
//   to the driver at that cycle's end; the driver plays it during the next
//   period, whose start is the buffer's first frame at the output. The
//   monitor ports carry that playback, so the first frame a client sees
//   there is timed by the server's own frame clock (jack_frames_to_time of
//   the frame's position), on the clock of jack_get_time(), which is the
//   clock the key's send time is read on. A key that arrives just before a
//   cycle starts is therefore at the output about one period later: that is
//   the floor, and a key at a random moment adds half a period on average.
// - PulseAudio: the moment the null sink mixed the sample out of the
//   program's stream and passed it to its monitor, as the bench's recording
//   stream receives it in 64-frame blocks, less the stream's reported
//   latency and the sample's place in its block. A sink on a sound card
//   would then hold the mixed block in the card's buffer for its latency.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <jack/jack.h>
#include <poll.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "JackServer.h"
#include "Statistics.h"
#include "PulseServer.h"
#include "TempDir.h"
#include "TestSounds.h"
#include "XDisplay.h"
#include "XvfbServer.h"
#include "ProgramCopy.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultPresses = 60;
// Presses before these are not counted: the first triggers of a fresh
// program also fault in its code and data.
constexpr int kWarmUpPresses = 3;
constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Keypad 0..9; the table the program maps them with starts from these.
constexpr std::array<int, 10> kPadKeycodes = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81};
// A 5 ms click at a steady level: its first frame is its onset, and it is
// over long before the next press.
constexpr int kClickFrames = 240;
constexpr float kClickLevel = 0.5f;
constexpr float kSilence = 1e-3f;
constexpr auto kOnsetTimeout = 1s;
constexpr auto kShowTimeout = 60s;
constexpr auto kExitTimeout = 30s;
constexpr int kPulseReadFrames = 64;

int64_t MonotonicMicroseconds(clockid_t clock)
{
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct Summary {
  double median = 0.0;
  double maximum = 0.0;
};

Summary Summarise(const std::vector<double>& values)
{
  return {Statistics::Median(values), Statistics::Maximum(values)};
}

// The value that `share` of the values are at or under (nearest rank).
double Percentile(std::vector<double> values, double share)
{
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

void Print(const std::string& name, const Summary& summary, const char* unit)
{
  std::printf("%s: %.3f %s\n", name.c_str(), summary.median, unit);
  std::printf("%s-max: %.3f %s\n", name.c_str(), summary.maximum, unit);
}

bool WriteClick(const std::string& path)
{
  return TestSounds::Write(path, kRate, kChannels,
                           std::vector<float>(kClickFrames * kChannels, kClickLevel));
}

// A copy of the program whose default drumset is ten clicks.
std::optional<std::string> MakeProgramCopy(const TempDir& dir)
{
  const std::string app = dir / "app";
  std::error_code error;
  std::filesystem::create_directories(app + "/Drumsets", error);
  if (error || !CopyProgram(std::string(PADTHUMP_APP_DIR) + "/Padthump", app))
    return std::nullopt;
  std::ofstream set(app + "/Drumsets/Roland R-8 Set", std::ios::trunc);
  set << "Padthump 2.0 drumset file\n";
  for (size_t pad = 0; pad < kPadKeycodes.size(); ++pad) {
    const std::string path = dir / ("click-" + std::to_string(pad) + ".wav");
    if (!WriteClick(path))
      return std::nullopt;
    set << path << "\n";
  }
  set.close();
  return set ? std::optional(app + "/Padthump") : std::nullopt;
}

// Finds the first sound after it is armed and keeps its time, in
// microseconds on the clock the listener's Now() reads.
class OnsetListener {
public:
  virtual ~OnsetListener() = default;
  virtual int64_t Now() const = 0;

  void Arm()
  {
    fFound.store(false);
    fArmed.store(true);
  }
  std::optional<int64_t> Wait()
  {
    const auto deadline = std::chrono::steady_clock::now() + kOnsetTimeout;
    while (!fFound.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(200us);
    fArmed.store(false);
    if (!fFound.load())
      return std::nullopt;
    return fOnset.load();
  }

protected:
  // Real-time safe. The time of frame i is time(i).
  template <typename TimeOf>
  void Scan(const float* left, const float* right, size_t stride, size_t frames, TimeOf time)
  {
    if (!fArmed.load(std::memory_order_acquire))
      return;
    for (size_t i = 0; i < frames; ++i) {
      if (std::fabs(left[i * stride]) + std::fabs(right[i * stride]) > kSilence) {
        fOnset.store(time(i));
        fArmed.store(false);
        fFound.store(true, std::memory_order_release);
        return;
      }
    }
  }

private:
  std::atomic<bool> fArmed{false};
  std::atomic<bool> fFound{false};
  std::atomic<int64_t> fOnset{0};
};

class JackListener : public OnsetListener {
public:
  ~JackListener() override
  {
    if (fClient != nullptr)
      jack_client_close(fClient);
  }

  bool Start(const std::string& server)
  {
    jack_status_t status;
    fClient = jack_client_open(JackServer::UniqueClientName("latency").c_str(),
                               static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                               &status, server.c_str());
    if (fClient == nullptr)
      return false;
    fPeriodMicroseconds = static_cast<int64_t>(jack_get_buffer_size(fClient)) * 1000000 /
                          static_cast<int64_t>(jack_get_sample_rate(fClient));
    for (size_t channel = 0; channel < fPorts.size(); ++channel) {
      const std::string name = "in_" + std::to_string(channel + 1);
      fPorts[channel] =
          jack_port_register(fClient, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      if (fPorts[channel] == nullptr)
        return false;
    }
    if (jack_set_process_callback(fClient, &JackListener::ProcessThunk, this) != 0 ||
        jack_set_xrun_callback(fClient, &JackListener::XrunThunk, this) != 0 ||
        jack_activate(fClient) != 0)
      return false;
    return fListenToPrograms ? true : Connect({"system:monitor_1", "system:monitor_2"});
  }

  // Listens to the program's own ports instead of the server's monitor: a
  // frame there is timed in the cycle that rendered it. Before Start().
  void ListenToProgram() { fListenToPrograms = true; }

  // Once the program's output is open.
  bool ConnectToProgram()
  {
    const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
    while (jack_port_by_name(fClient, kProgramPorts[0]) == nullptr) {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(10ms);
    }
    return Connect({kProgramPorts[0], kProgramPorts[1]});
  }

  int64_t Now() const override { return static_cast<int64_t>(jack_get_time()); }
  bool ListensToProgram() const { return fListenToPrograms; }
  double PeriodMicroseconds() const { return static_cast<double>(fPeriodMicroseconds); }
  int Xruns() const { return fXruns.load(); }
  int ClockFallbacks() const { return fClockFallbacks.load(); }

private:
  static constexpr const char* kProgramPorts[] = {"Padthump:outport 0", "Padthump:outport 1"};

  bool Connect(const std::array<const char*, 2>& sources)
  {
    for (size_t channel = 0; channel < fPorts.size(); ++channel)
      if (jack_connect(fClient, sources[channel], jack_port_name(fPorts[channel])) != 0)
        return false;
    return true;
  }

  static int ProcessThunk(jack_nframes_t frames, void* self)
  {
    return static_cast<JackListener*>(self)->Process(frames);
  }
  static int XrunThunk(void* self)
  {
    static_cast<JackListener*>(self)->fXruns.fetch_add(1);
    return 0;
  }

  int Process(jack_nframes_t frames)
  {
    const auto* left = static_cast<const float*>(jack_port_get_buffer(fPorts[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(fPorts[1], frames));
    const auto entered = static_cast<int64_t>(jack_get_time());
    auto cycleStart =
        static_cast<int64_t>(jack_frames_to_time(fClient, jack_last_frame_time(fClient)));
    // For a while after an xrun the server's estimate of when the cycle
    // began can be off by more than a period, even after this callback
    // began; its start, a few tens of microseconds late, stands in then.
    if (cycleStart > entered || cycleStart < entered - fPeriodMicroseconds) {
      cycleStart = entered;
      fClockFallbacks.fetch_add(1, std::memory_order_relaxed);
    }
    Scan(left, right, 1, frames,
         [cycleStart](size_t i) { return cycleStart + static_cast<int64_t>(i) * 1000000 / kRate; });
    return 0;
  }

  jack_client_t* fClient = nullptr;
  std::array<jack_port_t*, 2> fPorts = {};
  int64_t fPeriodMicroseconds = 0;
  std::atomic<int> fXruns{0};
  std::atomic<int> fClockFallbacks{0};
  bool fListenToPrograms = false;
};

// Records the null sink's monitor in small blocks on a thread of its own.
class PulseListener : public OnsetListener {
public:
  ~PulseListener() override
  {
    fStopping.store(true);
    if (fThread.joinable())
      fThread.join();
    if (fStream != nullptr)
      pa_simple_free(fStream);
  }

  bool Start(const std::string& address)
  {
    const pa_sample_spec format = {PA_SAMPLE_FLOAT32LE, kRate, kChannels};
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = kPulseReadFrames * kChannels * sizeof(float);
    fStream = pa_simple_new(address.c_str(), "padthump-latency", PA_STREAM_RECORD,
                            PulseServer::kMonitorSource, "monitor", &format, nullptr, &attributes,
                            nullptr);
    if (fStream == nullptr)
      return false;
    fThread = std::thread(&PulseListener::Run, this);
    return true;
  }

  int64_t Now() const override { return MonotonicMicroseconds(CLOCK_MONOTONIC); }

private:
  void Run()
  {
    std::array<float, kPulseReadFrames * kChannels> block;
    while (!fStopping.load()) {
      if (pa_simple_read(fStream, block.data(), sizeof block, nullptr) < 0)
        return;
      const int64_t now = Now();
      // The latency of a recording stream is the age of its next frame.
      const int64_t next = now - static_cast<int64_t>(pa_simple_get_latency(fStream, nullptr));
      Scan(&block[0], &block[1], kChannels, kPulseReadFrames, [next](size_t i) {
        return next - static_cast<int64_t>((kPulseReadFrames - i) * 1000000 / kRate);
      });
    }
  }

  pa_simple* fStream = nullptr;
  std::thread fThread;
  std::atomic<bool> fStopping{false};
};

// Sends real key events through the X server's keyboard, as a keyboard
// would, on a connection of its own.
class KeySender {
public:
  ~KeySender()
  {
    if (fDisplay != nullptr)
      XCloseDisplay(fDisplay);
  }
  bool Open(const std::string& name)
  {
    fDisplay = XOpenDisplay(name.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    return fDisplay != nullptr &&
           XTestQueryExtension(fDisplay, &event, &error, &major, &minor) != False;
  }
  // Gives the send time: the moment the request goes to the server.
  int64_t Press(int keycode, const OnsetListener& clock)
  {
    XTestFakeKeyEvent(fDisplay, static_cast<unsigned int>(keycode), True, CurrentTime);
    const int64_t sent = clock.Now();
    XFlush(fDisplay);
    return sent;
  }
  void Release(int keycode)
  {
    XTestFakeKeyEvent(fDisplay, static_cast<unsigned int>(keycode), False, CurrentTime);
    XSync(fDisplay, False);
  }

private:
  Display* fDisplay = nullptr;
};

struct Setup {
  std::string name;
  std::string program;
  std::string xDisplay;
  TempDir* dir = nullptr;
  std::map<std::string, std::string> soundEnv;
  std::vector<std::string> unsetEnv;
  int presses = kDefaultPresses;
};

int Fail(const std::string& message)
{
  std::fprintf(stderr, "bench_latency: %s\n", message.c_str());
  return 1;
}

// Latencies in microseconds, one for each press heard after the warm-up;
// nothing if the program could not be driven.
std::optional<std::vector<double>> Measure(const Setup& setup, OnsetListener& listener,
                                           const std::function<bool()>& whenShown = {})
{
  ChildProcess::Options options;
  options.argv = {setup.program};
  options.setEnv = {{"DISPLAY", setup.xDisplay},
                    {"HOME", *setup.dir / "home"},
                    {"XDG_RUNTIME_DIR", *setup.dir / "runtime"},
                    {"QT_QPA_PLATFORM", "xcb"}};
  options.setEnv.insert(setup.soundEnv.begin(), setup.soundEnv.end());
  options.unsetEnv = setup.unsetEnv;
  options.unsetEnv.push_back("WAYLAND_DISPLAY");
  options.workDir = setup.dir->Path();
  options.outputPath = *setup.dir / (setup.name + ".log");

  XDisplay display;
  KeySender keys;
  if (!display.Open(setup.xDisplay) || !keys.Open(setup.xDisplay)) {
    Fail("cannot drive display " + setup.xDisplay + " with XTest");
    return std::nullopt;
  }
  ChildProcess process;
  if (!process.Start(options)) {
    Fail(process.Error());
    return std::nullopt;
  }
  const auto window = display.WaitForShownWindow("Padthump", kShowTimeout);
  if (!window || !display.Focus(*window)) {
    Fail(setup.name + ": the window did not come up or take the focus; see " + options.outputPath);
    return std::nullopt;
  }
  // The window thread starts with the window; a moment lets it settle.
  std::this_thread::sleep_for(300ms);
  if (whenShown && !whenShown()) {
    Fail(setup.name + ": cannot listen to the program's output");
    return std::nullopt;
  }

  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(100, 220);
  std::vector<double> latencies;
  int missed = 0;
  for (int press = 0; press < kWarmUpPresses + setup.presses; ++press) {
    // A random pause puts each key at a random moment of the period.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const int keycode = kPadKeycodes[press % kPadKeycodes.size()];
    listener.Arm();
    const int64_t sent = keys.Press(keycode, listener);
    const std::optional<int64_t> heard = listener.Wait();
    keys.Release(keycode);
    if (press < kWarmUpPresses)
      continue;
    if (heard)
      latencies.push_back(static_cast<double>(*heard - sent));
    else
      ++missed;
  }
  display.RequestClose(*window);
  if (process.WaitForExit(kExitTimeout) != 0)
    std::fprintf(stderr, "bench_latency: %s: the program did not end cleanly\n",
                 setup.name.c_str());
  if (missed > 0)
    std::fprintf(stderr, "bench_latency: %s: %d of %d presses not heard within %lld ms\n",
                 setup.name.c_str(), missed, setup.presses,
                 static_cast<long long>(kOnsetTimeout / 1ms));
  if (latencies.size() < static_cast<size_t>(setup.presses) / 2) {
    Fail(setup.name + ": too few presses heard; see " + options.outputPath);
    return std::nullopt;
  }
  return latencies;
}

// Figures in periods, or false if a server or the program failed.
bool RunJack(Setup setup, int periodFrames, const std::string& figure, bool atProgram = false,
             const std::string& missFigure = {})
{
  JackServer jack(JackServer::kSampleRate, periodFrames);
  if (!jack.Start()) {
    // Not a failure of the program: the figures are just not there.
    std::fprintf(stderr, "bench_latency: no JACK server: %s; %s skipped\n", jack.Error().c_str(),
                 figure.c_str());
    return true;
  }
  JackListener listener;
  if (atProgram)
    listener.ListenToProgram();
  if (!listener.Start(jack.Name())) {
    Fail("cannot listen to the JACK server's monitor ports");
    return false;
  }
  setup.soundEnv = jack.ClientEnvironment();
  setup.unsetEnv = {"PULSE_SERVER"};
  std::function<bool()> whenShown;
  if (listener.ListensToProgram())
    whenShown = [&listener] { return listener.ConnectToProgram(); };
  const std::optional<std::vector<double>> latencies = Measure(setup, listener, whenShown);
  if (!latencies)
    return false;
  std::vector<double> periods;
  for (const double microseconds : *latencies)
    periods.push_back(microseconds / listener.PeriodMicroseconds());
  Print(figure, Summarise(periods), "periods");
  if (listener.ListensToProgram()) {
    std::printf("%s-p90: %.3f periods\n", figure.c_str(), Percentile(periods, 0.9));
    // Heard in the next cycle: rendered in the first cycle that began after
    // the key was sent, so under one period after it.
    const auto missed =
        std::count_if(periods.begin(), periods.end(), [](double value) { return value > 1.0; });
    std::printf("%s: %.3f share\n", missFigure.c_str(),
                static_cast<double>(missed) / static_cast<double>(periods.size()));
  }
  std::printf("%s-xruns: %d count\n", figure.c_str(), listener.Xruns());
  if (listener.ClockFallbacks() > 0)
    std::fprintf(stderr, "bench_latency: %s: %d periods timed by the listener's callback\n",
                 figure.c_str(), listener.ClockFallbacks());
  return true;
}

bool RunPulse(Setup setup, const std::string& figure)
{
  PulseServer pulse;
  if (!pulse.Start()) {
    std::fprintf(stderr, "bench_latency: no PulseAudio server: %s; %s skipped\n",
                 pulse.Error().c_str(), figure.c_str());
    return true;
  }
  PulseListener listener;
  if (!listener.Start(pulse.Address())) {
    Fail("cannot record the null sink's monitor");
    return false;
  }
  // A JACK server no one runs, so that the program takes PulseAudio.
  setup.soundEnv = {{"PULSE_SERVER", pulse.Address()},
                    {"JACK_DEFAULT_SERVER", "padthump-latency-none"},
                    {"JACK_NO_START_SERVER", "1"}};
  const std::optional<std::vector<double>> latencies = Measure(setup, listener);
  if (!latencies)
    return false;
  std::vector<double> milliseconds;
  for (const double microseconds : *latencies)
    milliseconds.push_back(microseconds / 1000.0);
  Print(figure, Summarise(milliseconds), "ms");
  return true;
}

// A bare Xlib client under the same server: from the key sent until the
// client's XNextEvent gives it, in microseconds. The yardstick of the
// program's own way from the server to its window thread.
std::optional<std::vector<double>> MeasureXlibDelivery(const std::string& name, int presses)
{
  constexpr const char* kTitle = "Xlib keys";
  Display* client = XOpenDisplay(name.c_str());
  if (client == nullptr)
    return std::nullopt;
  const Window window =
      XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 100, 100, 0, 0, 0);
  XStoreName(client, window, kTitle);
  XSelectInput(client, window, KeyPressMask);
  XMapWindow(client, window);
  XSync(client, False);
  XDisplay display;
  KeySender keys;
  std::optional<XDisplay::WindowId> shown;
  if (display.Open(name) && keys.Open(name))
    shown = display.WaitForShownWindow(kTitle, kShowTimeout);
  if (!shown || !display.Focus(*shown)) {
    XCloseDisplay(client);
    return std::nullopt;
  }
  struct MonotonicClock : OnsetListener {
    int64_t Now() const override { return MonotonicMicroseconds(CLOCK_MONOTONIC); }
  } clock;
  std::vector<double> delivered;
  for (int press = 0; press < kWarmUpPresses + presses; ++press) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int keycode = kPadKeycodes[press % kPadKeycodes.size()];
    const int64_t sent = keys.Press(keycode, clock);
    std::optional<int64_t> received;
    pollfd connection = {ConnectionNumber(client), POLLIN, 0};
    while (!received) {
      if (XPending(client) == 0 && poll(&connection, 1, 1000) <= 0)
        break;
      while (XPending(client) > 0) {
        XEvent event;
        XNextEvent(client, &event);
        if (event.type == KeyPress && !received)
          received = clock.Now();
      }
    }
    keys.Release(keycode);
    if (press >= kWarmUpPresses && received)
      delivered.push_back(static_cast<double>(*received - sent));
  }
  XCloseDisplay(client);
  return delivered;
}

}  // namespace

int main(int argc, char** argv)
{
  // Line by line, so a run that is cut short still shows its figures.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultPresses;

  TempDir dir;
  std::filesystem::create_directory(dir / "home");
  std::filesystem::create_directory(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  const std::optional<std::string> program = MakeProgramCopy(dir);
  if (!program)
    return Fail("cannot write the click drumset and the program's copy");

  XvfbServer x;
  if (!x.Start())
    return Fail(x.Error());

  Setup setup;
  setup.program = *program;
  setup.xDisplay = x.Display();
  setup.dir = &dir;
  setup.presses = presses;

  setup.name = "jack-256";
  bool ok = RunJack(setup, 256, "e2e-latency-periods");
  setup.name = "jack-64";
  ok = RunJack(setup, 64, "e2e-latency-periods-64") && ok;
  setup.name = "pulse";
  ok = RunPulse(setup, "e2e-latency-pulse-ms") && ok;
  setup.name = "jack-64-port";
  ok = RunJack(setup, 64, "key-latency-periods-64", true, "key-miss-share-64") && ok;

  const std::optional<std::vector<double>> xlib = MeasureXlibDelivery(x.Display(), presses);
  if (!xlib || xlib->empty())
    return Fail("the bare Xlib client got no keys");
  // In periods of 64 frames at the servers' rate, beside the program's.
  const double period64 = 64.0 * 1000000.0 / JackServer::kSampleRate;
  std::printf("key-xlib-delivery-us: %.0f us\n", Statistics::Median(*xlib));
  std::printf("key-xlib-delivery-us-p90: %.0f us\n", Percentile(*xlib, 0.9));
  std::printf("key-xlib-delivery-periods-64: %.3f periods\n", Statistics::Median(*xlib) / period64);
  return ok ? 0 : 1;
}
