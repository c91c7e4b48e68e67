#pragma once

#include <string>
#include <vector>

#include <SupportDefs.h>

// Long sound files for the benchmarks, written in chunks so that writing
// them does not itself swell the process.
namespace BenchSounds {

// A 16-bit stereo WAV file of a sine tone.
bool WriteTone(const std::string& path, uint32 rate, double seconds, double hertz);
// Ten such files, pad0.wav to pad9.wav, each with its own pitch.
std::vector<std::string> WriteSet(const std::string& dir, const std::string& prefix, uint32 rate,
                                  double seconds);

// Resident memory of this process, in bytes.
int64 ResidentBytes();
// CPU time of the calling thread, in nanoseconds.
int64 ThreadCpuNanoseconds();

}  // namespace BenchSounds
