#pragma once

#include <string>
#include <vector>

#include <SupportDefs.h>

// Sound files for tests, written with libsndfile.
namespace TestSounds {

// The default file format: WAV with float samples, which read back exactly.
extern const int kFloatWav;

// Frame f, channel c of a ramp: ascending values, exact in float, negated on
// odd channels so that swapped channels show.
float Ramp(int64 frame, uint32 channel);
std::vector<float> RampFrames(int64 frames, uint32 channels);
std::vector<float> SineFrames(int64 frames, uint32 channels, double rate, double hertz,
                              float amplitude);

// Writes interleaved frames to a file; gives false when libsndfile refuses.
bool Write(const std::string& path, uint32 rate, uint32 channels, const std::vector<float>& frames,
           int format = kFloatWav);
// A short 440 Hz tone as a 16-bit WAV file, for set-up that needs sounds of
// some rate and channel count; throws when it cannot be written.
void WriteTone(const std::string& path, uint32 rate, uint32 channels, double seconds = 0.05);
// Reads a whole file as float frames; empty when it does not open.
std::vector<float> ReadAll(const std::string& path, uint32* rate = nullptr,
                           uint32* channels = nullptr);

}  // namespace TestSounds
