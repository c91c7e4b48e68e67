#include "OutputOwner.h"

#include <cstdio>

#include "FallbackOutput.h"
#include "JackOutput.h"
#include "OutputLink.h"
#include "ServerCall.h"

namespace {

// Opening talks to the server several times; a healthy one answers all of
// it within milliseconds, a busy machine's in seconds. Only this thread
// waits, so the limit is generous: a JACK server slow to answer is still
// preferred to falling back on another. (The PulseAudio probe gives up
// after 1.5 s of its own.)
constexpr auto kJackOpenLimit = std::chrono::milliseconds(5000);
constexpr auto kStreamOpenLimit = std::chrono::milliseconds(3000);
constexpr auto kPortLimit = std::chrono::milliseconds(1000);
// A lost output is looked for again on request, but not more often than this.
constexpr auto kRevivalInterval = std::chrono::milliseconds(500);
// How often the output is checked for loss.
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// While the output is not on JACK, JACK's socket is looked for this often
// (a stat), and a client opened on the server when it is there. A server
// started is taken within this of accepting clients; a socket a killed
// server left behind is tried more rarely after a few failures, each of
// which costs about a millisecond of the helper's CPU.
constexpr auto kProbeInterval = std::chrono::milliseconds(500);
constexpr int32 kQuickProbes = 4;
constexpr auto kSlowProbeInterval = std::chrono::milliseconds(2000);
// A server is opened only once its socket is this old. A client opened in
// a server's first moments, while other programs' clients came and went,
// left later clients of the same process unserved for good (their cycles
// never ran) in about 1 of 10 starts on two loaded cores; waited for this
// long, in none of 60.
constexpr auto kSettleTime = std::chrono::milliseconds(500);

ServerCall::Server ServerOf(const AudioOutput& output)
{
  return std::string(output.Name()) == "jack" ? ServerCall::Server::kJack
                                              : ServerCall::Server::kStream;
}

// Whether any server is free to be asked for an output.
bool AnyServerFree()
{
  return ServerCall::Outstanding(ServerCall::Server::kJack) == 0 ||
         ServerCall::Outstanding(ServerCall::Server::kStream) == 0;
}

}  // namespace

// The environment is read here, on the thread that makes the first player,
// never on the owner's: another thread may be changing it meanwhile.
OutputOwner::OutputOwner(Client& client)
  : fClient(client), fJackSocketPath(JackOutput::ServerSocketPath())
{
  fThread = std::thread([this] { Run(); });
}

OutputOwner::~OutputOwner()
{
  {
    const std::lock_guard<std::mutex> lock(fWakeLock);
    fQuit = true;
  }
  fWake.notify_all();
  fThread.join();
  // An open still running is given up on; what it makes is closed on its
  // own thread.
  fJackProbe.reset();
  if (fOutput) {
    fLink->Cut();
    const ServerCall::Server server = ServerOf(*fOutput);
    ServerCall::EndInBackground(server, std::move(fOutput), fLink);
  }
}

// These three may be called on the audio thread (a MIDI hook playing a sound
// whose head is not ready), so they take no lock; the owner wakes on its
// own every few tens of milliseconds should the notification be missed.
void OutputOwner::Request()
{
  fRequested.store(true);
  fWake.notify_one();
}

void OutputOwner::WantHeads()
{
  fHeadsWanted.store(true);
  fWake.notify_one();
}

void OutputOwner::WantMidiInput()
{
  fMidiWanted.store(true);
  fWake.notify_one();
}

std::string OutputOwner::Name() const
{
  const std::lock_guard<std::mutex> lock(fStatusLock);
  return fName;
}

uint32 OutputOwner::PeriodFrames() const
{
  const std::lock_guard<std::mutex> lock(fStatusLock);
  return fPeriod;
}

uint64 OutputOwner::Underflows() const
{
  const std::lock_guard<std::mutex> lock(fStatusLock);
  return fUnderflows;
}

void OutputOwner::SetStatus(const std::string& name, uint32 period)
{
  const std::lock_guard<std::mutex> lock(fStatusLock);
  fName = name;
  fPeriod = period;
}

