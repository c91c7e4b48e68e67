/*
 * Lays out a take whose correct recording can be computed, then measures a real recording against
 * it. MakeProgramCopy puts the sounds from PadSamples into the copied program's drumset, and
 * MakePlan spaces out the messages. Analyse rebuilds the expected signal from PadSamples and the
 * plan's hits and compares it frame by frame. It needs the maxLatency the plan was made with,
 * because that spacing keeps one hit's sound clear of the next.
 */
#include "MidiTake.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "TestSounds.h"
#include "ProgramCopy.h"

namespace MidiTake {

namespace {

constexpr int kPads = 10;
constexpr float kStep = 0.5f;
// The drum map's two notes of each pad (the second repeats a pad with one).
constexpr int kPadNotes[kPads][2] = {{35, 36}, {38, 40}, {37, 37}, {39, 39}, {41, 43},
                                     {45, 47}, {48, 50}, {42, 44}, {46, 46}, {49, 57}};
// Must share no note with kPadNotes: Analyse expects silence after these, so a mapped note here
// would count as a difference.
constexpr int kUnmapped[] = {0, 34, 51, 52, 53, 55, 56, 58, 59, 60, 81, 127};
constexpr int kVelocities[] = {127, 100, 80, 64, 40, 20};
// Nothing sounds quieter than the quietest hit's first frame by far.
constexpr float kSilence = 1e-6f;

uint8_t Byte(int value) { return static_cast<uint8_t>(value); }

int64_t Length(int pad) { return 600 + 100 * pad; }

}  // namespace

// At i = 0 both the decay and the cosine are 1, so the first sample is exactly kStep. Pad 0 gives
// 600 frames at 300 Hz, pad 9 gives 1500 at 1830 Hz.
std::vector<float> PadSamples(int pad)
{
  const int64_t length = Length(pad);
  const double hertz = 300.0 + 170.0 * pad;
  std::vector<float> samples(static_cast<size_t>(length));
  for (int64_t i = 0; i < length; ++i)
    samples[static_cast<size_t>(i)] =
        static_cast<float>(kStep * std::exp(-static_cast<double>(i) / 250.0) *
                           std::cos(2.0 * M_PI * hertz * static_cast<double>(i) / 48000.0));
  return samples;
}

std::optional<std::string> MakeProgramCopy(const std::string& executable, const TempDir& dir,
                                           int rate)
{
  const std::string app = dir / "app";
  std::error_code error;
  std::filesystem::create_directories(app + "/Drumsets", error);
  if (error || !CopyProgram(executable, app))
    return std::nullopt;
  std::ofstream set(app + "/Drumsets/Roland R-8 Set", std::ios::trunc);
  set << "Padthump 2.0 drumset file\n";
  for (int pad = 0; pad < kPads; ++pad) {
    const std::vector<float> mono = PadSamples(pad);
    std::vector<float> stereo;
    for (const float sample : mono)
      stereo.insert(stereo.end(), {sample, sample});
    const std::string path = dir / ("pad-" + std::to_string(pad) + ".wav");
    if (!TestSounds::Write(path, static_cast<uint32>(rate), 2, stereo))
      return std::nullopt;
    set << path << "\n";
  }
  set.close();
  // Closing first flushes the text, so a failed open or write shows in the stream's state here.
  return set ? std::optional(app + "/Padthump") : std::nullopt;
}

// Messages are added in frame order. With maxLatency 100, a hit on pad 3 (900 frames) at frame 200
// is released at 600, the quiet message comes at 1300, and the next hit falls between 1500 and
// 4500. The result depends on the order of the random draws, so an added or moved draw changes the
// plan a seed gives.
Plan MakePlan(uint32_t seed, int hitCount, int64_t maxLatency, int pads)
{
  std::mt19937 random(seed);
  auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  Plan plan;
  int64_t frame = 2 * maxLatency;
  for (int i = 0; i < hitCount; ++i) {
    const int pad = pick(pads);
    const int note = kPadNotes[pad][pick(2)];
    const int channel = pick(16);
    const int velocity = kVelocities[i % static_cast<int>(std::size(kVelocities))];
    plan.hits.push_back({frame, pad, velocity});
    plan.notes.push_back({frame, {Byte(0x90 | channel), Byte(note), Byte(velocity)}});

    // While it rings: its own note released, as a note-off or as a
    // velocity-0 note-on, must not cut it.
    const int64_t ringing = frame + maxLatency + Length(pad) / 3;
    const uint8_t release = i % 2 == 0 ? Byte(0x80 | channel) : Byte(0x90 | channel);
    plan.notes.push_back({ringing, {release, Byte(note), Byte(i % 2 == 0 ? 64 : 0)}});

    // After it, in silence: a note no pad has, a velocity-0 note-on or a
    // note-off of some other pad's note.
    const int64_t quiet = frame + maxLatency + Length(pad) + maxLatency;
    // Drawn from all ten pads, even when pads limits the hits to fewer.
    const int other = kPadNotes[pick(kPads)][pick(2)];
    switch (i % 3) {
      case 0:
        plan.notes.push_back(
            {quiet, {Byte(0x90 | pick(16)), Byte(kUnmapped[pick(std::size(kUnmapped))]), 100}});
        break;
      case 1:
        plan.notes.push_back({quiet, {Byte(0x90 | pick(16)), Byte(other), 0}});
        break;
      default:
        plan.notes.push_back({quiet, {Byte(0x80 | pick(16)), Byte(other), 100}});
        break;
    }
    // The next hit at a random frame, so hits fall all over the cycle.
    frame = quiet + 2 * maxLatency + std::uniform_int_distribution<int64_t>(0, 3000)(random);
  }
  plan.frames = frame + 2 * maxLatency;
  return plan;
}

Heard Analyse(const Plan& plan, const std::vector<float>& left, const std::vector<float>& right,
              const std::vector<JackDrummer::Gap>& gaps, int64_t maxLatency)
{
  Heard heard;
  const auto size = static_cast<int64_t>(std::min(left.size(), right.size()));
  std::vector<double> expected(static_cast<size_t>(size), 0.0);
  std::vector<bool> judged(static_cast<size_t>(size), true);
  for (size_t i = 0; i < plan.hits.size(); ++i) {
    const Hit& hit = plan.hits[i];
    // A gap just before the note may already have moved the program's
    // frame clock.
    const int64_t begin = std::max<int64_t>(0, hit.frame - maxLatency);
    const int64_t end = i + 1 < plan.hits.size() ? plan.hits[i + 1].frame : size;
    // Plain overlap of half-open ranges: with begin 1400, a gap from 1350 to 1400 spoils nothing,
    // one to 1401 does.
    const bool spoiled = std::any_of(gaps.begin(), gaps.end(), [&](const JackDrummer::Gap& gap) {
      return gap.begin < end && gap.end > begin;
    });
    heard.spoiled.push_back(spoiled);
    if (spoiled) {
      std::fill(judged.begin() + hit.frame, judged.begin() + std::min(end, size), false);
      // Placeholders keep latencies and levels in step with plan.hits.
      heard.latencies.push_back(-1);
      heard.levels.push_back(0.0);
      continue;
    }
    int64_t onset = -1;
    // The last frame tried is hit.frame + maxLatency itself, so a hit exactly that late still
    // counts.
    for (int64_t at = hit.frame; at < std::min(size, hit.frame + maxLatency + 1); ++at) {
      if (std::fabs(left[static_cast<size_t>(at)]) > kSilence) {
        onset = at;
        break;
      }
    }
    heard.latencies.push_back(onset < 0 ? -1 : onset - hit.frame);
    heard.levels.push_back(onset < 0 ? 0.0 : left[static_cast<size_t>(onset)] / kStep);
    // Velocity 64 gives 64 / 127 = 0.504, squared 0.254, so the first sample should be about
    // 0.127.
    const double share = hit.velocity / 127.0;
    const std::vector<float> samples = PadSamples(hit.pad);
    // A hit that was not heard is still expected, at its note's own frame, so a missing sound also
    // shows in worstDifference.
    const int64_t start = onset < 0 ? hit.frame : onset;
    for (size_t i = 0; i < samples.size() && start + static_cast<int64_t>(i) < size; ++i)
      expected[static_cast<size_t>(start) + i] += share * share * samples[i];
  }
  for (int64_t at = 0; at < size; ++at) {
    const auto index = static_cast<size_t>(at);
    if (!judged[index])
      continue;
    // Where no hit rings, expected is 0, so a message that wrongly sounds shows up here, as does a
    // sound cut short by its release.
    const double difference = std::max(std::fabs(left[index] - expected[index]),
                                       std::fabs(right[index] - expected[index]));
    // Strictly greater keeps the earliest of equal differences; worstFrame stays -1 when nothing
    // differs.
    if (difference > heard.worstDifference) {
      heard.worstDifference = difference;
      heard.worstFrame = at;
    }
  }
  return heard;
}

}  // namespace MidiTake
