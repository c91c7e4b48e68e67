/*
 * Makes stereo sine-tone WAV files through libsndfile, one or ten at a time, and reads two Linux
 * process counters that benchmarks can sample before and after their work.
 */
#include "BenchSounds.h"

#include <sndfile.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace BenchSounds {

bool WriteTone(const std::string& path, uint32 rate, double seconds, double hertz)
{
  SF_INFO info = {};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    return false;
  const int64 frames = static_cast<int64>(seconds * rate);
  std::vector<float> chunk(8192 * 2);
  bool written = true;
  for (int64 done = 0; done < frames && written; done += 8192) {
    // The last chunk may be short: 20000 frames go out as 8192, 8192 and 3616.
    const int64 n = std::min<int64>(8192, frames - done);
    for (int64 f = 0; f < n; f++) {
      // The phase comes from the frame's place in the whole file, so the wave runs on unbroken
      // across chunks.
      const float value =
          0.05f * static_cast<float>(std::sin(2 * M_PI * hertz * (done + f) / rate));
      chunk[f * 2] = value;
      chunk[f * 2 + 1] = value;
    }
    written = sf_writef_float(file, chunk.data(), n) == n;
  }
  // Closing comes first in the test so that the file is closed even after a failed write.
  return sf_close(file) == 0 && written;
}

std::vector<std::string> WriteSet(const std::string& dir, const std::string& prefix, uint32 rate,
                                  double seconds)
{
  std::vector<std::string> paths;
  for (int pad = 0; pad < 10; pad++) {
    const std::string path = dir + "/" + prefix + std::to_string(pad) + ".wav";
    // One failure gives an empty list, though files already written stay on disk.
    if (!WriteTone(path, rate, seconds, 110.0 * (pad + 1)))
      return {};
    paths.push_back(path);
  }
  return paths;
}

int64 ResidentBytes()
{
  std::ifstream statm("/proc/self/statm");
  int64 size = 0;
  int64 resident = 0;
  // Both fields count pages; the first is read only to reach the second.
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

int64 ThreadCpuNanoseconds()
{
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace BenchSounds
