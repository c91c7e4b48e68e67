// A drum kit's description from any bytes, and its ten pads: the promises
// KitFile.h and KitPads.h make about them, read by the kit readers' own code.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "KitFileParser.h"
#include "KitPads.h"

namespace {

constexpr std::string_view kFolder = "/kits/Some Kit";

void Require(bool promise)
{
  if (!promise)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  std::vector<storage::KitFileInstrument> read;
  const status_t status = storage::KitFileParser::Parse(content, kFolder, &read);
  Require(status == B_OK || read.empty());
  if (status != B_OK)
    return 0;

  std::vector<KitInstrument> instruments;
  bool anySample = false;
  for (const storage::KitFileInstrument& instrument : read) {
    // Every sample is absolute: the kit's own are under its folder.
    Require(instrument.sample.empty() || instrument.sample.front() == '/');
    anySample = anySample || !instrument.sample.empty();
    instruments.push_back({instrument.name, instrument.sample});
  }
  Require(anySample);

  // Every pad holds a sample of the kit, each instrument on one pad at most,
  // and a pad stays empty only when the kit has no more samples to give.
  const DrumsetPaths pads = PadsForKit(instruments);
  size_t withSample = 0;
  for (const KitInstrument& instrument : instruments)
    withSample += instrument.sample.empty() ? 0 : 1;
  size_t filled = 0;
  for (const std::string& pad : pads) {
    if (pad.empty())
      continue;
    ++filled;
    bool found = false;
    for (const KitInstrument& instrument : instruments)
      found = found || instrument.sample == pad;
    Require(found);
  }
  Require(filled == std::min<size_t>(withSample, pads.size()));
  return 0;
}
