#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "AudioOutput.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// The output on a JACK server, straight on libjack: one client, "Padthump",
// opened once, with the output ports "outport 0" and "outport 1" connected
// to the server's playback ports, and on request the MIDI input port
// "midi_in", read in the same process callback as the mix is made in.
//
// Every call here talks to the server and may block for as long as it is
// stopped: the owner thread makes them through ServerCall, never another
// thread.
class JackOutput : public AudioOutput {
public:
  // Opens and starts the client on the running server (never starting one);
  // null when there is none. With midi the MIDI port is made at once.
  static std::unique_ptr<JackOutput> Open(OutputRenderer* renderer, bool midi);
  // The client name of the next opens; empty gives back "Padthump".
  static void SetClientName(const std::string& name);

  // A server's socket, told apart from one its name had before.
  struct Socket {
    uint64 inode = 0;
    int64 changed = 0;
    bool operator==(const Socket&) const = default;
  };
  // Where the server the next open would ask (JACK_DEFAULT_SERVER's, else
  // "default") has its socket. Reads the environment.
  static std::string ServerSocketPath();
  // The socket at path, found without a server call (a stat, any thread):
  // none means no server runs, but one killed outright leaves its socket
  // behind.
  static std::optional<Socket> FindServerSocket(const std::string& path);
  // Deactivates and closes the client.
  ~JackOutput() override;
  JackOutput(const JackOutput&) = delete;
  JackOutput& operator=(const JackOutput&) = delete;

  const char* Name() const override { return "jack"; }
  uint32 Rate() const override { return fRate; }
  uint32 Channels() const override { return kChannels; }
  uint32 PeriodFrames() const override { return fPeriod; }
  bool Failed() const override { return fShutDown.load(); }
  uint64 Underflows() const override { return fXruns.load(std::memory_order_relaxed); }
  bool AddMidiInput() override;

private:
  static constexpr uint32 kChannels = 2;

  JackOutput(jack_client_t* client, OutputRenderer* renderer);
  bool Start(bool midi);
  static int Process(uint32 frames, void* self);
  static void ShutDown(void* self);
  static int Xrun(void* self);

  jack_client_t* const fClient;
  OutputRenderer* const fRenderer;
  jack_port_t* fPorts[kChannels] = {};
  std::atomic<jack_port_t*> fMidiPort{nullptr};
  bool fActive = false;
  uint32 fRate = 0;
  uint32 fPeriod = 0;
  std::atomic<bool> fShutDown{false};
  std::atomic<uint64> fXruns{0};
  // The mix is made interleaved here, a slice of the period at a time.
  std::unique_ptr<float[]> fScratch;
};
