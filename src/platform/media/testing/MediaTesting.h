#pragma once

#include <string>
#include <vector>

#include "MediaDefs.h"

// Controls of the media kit for tests and benchmarks; the program never uses
// them. Choose an output before the first player is made (or after the last
// one is gone: choosing closes an output that is open). The choice holds for
// the whole process until the next one. The offline and silent outputs are
// set up when the first player is made, on its thread.
//
//   MediaTesting::UseOfflineOutput(48000, 2);
//   BSoundPlayer player(&format);      // opens the offline output
//   player.StartPlaying(sound); player.Start();
//   std::vector<float> out(256 * 2);
//   MediaTesting::Render(out.data(), 256);   // mixes the next 256 frames
//
// Unless said otherwise, calls are safe from any thread.
namespace MediaTesting {

// The output the test itself pulls frames from, at this rate and channel
// count. With threadedReader false no reader thread runs: the test streams
// by calling PumpReader(), which makes underruns deterministic. Gives B_BUSY
// while players exist.
status_t UseOfflineOutput(uint32 rate, uint32 channels, bool threadedReader = true);
// No output at all: players are made, every call returns, nothing sounds.
status_t UseNoOutput();
// The sound server or device, as the program has it (the default).
status_t UseDeviceOutput();
// The JACK client name the device output opens under from its next open on
// ("Padthump" by default, and when name is empty). A test that runs beside
// other processes opening our client gives one of its own: libjack names the
// socket a server sends a client's notifications to after the client and
// user alone, not the server, so two clients of one name opening at the same
// moment, even on different servers, race for one path, and one may be
// handed the other's notifications and never hear its own server go away.
void UseJackClientName(const std::string& name);

// One MIDI message of a render's input, as a JACK port hands it over: its
// bytes and its frame offset from the render's first frame.
struct MidiMessage {
  int64 offset = 0;
  std::vector<uint8> bytes;
};

// Offline output only: mixes the next frames into out (interleaved, frames
// times the channel count), after handing midi to the MIDI input as a JACK
// output's audio thread does. One thread at a time: it stands in for the
// audio thread. B_NO_INIT when no offline output is open.
status_t Render(float* out, int64 frames, const std::vector<MidiMessage>& midi = {});
// Runs one pass of the reader on the calling thread, when it is not
// threaded.
void PumpReader();
// Waits until the reader thread has what the next `frames` frames of every
// sounding stream need; false if it has not within the timeout
// (microseconds).
bool WaitForStreams(int64 frames, bigtime_t timeout);

struct Counters {
  // Periods in which a playback found its stream empty, summed over
  // playbacks.
  uint64 underruns = 0;
  // Playbacks queued, sounding or fading.
  int32 activePlaybacks = 0;
  uint64 renderedFrames = 0;
  // Underflows reported by the device's stream.
  uint64 deviceUnderflows = 0;
  // Playbacks timed to start at a frame already gone when queued.
  uint64 lateStarts = 0;
  // Sounds that took over an early open of a BSoundPrefetch.
  uint64 earlyOpensTaken = 0;
};
Counters GetCounters();
// Early opens of the living BSoundPrefetch objects not yet begun or done.
int32 EarlyOpensUnderWay();

// The open output's format (buffer_size is one period in bytes, 0 offline),
// or a zero frame_rate when none is open.
media_raw_audio_format OutputFormat();
// "jack", "pulse", "alsa", "offline", "none" (no output, or the server is
// gone), or empty before the output is set up. The device output is looked
// for on a thread of its own: the name is empty until that search ends, and
// changes when the output is lost or found again.
std::string OutputName();
// CPU time the reader thread has used, in nanoseconds.
int64 ReaderCpuNanoseconds();
// Monotonic time (steady_clock, in nanoseconds) at which the last period that
// started a playback was mixed; 0 before any.
int64 LastStartNanoseconds();

}  // namespace MediaTesting
