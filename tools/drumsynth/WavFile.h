#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes mono 16-bit PCM as a canonical RIFF WAVE file. False when the file
// cannot be written in full.
bool WriteWavFile(const std::string& path, const std::vector<int16_t>& samples, int sampleRate);