void OutputOwner::Run()
{
  ServerCall::BlockBrokenPipes();
  Open(true);
  bool retry = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(fWakeLock);
      fWake.wait_for(lock, kWatchInterval, [this] {
        return fQuit || fRequested.load() || fHeadsWanted.load() ||
               (fMidiWanted.load() && fOutput && !fMidiTried);
      });
      if (fQuit)
        return;
    }
    if (fOutput) {
      const std::lock_guard<std::mutex> lock(fStatusLock);
      fUnderflows = fLostUnderflows + fOutput->Underflows();
    }
    if (fOutput && fOutput->Failed())
      Lose();
    WatchForJack();
    if (fRequested.exchange(false) && !fOutput)
      retry = true;
    // A call given up on means a server that does not answer: nothing more
    // is asked of it until that call returns, but the others still are.
    if (retry && !fOutput && std::chrono::steady_clock::now() - fLastAttempt >= kRevivalInterval &&
        AnyServerFree()) {
      retry = false;
      Open(false);
    }
    if (fOutput && fMidiWanted.load() && !fMidiTried) {
      fMidiTried = true;
      std::shared_ptr<AudioOutput> output = fOutput;
      auto added = std::make_shared<std::atomic<bool>>(false);
      if (ServerCall::RunWithin(ServerOf(*output), kPortLimit,
                                [output, added] { added->store(output->AddMidiInput()); }))
        fMidiOpen.store(added->load());
    }
    if (fHeadsWanted.exchange(false))
      fClient.PrepareHeads();
  }
}

void OutputOwner::Open(bool first)
{
  fLastAttempt = std::chrono::steady_clock::now();
  // One link per attempt: an open given up on may still start its stream
  // when its server wakes, and must not reach the mix then.
  auto link = std::make_shared<OutputLink>(fClient.Renderer());
  const bool midi = fMidiWanted.load();
  std::unique_ptr<AudioOutput> output;
  // An open that hangs may be inside libjack's store of metadata, which one
  // stopped JACK client anywhere on the machine wedges for every other: the
  // next server is tried all the same, and JACK is asked again only once
  // that open has come back (and what it made is let go on its thread).
  if (ServerCall::Outstanding(ServerCall::Server::kJack) == 0 && !fJackProbe) {
    output = ServerCall::MakeWithin<AudioOutput>(ServerCall::Server::kJack, kJackOpenLimit,
                                                 [link, midi]() -> std::unique_ptr<AudioOutput> {
                                                   return JackOutput::Open(link.get(), midi);
                                                 });
    if (!output) {
      link->Cut();
      link = std::make_shared<OutputLink>(fClient.Renderer());
    }
  }
  // PulseAudio and ALSA are looked for only now that JACK is not there, and
  // with them their libraries are loaded.
  const FallbackOutputOpen openFallback = output ? nullptr : FallbackOutput::Opener();
  if (openFallback != nullptr && ServerCall::Outstanding(ServerCall::Server::kStream) == 0) {
    const uint32 rate = fClient.PreferredRate();
    output = ServerCall::MakeWithin<AudioOutput>(
        ServerCall::Server::kStream, kStreamOpenLimit,
        [link, rate, openFallback]() -> std::unique_ptr<AudioOutput> {
          return std::unique_ptr<AudioOutput>(openFallback(rate, link.get()));
        });
    if (!output)
      link->Cut();
  }
  if (!output) {
    if (first) {
      // Players work all the same, at the rate a server would most likely
      // have; triggers look for a server again now and then.
      std::fprintf(stderr, "padthump: no audio output found; pads are silent\n");
      fClient.OutputOpened(nullptr);
      SetStatus("none", 0);
    }
    return;
  }
  Adopt(std::move(output), std::move(link), midi);
}

