/*
 * Synthesises drum sounds from sines, square waves and filtered noise. Each sound function fills a
 * Signal sample by sample, shaping its sources with exponential envelopes, then calls Finish to
 * fade and level the result. Oscillators, filters and generators are locals that carry state from
 * sample to sample, so the loops must run in time order, yet no sound affects another. Drumkit
 * pairs file names with these functions; nothing is rendered until a caller invokes one.
 */
#include "Drumkit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "Biquad.h"
#include "Random.h"

namespace {

// Loud, with room left for several pads sounding at once.
constexpr double kPeakDecibels = -3.0;
constexpr double kShortFade = 0.01;
// Ringing drums are cut where they are some 40 dB down; a longer fade hides the cut.
constexpr double kLongFade = 0.1;

// Each sound has its own seed, so that no two share their noise.
enum Seed : uint64_t {
  // Only the first value is given and the rest count up from it, so a seed inserted midway would
  // change the noise of the sounds after it.
  kKickSeed = 101,
  kSnareSeed,
  kRimSeed,
  kClapSeed,
  kLowTomSeed,
  kMidTomSeed,
  kHighTomSeed,
  kClosedHatSeed,
  kOpenHatSeed,
  kCrashSeed,
};

// The time is a constant, not a length: the level is about 0.37 after one and 40 dB down after
// about 4.6.
double Decay(double t, double seconds) { return std::exp(-t / seconds); }

double Rise(double t, double seconds) { return std::min(1.0, t / seconds); }

// A sine whose frequency may change every sample; it starts at phase zero,
// so a sound built on it starts without a step.
class Sine {
public:
  double Next(double frequency)
  {
    const double value = std::sin(fPhase);
    // Adding up phase, rather than computing it from the time, keeps the wave continuous when the
    // frequency changes. The wrap keeps the phase small, so precision holds in long sounds.
    fPhase = std::fmod(fPhase + 2.0 * std::numbers::pi * frequency / Signal::kSampleRate,
                       2.0 * std::numbers::pi);
    return value;
  }

private:
  double fPhase = 0.0;
};

// Square waves at inharmonic frequencies: the ringing metal of hats and
// cymbals, before filtering keeps only its upper partials.
class Metal {
public:
  // The phases are sized from the member, since the parameter has been moved from by then; this
  // relies on fFrequencies being declared first. The list must not be empty, because Next divides
  // by its size.
  explicit Metal(std::vector<double> frequencies)
    : fFrequencies(std::move(frequencies)), fPhases(fFrequencies.size(), 0.0)
  {}

