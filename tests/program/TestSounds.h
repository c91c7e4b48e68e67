#pragma once

#include <string>

// Writes a short sine tone as a 16-bit WAV file, so tests can make sounds of
// any rate and channel count.
void WriteTone(const std::string& path, int rate, int channels, double seconds = 0.05);
