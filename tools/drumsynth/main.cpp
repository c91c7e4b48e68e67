// Synthesises the default drumset's sounds into the directory given, the
// same bytes on every run.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Drumkit.h"
#include "WavFile.h"

// Returns 2 for wrong usage and 1 when the directory or a file fails, stopping there; files
// already written stay.
int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path directory(argv[1]);
  std::error_code error;
  // With the error code passed in, failure is reported instead of thrown, and a directory that
  // already exists is no error.
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::fprintf(stderr, "drumsynth: cannot create %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  for (const DrumSound& sound : Drumkit()) {
    const std::string path = (directory / sound.fileName).string();
    if (!WriteWavFile(path, sound.render().ToPcm16(), Signal::kSampleRate)) {
      std::fprintf(stderr, "drumsynth: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
