#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "MediaDefs.h"
#include "MediaTesting.h"

class BSound;
class Mixer;
class RtAudioOutput;
class StreamReader;

// The media layer's one output stream, its mixer and its reader thread,
// shared by every sound and player of the process. Sounds and players call in
// from the control side (the program's window thread); the audio thread only
// ever runs the mixer's render.
class AudioEngine {
public:
  enum Mode { kDevice, kOffline, kSilent };

  static AudioEngine& Get();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  void AddSound(BSound* sound);
  void RemoveSound(BSound* sound);

  // Gives a player slot, opening the output with the first player; -1 when
  // there is no output.
  int32 AddPlayer();
  void RemovePlayer(int32 slot);
  play_id Play(int32 slot, BSound* sound);
  void Stop(int32 slot, bool block, bool flush);
  status_t Start(int32 slot);
  bool Running(int32 slot);
  void SetVolume(int32 slot, float volume);
  float Volume(int32 slot);

  // For tests and benchmarks only; see MediaTesting.h.
  status_t Choose(Mode mode, uint32 rate, uint32 channels, bool threadedReader);
  status_t Render(float* out, int64 frames);
  void PumpReader();
  MediaTesting::Counters GetCounters();
  media_raw_audio_format OutputFormat();
  std::string OutputName();
  int64 ReaderCpuNanoseconds();
  int64 LastStartNanoseconds();

private:
  AudioEngine();
  ~AudioEngine();

  void OpenOutput();
  void CloseOutput();
  void PrepareHeads();
  void EndOrphanedVoices(int32 keptPlayer);
  void WatchDevice();
  void ReviveDevice(int32 slot);
  static void RenderDevice(void* cookie, float* out, int64 frames);

  // Order of taking: fLock, then fDeviceLock, then fSoundsLock.
  std::mutex fLock;
  std::mutex fDeviceLock;
  std::mutex fSoundsLock;

  std::set<BSound*> fSounds;
  Mode fMode = kDevice;
  uint32 fOfflineRate = 48000;
  uint32 fOfflineChannels = 2;
  bool fThreadedReader = true;

  bool fOpened = false;
  int32 fPlayerCount = 0;
  std::unique_ptr<Mixer> fMixer;
  // What the device's audio thread renders with.
  std::atomic<Mixer*> fLiveMixer{nullptr};
  std::atomic<uint32> fDeviceChannels{2};
  std::atomic<int32> fCallbacksRunning{0};
  std::unique_ptr<StreamReader> fReader;
  std::unique_ptr<RtAudioOutput> fDevice;
  std::string fDeviceName;
  uint32 fPeriodFrames = 0;
  uint64 fLostUnderflows = 0;
  std::chrono::steady_clock::time_point fLastRevival;
  std::atomic<bool> fDeviceLost{false};
  std::atomic<int32> fNextPlayId{1};
};
