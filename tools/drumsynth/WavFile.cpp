/*
 * Builds the whole file in memory, header first and samples after, then writes it in one call.
 * Sizes in the header come from the sample count, so nothing needs patching afterwards.
 */
#include "WavFile.h"

#include <fstream>
#include <string_view>

namespace {

constexpr uint16_t kPcmFormat = 1;
constexpr uint16_t kChannels = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;

// WAVE is little-endian whatever the host is, so bytes are laid out by hand.
class LittleEndian {
public:
  void Tag(std::string_view tag) { fBytes.append(tag); }
  void U16(uint16_t value)
  {
    fBytes.push_back(static_cast<char>(value & 0xFF));
    fBytes.push_back(static_cast<char>(value >> 8));
  }
  void U32(uint32_t value)
  {
    U16(static_cast<uint16_t>(value & 0xFFFF));
    U16(static_cast<uint16_t>(value >> 16));
  }
  const std::string& Bytes() const { return fBytes; }

private:
  std::string fBytes;
};

}  // namespace

bool WriteWavFile(const std::string& path, const std::vector<int16_t>& samples, int sampleRate)
{
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size()) * kBlockAlign;
  LittleEndian out;
  out.Tag("RIFF");
  // The 36 counts what follows this field before the samples: 4 for WAVE, 24 for the format chunk
  // and 8 for the data header.
  out.U32(36 + dataBytes);
  out.Tag("WAVE");
  out.Tag("fmt ");
  out.U32(16);
  out.U16(kPcmFormat);
  out.U16(kChannels);
  out.U32(static_cast<uint32_t>(sampleRate));
  out.U32(static_cast<uint32_t>(sampleRate) * kBlockAlign);
  out.U16(kBlockAlign);
  out.U16(kBitsPerSample);
  out.Tag("data");
  out.U32(dataBytes);
  for (const int16_t sample : samples)
    out.U16(static_cast<uint16_t>(sample));

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.Bytes().data(), static_cast<std::streamsize>(out.Bytes().size()));
  // Closing flushes the buffer, so a late write error shows in the returned state; a failed open
  // does too.
  file.close();
  return static_cast<bool>(file);
}
