#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "Signal.h"

struct DrumSound {
  std::string_view fileName;
  Signal (*render)();
};

inline constexpr size_t kDrumCount = 10;

// The default kit in pad order: kick on 0, snare, rim shot and clap on the
// bottom row, three toms in the middle, hi-hats and crash on top.
const std::array<DrumSound, kDrumCount>& Drumkit();