void OutputOwner::Adopt(std::unique_ptr<AudioOutput> output, std::shared_ptr<OutputLink> link,
                        bool midi)
{
  fMidiOpen.store(midi && ServerOf(*output) == ServerCall::Server::kJack);
  fMidiTried = midi;
  fOutput = std::move(output);
  fLink = std::move(link);
  // Ready before the mixer and heads follow it: a playback asked for
  // meanwhile waits for its head rather than for the output.
  fReady.store(true);
  fClient.OutputOpened(fOutput.get());
  SetStatus(fOutput->Name(), fOutput->PeriodFrames());
}

void OutputOwner::Retire()
{
  fLostUnderflows += fOutput->Underflows();
  fLink->Cut();
  const ServerCall::Server server = ServerOf(*fOutput);
  ServerCall::EndInBackground(server, std::move(fOutput), std::move(fLink));
}

void OutputOwner::Lose()
{
  fReady.store(false);
  fMidiOpen.store(false);
  Retire();
  fClient.OutputLost();
  SetStatus("none", 0);
  std::fprintf(stderr, "padthump: audio output lost\n");
}

// JACK is the output of choice: while another (or none) is in use, a JACK
// server that starts is taken as soon as it accepts clients. The open runs
// beside everything else, under the same limit as any open, so a server
// that hangs holds up nothing; JACK is asked nothing more until it returns.
void OutputOwner::WatchForJack()
{
  if (fJackProbe) {
    FinishJackProbe();
    return;
  }
  if ((fOutput && ServerOf(*fOutput) == ServerCall::Server::kJack) ||
      ServerCall::Outstanding(ServerCall::Server::kJack) != 0)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (now < fNextProbe)
    return;
  const std::optional<JackOutput::Socket> socket = JackOutput::FindServerSocket(fJackSocketPath);
  if (socket != fProbedSocket) {
    fProbedSocket = socket;
    fProbeFailures = 0;
  }
  fNextProbe = now + (fProbeFailures < kQuickProbes ? kProbeInterval : kSlowProbeInterval);
  if (!socket)
    return;
  // The socket's age on the clock its time is on; a clock set back since
  // counts as settled.
  const auto age = std::chrono::system_clock::now().time_since_epoch() -
                   std::chrono::nanoseconds(socket->changed);
  if (age >= std::chrono::nanoseconds(0) && age < kSettleTime) {
    fNextProbe =
        now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(kSettleTime - age);
    return;
  }
  // Held until it takes over, so that it never renders beside the output in
  // use.
  auto link = std::make_shared<OutputLink>(fClient.Renderer(), OutputLink::Start::kHeld);
  const bool midi = fMidiWanted.load();
  fJackProbe = std::make_unique<ServerCall::Pending<AudioOutput>>(
      ServerCall::Server::kJack, [link, midi]() -> std::unique_ptr<AudioOutput> {
        return JackOutput::Open(link.get(), midi);
      });
  fProbeLink = std::move(link);
  fProbeMidi = midi;
  fProbeStarted = now;
}

void OutputOwner::FinishJackProbe()
{
  if (!fJackProbe->Done()) {
    if (std::chrono::steady_clock::now() - fProbeStarted >= kJackOpenLimit) {
      fJackProbe.reset();
      fProbeLink.reset();
    }
    return;
  }
  std::unique_ptr<AudioOutput> output = fJackProbe->Take();
  fJackProbe.reset();
  std::shared_ptr<OutputLink> link = std::move(fProbeLink);
  if (!output) {
    fProbeFailures++;
    return;
  }
  TakeOver(std::move(output), std::move(link), fProbeMidi);
}

// The new output already runs, rendering silence: the one in use is cut from
// the mix only now, and the new one reaches the mix once the mixer and heads
// follow its rate. Between the two nothing renders the mix, for far less
// than either server's latency. Voices sounding go on where the rate is the
// same; at another, the mixer is made again and they end.
void OutputOwner::TakeOver(std::unique_ptr<AudioOutput> output, std::shared_ptr<OutputLink> link,
                           bool midi)
{
  // A playback asked for during the switch waits beside the mix, and the
  // latest one plays once the new output is in place.
  fReady.store(false);
  if (fOutput)
    Retire();
  Adopt(std::move(output), link, midi);
  link->Connect();
}
