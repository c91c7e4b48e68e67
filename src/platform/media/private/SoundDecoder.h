#pragma once

#include <vector>

#include "MediaDefs.h"

class SoundInput;
struct soxr;

// Turns a sound's file into frames of the output's rate and channel count,
// from its first frame on. Making one allocates, so it belongs to the control
// side or the reader thread, never to the audio thread. The same sequence of
// reads always gives the same samples, which lets a stream pick up exactly
// where the sound's head ends.
class SoundDecoder {
public:
  // The file rates it converts from. Sound files are made at 8 kHz
  // (telephone) to 768 kHz (studio masters). A rate far outside holds no
  // sound worth a pad: below 1 kHz nothing but a hum is left, and at 2^31 Hz
  // a file's data lasts microseconds while every frame played costs tens of
  // thousands of frames read and filtered.
  static constexpr uint32 kMinRate = 1000;
  static constexpr uint32 kMaxRate = 768000;

  SoundDecoder(SoundInput& source, uint32 outRate, uint32 outChannels);
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Fills up to frames output frames; fewer only at the end of the sound.
  int64 Read(float* out, int64 frames);
  // Moves past output frames as if they had been read.
  void Skip(int64 frames);

private:
  bool Converting() const { return fResampler != nullptr; }
  int64 ReadInput();
  int64 Convert(float* out, int64 frames);
  void Fold(const float* in, float* out, int64 frames) const;
  void DownmixGains(float* left, float* right) const;
  void Expand(const float* in, float* out, int64 frames) const;

  SoundInput& fSource;
  uint32 fInChannels;
  uint32 fMidChannels;
  uint32 fOutChannels;
  soxr* fResampler = nullptr;
  bool fDownmix = false;
  std::vector<float> fLeftGains;
  std::vector<float> fRightGains;

  int64 fInputPosition = 0;
  std::vector<float> fRaw;
  std::vector<float> fFolded;
  int64 fFoldedFrames = 0;
  int64 fFoldedUsed = 0;
  std::vector<float> fMid;
  bool fInputEnded = false;
  bool fEnded = false;
};
