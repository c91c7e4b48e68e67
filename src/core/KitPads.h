#pragma once

#include <span>
#include <string>
#include <string_view>

#include "Drumset.h"
#include "Pads.h"

// One instrument of a drum kit made for another drum program: its name and
// the path of the sample it plays loudest, empty when it has none.
struct KitInstrument {
  std::string name;
  std::string sample;
};

// How sure a name is of its pad: a strong name ("Closed HH") wins over a
// weak one ("Pedal HH") for the same pad, whichever comes first in the kit.
enum KitMatch {
  KIT_MATCH_STRONG,
  KIT_MATCH_WEAK,
  KIT_MATCH_NONE,
};

struct KitPadMatch {
  int32_t pad = -1;
  KitMatch match = KIT_MATCH_NONE;
};

// The pad an instrument's name says it is, in the default set's order: 0
// kick, 1 snare, 2 rim shot or stick, 3 clap, 4 low or floor tom, 5 mid tom,
// 6 high tom, 7 closed hi-hat, 8 open hi-hat, 9 crash or other cymbal. Only
// whole words count, without regard to case; digits and punctuation part
// words ("Snare1", "Hi-Hat"), so "BassDrum" is one word and "Kickdrum" names
// nothing.
KitPadMatch PadForInstrumentName(std::string_view name);

// The ten pad paths of a kit: each pad takes the instrument whose name names
// it best, the first of equals; the instruments left then fill the pads
// still empty, in the kit's order. An instrument without a sample takes no
// pad, and pads beyond the kit's instruments stay empty.
DrumsetPaths PadsForKit(std::span<const KitInstrument> instruments);