  double Next()
  {
    double sum = 0.0;
    for (size_t i = 0; i < fFrequencies.size(); ++i) {
      sum += fPhases[i] < 0.5 ? 1.0 : -1.0;
      fPhases[i] = std::fmod(fPhases[i] + fFrequencies[i] / Signal::kSampleRate, 1.0);
    }
    return sum / static_cast<double>(fFrequencies.size());
  }

private:
  std::vector<double> fFrequencies;
  std::vector<double> fPhases;
};

Signal Kick()
{
  Signal out(1.1);
  Random noise(kKickSeed);
  Biquad beater = Biquad::LowPass(4000.0, 0.7);
  // The pitch starts at 46 + 120 + 260 = 426 Hz and falls to about 90 Hz by 45 ms, when the fast
  // drop is spent.
  Sine body;
  for (size_t i = 0; i < out.Length(); ++i) {
    const double t = Signal::Time(i);
    // A fast drop gives the thump, a slow one the boom under it.
    const double frequency = 46.0 + 120.0 * Decay(t, 0.045) + 260.0 * Decay(t, 0.005);
    // Holds full level for 15 ms; the decay then starts from 1, so there is no jump at the join.
    const double level = t < 0.015 ? 1.0 : Decay(t - 0.015, 0.22);
    const double click = beater.Process(noise.Bipolar()) * Decay(t, 0.003) * 0.35;
    out[i] = std::tanh(1.6 * (body.Next(frequency) * level + click));
  }
  out.Finish(kLongFade, kPeakDecibels);
  return out;
}

Signal Snare()
{
  Signal out(0.55);
  Random noise(kSnareSeed);
  Biquad wiresLow = Biquad::HighPass(1500.0, 0.7);
  Biquad wiresHigh = Biquad::LowPass(9000.0, 0.7);
  Sine head;
  Sine shell;
  for (size_t i = 0; i < out.Length(); ++i) {
    const double t = Signal::Time(i);
    const double bend = 1.0 + 0.25 * Decay(t, 0.008);
    const double tone =
        (0.55 * head.Next(180.0 * bend) + 0.35 * shell.Next(330.0 * bend)) * Decay(t, 0.06);
    // One draw feeds both the wires and the snap; a second would advance the generator and change
    // the whole sound.
    const double hiss = noise.Bipolar();
    const double wires = wiresHigh.Process(wiresLow.Process(hiss)) * Decay(t, 0.12) * 1.2;
    const double snap = hiss * Decay(t, 0.01) * 0.3;
    out[i] = std::tanh(tone + wires + snap);
  }
  out.Finish(kShortFade, kPeakDecibels);
  return out;
}

Signal RimShot()
{
  Signal out(0.2);
  Random noise(kRimSeed);
  Biquad crack = Biquad::BandPass(1700.0, 3.0);
  Biquad rumbleCut = Biquad::HighPass(200.0, 0.7);
  Sine rim;
  Sine wood;
  for (size_t i = 0; i < out.Length(); ++i) {
    const double t = Signal::Time(i);
    const double ring =
        0.55 * rim.Next(1720.0) * Decay(t, 0.010) + 0.45 * wood.Next(520.0) * Decay(t, 0.018);
    const double hit = crack.Process(noise.Bipolar()) * Decay(t, 0.006) * 0.8;
    out[i] = rumbleCut.Process(ring + hit);
  }
  out.Finish(kShortFade, kPeakDecibels);
  return out;
}

Signal Clap()
{
  // Several hands a few milliseconds apart, then the room.
  constexpr std::array<double, 4> kBursts = {0.0, 0.0105, 0.021, 0.031};
  constexpr double kTailStart = 0.031;
  Signal out(0.55);
  Random noise(kClapSeed);
  Biquad body = Biquad::BandPass(1150.0, 1.4);
  Biquad lowCut = Biquad::HighPass(500.0, 0.7);
  for (size_t i = 0; i < out.Length(); ++i) {
    const double t = Signal::Time(i);
    // Taking the largest envelope instead of the sum keeps the level at 1 or less. Just before the
    // second hand the first has fallen to about 0.1, then the level jumps back to 1.
    double level = 0.0;
    for (const double start : kBursts) {
      if (t >= start)
        level = std::max(level, Decay(t - start, 0.0045));
    }
    // The tail starts at 0.75 under the last burst, still at 1, and takes over about 1.3 ms later.
    if (t >= kTailStart)
      level = std::max(level, 0.75 * Decay(t - kTailStart, 0.12));
    out[i] = body.Process(lowCut.Process(noise.Bipolar())) * level;
  }
  out.Finish(kShortFade, kPeakDecibels);
  return out;
}

// Length and decay go together: the three toms last five decay times, which leaves the body at
// about 0.007. The pitch starts half as high again and settles, so the low tom slides from 123 to
// 82 Hz.
Signal Tom(double frequency, double seconds, double decay, uint64_t seed)
{
  Signal out(seconds);
  Random noise(seed);
  Biquad stickFilter = Biquad::LowPass(3000.0, 0.7);
  Sine head;
  Sine overtone;
  for (size_t i = 0; i < out.Length(); ++i) {
    const double t = Signal::Time(i);
    const double pitch = frequency * (1.0 + 0.5 * Decay(t, 0.05));
    const double body = head.Next(pitch) * Decay(t, decay);
    const double upper = overtone.Next(pitch * 1.6) * Decay(t, decay * 0.4) * 0.3;
    const double stick = stickFilter.Process(noise.Bipolar()) * Decay(t, 0.006) * 0.3;
    out[i] = std::tanh(1.3 * (body + upper + stick));
  }
  out.Finish(kLongFade, kPeakDecibels);
  return out;
}

Signal LowTom() { return Tom(82.0, 1.3, 0.26, kLowTomSeed); }
Signal MidTom() { return Tom(116.0, 1.1, 0.22, kMidTomSeed); }
Signal HighTom() { return Tom(164.0, 0.9, 0.18, kHighTomSeed); }

Signal ClosedHat()
{
  Signal out(0.16);
  Random noise(kClosedHatSeed);
  Metal metal({205.3, 304.4, 369.6, 522.7, 540.0, 800.0});
  Biquad band = Biquad::BandPass(10000.0, 1.0);
  Biquad lowCut = Biquad::HighPass(7000.0, 0.7);
  // Noise needs its own filter although the settings match, because a shared one would mix the two
  // histories.
  Biquad noiseCut = Biquad::HighPass(7000.0, 0.7);
  for (size_t i = 0; i < out.Length(); ++i) {
    const double t = Signal::Time(i);
    const double shimmer = lowCut.Process(band.Process(metal.Next()));
    const double sizzle = noiseCut.Process(noise.Bipolar()) * 0.5;
    out[i] = (shimmer + sizzle) * Decay(t, 0.022);
  }
  out.Finish(kShortFade, kPeakDecibels);
  return out;
}

Signal OpenHat()
{
  Signal out(1.1);
  Random noise(kOpenHatSeed);
  // Another set of partials than the closed hat's, so the two do not match
  // sample for sample at their start.
  Metal metal({232.0, 344.0, 418.0, 591.0, 610.0, 904.0});
  Biquad band = Biquad::BandPass(8500.0, 0.9);
  Biquad lowCut = Biquad::HighPass(6000.0, 0.7);
  Biquad noiseCut = Biquad::HighPass(6000.0, 0.7);
  for (size_t i = 0; i < out.Length(); ++i) {
    const double t = Signal::Time(i);
    const double shimmer = lowCut.Process(band.Process(metal.Next()));
    const double sizzle = noiseCut.Process(noise.Bipolar()) * 0.8;
    const double level = Rise(t, 0.002) * (0.7 * Decay(t, 0.3) + 0.3 * Decay(t, 0.05));
    out[i] = (shimmer + sizzle) * level;
  }
  out.Finish(kLongFade, kPeakDecibels);
  return out;
}

Signal Crash()
{
  Signal out(2.4);
  Random noise(kCrashSeed);
  // The partials come from the same generator as the wash, so changing their number or drawing
  // them later would alter the noise too.
  std::vector<double> partials;
  for (int i = 0; i < 12; ++i)
    partials.push_back(noise.Between(300.0, 1800.0));
  Metal metal(std::move(partials));
  Biquad band = Biquad::BandPass(5500.0, 0.6);
  Biquad lowCut = Biquad::HighPass(3000.0, 0.7);
  Biquad noiseLow = Biquad::HighPass(2500.0, 0.7);
  Biquad noiseHigh = Biquad::LowPass(14000.0, 0.7);
  for (size_t i = 0; i < out.Length(); ++i) {
    const double t = Signal::Time(i);
    const double shimmer = lowCut.Process(band.Process(metal.Next())) * 0.5;
    const double wash = noiseHigh.Process(noiseLow.Process(noise.Bipolar())) * 0.7;
    const double level = Rise(t, 0.004) * (0.6 * Decay(t, 0.55) + 0.4 * Decay(t, 0.09));
    out[i] = (shimmer + wash) * level;
  }
  // The wash is still faintly audible at the end: let it die away gently.
  out.Finish(0.25, kPeakDecibels);
  return out;
}

}  // namespace

const std::array<DrumSound, kDrumCount>& Drumkit()
{
  // Built on the first call and shared afterwards. The array size does not catch a missing row: it
  // would leave a null render pointer at the end.
  static const std::array<DrumSound, kDrumCount> kit = {{
      {"Kick.wav", Kick},
      {"Snare.wav", Snare},
      {"RimShot.wav", RimShot},
      {"Clap.wav", Clap},
      {"LowTom.wav", LowTom},
      {"MidTom.wav", MidTom},
      {"HighTom.wav", HighTom},
      {"ClosedHat.wav", ClosedHat},
      {"OpenHat.wav", OpenHat},
      {"Crash.wav", Crash},
  }};
  return kit;
}
