/*
 * Assigns the instruments of a drum kit to the ten pads by the words in their names.
 * PadForInstrumentName splits a name into words once and tests them in a fixed order, leaving hats
 * and toms to helpers that look at the same words again. PadsForKit asks it about the instruments
 * in two passes, strong matches before weak ones, then deals the leftovers to the empty pads.
 */
#include "KitPads.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace {

enum KitPad : int32_t {
  KICK = 0,
  SNARE = 1,
  RIM = 2,
  CLAP = 3,
  LOW_TOM = 4,
  MID_TOM = 5,
  HIGH_TOM = 6,
  CLOSED_HAT = 7,
  OPEN_HAT = 8,
  CYMBAL = 9,
};

// The lower-case words of a name: its runs of ASCII letters.
std::vector<std::string> Words(std::string_view name)
{
  std::vector<std::string> words;
  std::string word;
  for (const char c : name) {
    // Done by hand so that the locale has no say; a byte outside ASCII ends a word as a digit
    // does.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
      word += lower;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is emptied before the next word.
      word.clear();
    }
  }
  if (!word.empty())
    words.push_back(std::move(word));
  return words;
}

class NameWords {
public:
  explicit NameWords(std::string_view name) : fWords(Words(name)) {}

  bool HasAny(std::initializer_list<std::string_view> candidates) const
  {
    return std::any_of(fWords.begin(), fWords.end(), [&](const std::string& word) {
      return std::find(candidates.begin(), candidates.end(), word) != candidates.end();
    });
  }

private:
  std::vector<std::string> fWords;
};

constexpr KitPadMatch Strong(int32_t pad) { return {pad, KIT_MATCH_STRONG}; }
constexpr KitPadMatch Weak(int32_t pad) { return {pad, KIT_MATCH_WEAK}; }

// A hi-hat is open or closed by its other words; one that says neither
// (pedal, plain) is a weak closed one, and a half-open one a weak open one.
KitPadMatch HatMatch(const NameWords& words)
{
  if (words.HasAny({"oh", "ohh"}))
    return Strong(OPEN_HAT);
  if (words.HasAny({"ch", "chh"}))
    return Strong(CLOSED_HAT);
  // Tested before "open", or "Half Open Hat" would count as a strong open hat.
  if (words.HasAny({"semi", "half", "semiopen"}))
    return Weak(OPEN_HAT);
  if (words.HasAny({"open", "opened", "op"}))
    return Strong(OPEN_HAT);
  if (words.HasAny({"closed", "close", "cl"}))
    return Strong(CLOSED_HAT);
  return Weak(CLOSED_HAT);
}

KitPadMatch TomMatch(const NameWords& words)
{
  if (words.HasAny({"floortom", "floor", "low", "lo"}))
    return Strong(LOW_TOM);
  // "Hi-Mid Tom" ends here because mid is tested before high, while "Low-Mid Tom" has already gone
  // to the low tom.
  if (words.HasAny({"mid", "middle", "med"}))
    return Strong(MID_TOM);
  if (words.HasAny({"high", "hi"}))
    return Strong(HIGH_TOM);
  return Weak(MID_TOM);
}

}  // namespace

KitPadMatch PadForInstrumentName(std::string_view name)
{
  const NameWords words(name);
  // Most particular first: a snare's rim shot is a rim shot, not a snare.
  if (words.HasAny({"rim", "rimshot", "rimclick", "stick", "sidestick", "xstick"}))
    return Strong(RIM);
  if (words.HasAny({"clap", "claps", "handclap"}))
    return Strong(CLAP);
  if (words.HasAny({"hh", "hat", "hats", "hihat", "hihats", "oh", "ohh", "ch", "chh"}))
    return HatMatch(words);
  // "Bass Drum" splits into two words and needs both; "bass" alone names no pad.
  if (words.HasAny({"kick", "kik", "bd", "bassdrum"}) ||
      (words.HasAny({"bass"}) && words.HasAny({"drum"})))
    return Strong(KICK);
  if (words.HasAny({"snare", "sd", "snr"}))
    return Strong(SNARE);
  if (words.HasAny({"tom", "toms", "tomtom", "floortom"}))
    return TomMatch(words);
  if (words.HasAny({"crash"}))
    return Strong(CYMBAL);
  if (words.HasAny({"cymbal", "cym", "ride", "splash", "china"}))
    return Weak(CYMBAL);
  return {};
}

DrumsetPaths PadsForKit(std::span<const KitInstrument> instruments)
{
  DrumsetPaths paths;
  std::array<bool, kPadCount> taken = {};
  std::vector<bool> used(instruments.size(), false);
  const auto give = [&](int32_t pad, size_t index) {
    paths[pad] = instruments[index].sample;
    taken[pad] = true;
    used[index] = true;
  };

  for (const KitMatch strength : {KIT_MATCH_STRONG, KIT_MATCH_WEAK}) {
    for (size_t index = 0; index < instruments.size(); ++index) {
      if (used[index] || instruments[index].sample.empty())
        continue;
      const KitPadMatch match = PadForInstrumentName(instruments[index].name);
      // A second strong "Kick" finds the pad taken and stays unused until the filling below.
      if (match.match == strength && IsPadIndex(match.pad) && !taken[match.pad])
        give(match.pad, index);
    }
  }
  // Only moves forward, since an instrument once passed is used or has no sample. With "Snare 1",
  // "Snare 2" and "Cowbell", pad 1 has the first, then pad 0 gets "Snare 2" and pad 2 "Cowbell".
  size_t next = 0;
  for (int32_t pad = 0; pad < kPadCount; ++pad) {
    if (taken[pad])
      continue;
    while (next < instruments.size() && (used[next] || instruments[next].sample.empty()))
      ++next;
    if (next == instruments.size())
      break;
    give(pad, next);
  }
  return paths;
}
