#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "AudioOutput.h"
#include "JackOutput.h"
#include "ServerCall.h"

class OutputLink;

// The device output's one owner, a thread of its own: it finds a server
// (JACK, else PulseAudio, else ALSA), opens it, notices when it is lost,
// opens it again when asked, moves to a JACK server that starts while the
// output is elsewhere, and tells its client when an output came or went so
// that the mixer can follow the output's rate. Every server call is made
// here, through ServerCall, so no other thread ever waits on a server.
class OutputOwner {
public:
  // The engine, called on the owner thread.
  class Client {
  public:
    virtual ~Client() = default;
    // An output opened (null: none could be); the mixer is made or rebuilt
    // for its rate before this returns.
    virtual void OutputOpened(const AudioOutput* output) = 0;
    virtual void OutputLost() = 0;
    // Converts heads that are not ready for the mixer's format yet.
    virtual void PrepareHeads() = 0;
    // Where the output's audio thread renders from.
    virtual OutputRenderer& Renderer() = 0;
    // The rate to ask a server that converts rates itself for.
    virtual uint32 PreferredRate() = 0;
  };

  // Starts the thread, which looks for an output at once.
  explicit OutputOwner(Client& client);
  // Stops the thread and ends the output in the background.
  ~OutputOwner();
  OutputOwner(const OutputOwner&) = delete;
  OutputOwner& operator=(const OutputOwner&) = delete;

  // Any thread, returns at once: an output is wanted. While there is none,
  // the owner looks again, but not more often than twice a second.
  void Request();
  // Any thread: heads wait to be converted.
  void WantHeads();
  // Any thread: the output should carry the MIDI input port.
  void WantMidiInput();

  // Any thread.
  bool Ready() const { return fReady.load(); }
  // "jack", "pulse", "alsa", "none", or empty before the first search ends.
  std::string Name() const;
  uint32 PeriodFrames() const;
  uint64 Underflows() const;
  bool MidiInputOpen() const { return fMidiOpen.load(); }

private:
  void Run();
  void Open(bool first);
  void Adopt(std::unique_ptr<AudioOutput> output, std::shared_ptr<OutputLink> link, bool midi);
  // Cuts the output in use from the mix and ends it in the background.
  void Retire();
  void Lose();
  void WatchForJack();
  void FinishJackProbe();
  void TakeOver(std::unique_ptr<AudioOutput> output, std::shared_ptr<OutputLink> link, bool midi);
  void SetStatus(const std::string& name, uint32 period);

  Client& fClient;
  // Shared with a server call still running on it.
  std::shared_ptr<AudioOutput> fOutput;
  std::shared_ptr<OutputLink> fLink;
  std::chrono::steady_clock::time_point fLastAttempt;
  uint64 fLostUnderflows = 0;
  bool fMidiTried = false;

  // The JACK server watched for while the output is elsewhere, and an open
  // of it tried, its link held.
  const std::string fJackSocketPath;
  std::unique_ptr<ServerCall::Pending<AudioOutput>> fJackProbe;
  std::shared_ptr<OutputLink> fProbeLink;
  bool fProbeMidi = false;
  std::chrono::steady_clock::time_point fProbeStarted;
  std::chrono::steady_clock::time_point fNextProbe;
  // The socket last tried, and the opens on it that failed.
  std::optional<JackOutput::Socket> fProbedSocket;
  int32 fProbeFailures = 0;

  std::atomic<bool> fReady{false};
  std::atomic<bool> fMidiOpen{false};
  std::atomic<bool> fMidiWanted{false};
  std::atomic<bool> fRequested{false};
  std::atomic<bool> fHeadsWanted{false};
  mutable std::mutex fStatusLock;
  std::string fName;
  uint32 fPeriod = 0;
  uint64 fUnderflows = 0;

  std::mutex fWakeLock;
  std::condition_variable fWake;
  bool fQuit = false;
  std::thread fThread;
};
