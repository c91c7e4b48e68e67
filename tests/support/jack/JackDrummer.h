#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct _jack_client;
struct _jack_port;

// A drummer and a listener on one JACK server, for timing tests to the
// frame. The drummer is a client with a MIDI output port that writes each
// note at its frame; the listener is a client that records two audio ports
// sample by sample from a known frame on. Frames are the server's own
// (jack_last_frame_time), the same for both clients and the program between
// them, so a note's frame and the frame its sound starts at compare exactly.
class JackDrummer {
public:
  struct Note {
    int64_t frame;  // from the start of the take
    std::array<uint8_t, 3> bytes;
  };

  JackDrummer() = default;
  ~JackDrummer();
  JackDrummer(const JackDrummer&) = delete;
  JackDrummer& operator=(const JackDrummer&) = delete;

  // Opens both clients, waits for the ports named to come up, and connects
  // the MIDI output to midiTarget and the two audio sources to the listener.
  // False, with the reason in Error(), unless all of that holds in time.
  bool Open(const std::string& serverName, const std::string& midiTarget,
            const std::array<std::string, 2>& audioSources);
  const std::string& Error() const { return fError; }
  uint32_t PeriodFrames() const { return fPeriod; }
  uint32_t Rate() const { return fRate; }

  // Plays the notes (sorted by frame) in a take of frames frames that starts
  // a little after the call, and waits until the take has been recorded
  // whole. False when it was not within the timeout.
  bool Play(const std::vector<Note>& notes, int64_t frames, std::chrono::milliseconds timeout);
  // The take's two channels; frame 0 is the take's first frame.
  const std::vector<float>& Left() const { return fLeft; }
  const std::vector<float>& Right() const { return fRight; }
  // Stretches of the take (first frame, frame after the last) that cannot
  // be timed to the frame: cycles the server skipped, as in an xrun, or a
  // cycle that began off the server's schedule by more than a millisecond
  // (a stall, and the hurried cycle after it). Either can move the program's
  // frame clock against the system's, under a note on its way to a player.
  struct Gap {
    int64_t begin;
    int64_t end;
    bool stalled;  // the cycles ran, but not on time
  };
  std::vector<Gap> Gaps() const;
  // Notes the drummer could not write because their cycle was skipped.
  uint64_t MissedNotes() const { return fMissedNotes.load(); }

private:
  static int DrumThunk(uint32_t frames, void* self);
  static int ListenThunk(uint32_t frames, void* self);
  int Drum(uint32_t frames);
  int Listen(uint32_t frames);
  bool Disarm(std::chrono::steady_clock::time_point deadline);
  void AddGap(const Gap& gap);

  _jack_client* fDrummer = nullptr;
  _jack_client* fListener = nullptr;
  _jack_port* fMidiOut = nullptr;
  std::array<_jack_port*, 2> fAudioIn = {};
  uint32_t fPeriod = 0;
  uint32_t fRate = 0;

  // Set by Play() before it arms the take; read by the audio threads after.
  std::vector<Note> fNotes;
  std::vector<float> fLeft;
  std::vector<float> fRight;
  int64_t fFrames = 0;
  std::atomic<bool> fArmed{false};
  // The take's first frame on the server's clock; -1 until the drummer
  // picks it.
  std::atomic<int64_t> fStart{-1};
  // Drummer thread only.
  size_t fNextNote = 0;
  // Listener thread only.
  int64_t fListenerExpected = -1;
  // When the last cycle began (jack_get_time), less its frames' share of
  // the take: constant while cycles come on schedule.
  int64_t fListenerPhase = 0;
  bool fListenerTimed = false;
  std::atomic<int64_t> fRecorded{0};
  std::atomic<uint64_t> fMissedNotes{0};
  // Cycles each client has run, counted at their ends.
  std::atomic<uint64_t> fDrummed{0};
  std::atomic<uint64_t> fListened{0};
  // Written by the listener only; room for far more gaps than a take that
  // is worth anything has.
  static constexpr size_t kMaxGaps = 4096;
  std::vector<Gap> fGaps = std::vector<Gap>(kMaxGaps);
  std::atomic<size_t> fGapCount{0};
  std::string fError;
};
