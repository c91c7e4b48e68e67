// ParseSet on any bytes, and the promises Drumset.h makes about it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Drumset.h"

namespace {

constexpr std::string_view kAppDirectory = "/apps/pads";

void Require(bool promise)
{
  if (!promise)
    std::abort();
}

bool Same(const ParsedSet& a, const ParsedSet& b)
{
  return a.outcome == b.outcome && a.paths == b.paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const ParsedSet parsed = ParseSet(content, kAppDirectory);
  Require((parsed.outcome == SET_EMPTY) == content.empty());

  bool allSet = parsed.outcome == SET_VALID;
  for (const std::string& path : parsed.paths) {
    if (parsed.outcome != SET_VALID)
      Require(path.empty());
    else if (!path.empty())
      Require(path.front() == '/' && path.find('\n') == std::string::npos);
    allSet = allSet && !path.empty();
  }

  // Whatever follows complete content cannot change the result.
  if (SetContentComplete(content))
    Require(Same(ParseSet(std::string(content) + "/more\n/lines\n", kAppDirectory), parsed));

  // Saved and read back, ten set paths come back as they were.
  if (allSet && SetIsStorable(parsed.paths))
    Require(Same(ParseSet(FormatSet(parsed.paths), "/elsewhere"), parsed));
  return 0;
}
