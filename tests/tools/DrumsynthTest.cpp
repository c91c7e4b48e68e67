/*
 * Runs the drumsynth program and judges its WAV files by measurement: level, length, spectrum,
 * decay and likeness to one another. The suite set-up generates the sounds once and loads them
 * into static maps, from which the tests read; spectra are added on demand. These share one
 * power-of-two transform size, so their bins line up and can be multiplied pair by pair. The last
 * two tests stand apart from the fixture and check a failing run and the installed default
 * drumset.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Drumset.h"
#include "TempDir.h"

namespace {

// Pad order: the default drumset names them in this order.
const std::vector<std::string> kSounds = {
    "Kick.wav",   "Snare.wav",   "RimShot.wav",   "Clap.wav",    "LowTom.wav",
    "MidTom.wav", "HighTom.wav", "ClosedHat.wav", "OpenHat.wav", "Crash.wav",
};
// The analyses turn bins and sample counts into hertz and seconds with this rate, not with the one
// in the file; a test checks that the two agree.
constexpr int kRate = 48000;

using Spectrum = std::vector<std::complex<double>>;

struct Sound {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<double> samples;
};

// The arguments go through a shell, so callers quote their paths. Gives -1 when the shell does not
// exit normally.
int RunDrumsynth(const std::string& arguments)
{
  const std::string command =
      std::string("\"") + DRUMSYNTH_PATH + "\" " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Sound Read(const std::string& path)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Sound sound;
  // A file that does not open gives rate 0 and no samples, which the tests' own checks then catch.
  if (file == nullptr)
    return sound;
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.format = info.format;
  sound.samples.resize(static_cast<size_t>(info.frames * info.channels));
  // Cuts the buffer down to the samples really read, so a short read leaves no zeros at the end.
  sound.samples.resize(static_cast<size_t>(
      sf_read_double(file, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()))));
  sf_close(file);
  return sound;
}

// Plain arithmetic: unoptimised builds otherwise spend their time in the
// library's multiply, which checks for infinities.
std::complex<double> Multiply(std::complex<double> a, std::complex<double> b)
{
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// An in-place radix-2 transform. The size must be a power of two. The inverse is not divided by
// the size, so going there and back multiplies the data by n.
void Fft(Spectrum& data, bool inverse)
{
  const size_t n = data.size();
  // Puts the values in bit-reversed order; j is i with its bits mirrored. For n = 8, 1 swaps with
  // 4 and 3 with 6. The test i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(data[i], data[j]);
  }
  // Joins neighbouring transforms of half the length into one, from length 2 up to n. The twiddle
  // factor advances by one step for each k.
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(length);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += length) {
      std::complex<double> twiddle(1.0);
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> even = data[start + k];
        const std::complex<double> odd = Multiply(data[start + k + length / 2], twiddle);
        data[start + k] = even + odd;
        data[start + k + length / 2] = even - odd;
        twiddle = Multiply(twiddle, step);
      }
    }
  }
}

Spectrum Transform(const std::vector<double>& samples, size_t size)
{
  Spectrum spectrum(size);
  // The rest of the spectrum stays zero as padding. size must be at least the number of samples,
  // or the copy would run past the end.
  std::copy(samples.begin(), samples.end(), spectrum.begin());
  Fft(spectrum, false);
  return spectrum;
}

double Energy(const std::vector<double>& samples)
{
  double sum = 0.0;
  for (const double sample : samples)
    sum += sample * sample;
  return sum;
}

// The share of a sound's energy between two frequencies.
double BandShare(const Spectrum& spectrum, double low, double high)
{
  const double binWidth = static_cast<double>(kRate) / static_cast<double>(spectrum.size());
  double inBand = 0.0;
  double total = 0.0;
  // Bin 0 is the constant offset and is left out. The upper half only mirrors the lower one for
  // real samples, so it adds nothing to a share.
  for (size_t bin = 1; bin < spectrum.size() / 2; ++bin) {
    const double power = std::norm(spectrum[bin]);
    const double frequency = static_cast<double>(bin) * binWidth;
    total += power;
    if (frequency >= low && frequency < high)
      inBand += power;
  }
  return inBand / total;
}

double StrongestFrequency(const Spectrum& spectrum)
{
  size_t strongest = 1;
  for (size_t bin = 1; bin < spectrum.size() / 2; ++bin) {
    if (std::norm(spectrum[bin]) > std::norm(spectrum[strongest]))
      strongest = bin;
  }
  // The answer is a multiple of the bin width: at 65536 points and 48000 Hz that is about 0.73 Hz.
  return static_cast<double>(strongest) * kRate / static_cast<double>(spectrum.size());
}

// Seconds until all but the last percent of the energy has sounded.
double RingTime(const std::vector<double>& samples)
{
  // Squares are summed from the start until they reach 99 percent of the total. Getting there
  // after 4800 samples gives 0.1 s, however long a faint tail goes on.
  const double target = 0.99 * Energy(samples);
  double sum = 0.0;
  size_t i = 0;
  for (; i < samples.size() && sum < target; ++i)
    sum += samples[i] * samples[i];
  return static_cast<double>(i) / kRate;
}

// Generated once for the whole suite: the analyses below only read it.
class DrumsynthTest : public testing::Test {
protected:
  // The exit status is kept, not asserted, here; the first test reports it. Sounds that cannot be
  // read are stored empty.
  static void SetUpTestSuite()
  {
    fDirectory = std::make_unique<TempDir>();
    fStatus = RunDrumsynth("\"" + fDirectory->Path() + "\"");
    size_t longest = 1;
    for (const std::string& name : kSounds) {
      fSounds[name] = Read(*fDirectory / name);
      longest = std::max(longest, fSounds[name].samples.size());
    }
    // Room for a full linear cross-correlation of the two longest sounds.
    fTransformSize = 1;
    // The padding keeps the correlation from wrapping round onto itself. A longest sound of 120000
    // samples needs 240000 points, so the size becomes 262144.
    while (fTransformSize < 2 * longest)
      fTransformSize <<= 1;
  }
  static void TearDownTestSuite() { fDirectory.reset(); }

  static const Sound& SoundOf(const std::string& name) { return fSounds[name]; }
  // Made on first use: most tests need none.
  static const Spectrum& SpectrumFor(const std::string& name)
  {
    // References from here stay valid when later spectra are added, because std::map does not move
    // its elements. The correlation test holds two at a time and relies on this.
    auto found = fSpectra.find(name);
    if (found == fSpectra.end())
      found = fSpectra.emplace(name, Transform(SoundOf(name).samples, fTransformSize)).first;
    return found->second;
  }

  static inline std::unique_ptr<TempDir> fDirectory;
  static inline int fStatus = -1;
  static inline std::map<std::string, Sound> fSounds;
  static inline size_t fTransformSize = 1;
  static inline std::map<std::string, Spectrum> fSpectra;
};

TEST_F(DrumsynthTest, WritesTheTenSoundsAndNothingElse)
{
  ASSERT_EQ(fStatus, 0);
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(fDirectory->Path()))
    written.insert(entry.path().filename().string());
  // Comparing whole sets catches a missing file and a surplus one alike.
  EXPECT_EQ(written, std::set<std::string>(kSounds.begin(), kSounds.end()));
}

TEST_F(DrumsynthTest, WritesTheSameBytesOnEveryRun)
{
  const TempDir again;
  // The nested folder does not exist yet, so this run also shows that the program makes it.
  ASSERT_EQ(RunDrumsynth("\"" + again.Path() + "/nested\""), 0);
  for (const std::string& name : kSounds) {
    const std::string first = TempDir::Read(*fDirectory / name);
    // Without this, two empty files would pass as equal.
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_EQ(first, TempDir::Read(again.Path() + "/nested/" + name)) << name;
  }
}

TEST_F(DrumsynthTest, EverySoundIsAShortCleanMonoWavAtFullLevel)
{
  const Sound& first = SoundOf(kSounds.front());
  for (const std::string& name : kSounds) {
    SCOPED_TRACE(name);
    const Sound& sound = SoundOf(name);
    ASSERT_FALSE(sound.samples.empty());
    // A drumset load makes every pad's player for pad 0's format.
    EXPECT_EQ(sound.format, first.format);
    EXPECT_EQ(sound.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(sound.rate, kRate);
    EXPECT_EQ(sound.channels, 1);

    const double seconds = static_cast<double>(sound.samples.size()) / kRate;
    EXPECT_GE(seconds, 0.1);
    EXPECT_LE(seconds, 2.5);

    double peak = 0.0;
    double sum = 0.0;
    for (const double sample : sound.samples) {
      peak = std::max(peak, std::abs(sample));
      sum += sample;
    }
    // A peak of -3 dB is about 0.708 of full scale; the tolerance admits roughly 0.700 to 0.716.
    EXPECT_NEAR(20.0 * std::log10(peak), -3.0, 0.1);
    // The mean is the constant offset, which must stay below a thousandth of full scale.
    EXPECT_LT(std::abs(sum / static_cast<double>(sound.samples.size())), 1e-3);

    // Silent ends: starting or stopping on a step would click.
    constexpr double kQuantum = 1.0 / 32768.0;
    // One step of a 16-bit sample is the most that either end may differ from zero.
    EXPECT_LE(std::abs(sound.samples.front()), kQuantum);
    EXPECT_LE(std::abs(sound.samples.back()), kQuantum);
  }
}

struct BandCase {
  const char* name;
  double low;
  double high;
  double share;  // the least share of the energy inside [low, high) Hz
};

TEST_F(DrumsynthTest, EachSoundKeepsItsEnergyInItsOwnBand)
{
  // The bands overlap, so this alone does not tell the sounds apart. 24000 Hz is half the sample
  // rate, the highest frequency the files can hold.
  const BandCase cases[] = {
      {"Kick.wav", 0.0, 200.0, 0.9},         {"Snare.wav", 1000.0, 12000.0, 0.5},
      {"RimShot.wav", 300.0, 3000.0, 0.8},   {"Clap.wav", 500.0, 3000.0, 0.7},
      {"LowTom.wav", 0.0, 300.0, 0.9},       {"MidTom.wav", 0.0, 400.0, 0.9},
      {"HighTom.wav", 0.0, 600.0, 0.9},      {"ClosedHat.wav", 5000.0, 24000.0, 0.9},
      {"OpenHat.wav", 4000.0, 24000.0, 0.9}, {"Crash.wav", 2000.0, 24000.0, 0.9},
  };
  for (const BandCase& c : cases)
    EXPECT_GE(BandShare(SpectrumFor(c.name), c.low, c.high), c.share) << c.name;
}

TEST_F(DrumsynthTest, DrumsRiseInPitchFromKickToHighTom)
{
  const std::vector<std::string> rising = {"Kick.wav", "LowTom.wav", "MidTom.wav", "HighTom.wav"};
  for (size_t i = 1; i < rising.size(); ++i) {
    // Each drum must lie more than a fifth above the one before: after a kick at 50 Hz the low tom
    // has to exceed 60 Hz.
    EXPECT_LT(StrongestFrequency(SpectrumFor(rising[i - 1])) * 1.2,
              StrongestFrequency(SpectrumFor(rising[i])))
        << rising[i - 1] << " against " << rising[i];
  }
}

TEST_F(DrumsynthTest, ClosedHatIsShortestCrashRingsLongest)
{
  const double closed = RingTime(SoundOf("ClosedHat.wav").samples);
  const double open = RingTime(SoundOf("OpenHat.wav").samples);
  const double crash = RingTime(SoundOf("Crash.wav").samples);
  // A closed hat of 0.1 s requires an open hat above 0.3 s, and an open hat of 0.3 s a crash above
  // 0.45 s.
  EXPECT_LT(closed * 3.0, open);
  EXPECT_LT(open * 1.5, crash);
}

// A recording of the program is searched for each pad by cross-correlation,
// so no sound may pass for another at any offset.
TEST_F(DrumsynthTest, NoSoundResemblesAnotherAtAnyOffset)
{
  struct Pair {
    std::string first;
    std::string second;
  };
  std::vector<Pair> pairs;
  for (size_t a = 0; a < kSounds.size(); ++a) {
    // Starting b after a takes each pair once and no sound with itself: ten sounds give 45 pairs.
    for (size_t b = a + 1; b < kSounds.size(); ++b)
      pairs.push_back({kSounds[a], kSounds[b]});
  }
  // Multiplying one spectrum by the conjugate of the other gives, once transformed back, the
  // correlation at every offset in one go.
  const auto cross = [](const Pair& pair) {
    const Spectrum& first = SpectrumFor(pair.first);
    const Spectrum& second = SpectrumFor(pair.second);
    Spectrum product(first.size());
    for (size_t bin = 0; bin < product.size(); ++bin)
      product[bin] = Multiply(first[bin], std::conj(second[bin]));
    return product;
  };
  const auto check = [](const Pair& pair, double peak, size_t size) {
    // The size makes up for the undivided inverse transform, and the root of the energies for
    // loudness. A sound compared with itself would reach 1, so the 0.5 limit means at most half
    // that likeness.
    const double scale =
        static_cast<double>(size) *
        std::sqrt(Energy(SoundOf(pair.first).samples) * Energy(SoundOf(pair.second).samples));
    EXPECT_LT(peak / scale, 0.5) << pair.first << " against " << pair.second;
  };
  // Both correlations are real, so two pairs share one inverse transform:
  // the first comes back as the real part, the second as the imaginary part.
  const size_t size = SpectrumFor(kSounds.front()).size();
  // 45 pairs take 23 inverse transforms; the last pair has no partner and goes alone.
  for (size_t p = 0; p < pairs.size(); p += 2) {
    const bool both = p + 1 < pairs.size();
    Spectrum mixed = cross(pairs[p]);
    if (both) {
      const Spectrum second = cross(pairs[p + 1]);
      // Adds the second product times i: i(a + bi) is -b + ai. This is what puts its correlation
      // in the imaginary part.
      for (size_t bin = 0; bin < size; ++bin)
        mixed[bin] += std::complex<double>(-second[bin].imag(), second[bin].real());
    }
    Fft(mixed, true);
    double firstPeak = 0.0;
    double secondPeak = 0.0;
    for (const std::complex<double>& value : mixed) {
      // The absolute value also counts a match with inverted polarity.
      firstPeak = std::max(firstPeak, std::abs(value.real()));
      secondPeak = std::max(secondPeak, std::abs(value.imag()));
    }
    check(pairs[p], firstPeak, size);
    if (both)
      check(pairs[p + 1], secondPeak, size);
  }
}

TEST(DrumsynthFailureTest, FailsWithoutADirectoryItCanMake)
{
  const TempDir directory;
  // A plain file stands where the parent folder would have to be, so creating the folder fails
  // whatever rights the test runs with. The second run names no folder at all.
  const std::string blocker = directory.Write("file", "not a directory");
  EXPECT_NE(RunDrumsynth("\"" + blocker + "/Drumsets\""), 0);
  EXPECT_NE(RunDrumsynth(""), 0);
}

TEST(DefaultDrumsetTest, NamesTheSoundsInPadOrderBesideTheProgram)
{
  const std::string appDirectory = APP_DIRECTORY;
  const std::string content = TempDir::Read(appDirectory + "/Drumsets/Roland R-8 Set");
  const ParsedSet parsed = ParseSet(content, appDirectory);
  // Stops here if the set is not valid, before its paths are used.
  ASSERT_EQ(parsed.outcome, SET_VALID);
  for (size_t pad = 0; pad < kSounds.size(); ++pad) {
    EXPECT_EQ(parsed.paths[pad], appDirectory + "/Drumsets/" + kSounds[pad]);
    // A missing file reads as rate 0, so this also shows that the named sound exists.
    EXPECT_EQ(Read(parsed.paths[pad]).rate, kRate) << parsed.paths[pad];
  }
  // Relative lines keep the tree movable: it is installed elsewhere.
  std::istringstream lines(content);
  std::string line;
  // The first line is passed over; each line after it has to name something and must not begin
  // with a slash. The empty test comes first because front() needs a character.
  std::getline(lines, line);
  while (std::getline(lines, line))
    EXPECT_TRUE(!line.empty() && line.front() != '/') << line;
}

}  // namespace
