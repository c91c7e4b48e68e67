#include "SoundSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "SoundDecoder.h"

// libsndfile reads through these calls on our own descriptor: handed a
// descriptor directly, it closes it when opening fails, even when told not
// to, and a descriptor closed twice may be another thread's.
struct SoundSource::File {
  int descriptor = -1;
  SNDFILE* handle = nullptr;
  int64 position = 0;
  // An MP3 seeks by its Xing table or its bit rate, estimates that a damaged
  // file gets wrong; it is decoded from its start instead.
  bool seeksExactly = true;

  ~File() {
    if (handle != nullptr)
      sf_close(handle);
    if (descriptor >= 0)
      close(descriptor);
  }

  // Moves to a frame, using the caller's buffer to decode past frames.
  bool MoveTo(int64 frame, float* scratch, int64 scratchFrames) {
    if (frame == position)
      return true;
    const int64 target = seeksExactly ? frame : (frame < position ? 0 : position);
    if (target != position) {
      if (sf_seek(handle, target, SEEK_SET) != target)
        return false;
      position = target;
    }
    while (position < frame) {
      const sf_count_t got =
          sf_readf_float(handle, scratch, std::min(scratchFrames, frame - position));
      if (got <= 0)
        return false;
      position += got;
    }
    return true;
  }
};

namespace {

constexpr int64 kWholeSoundChunk = 16384;

int Descriptor(void* data) {
  return static_cast<SoundSource::File*>(data)->descriptor;
}

sf_count_t FileLength(void* data) {
  struct stat info = {};
  return fstat(Descriptor(data), &info) == 0 ? info.st_size : 0;
}

sf_count_t FileSeek(sf_count_t offset, int whence, void* data) {
  return lseek(Descriptor(data), offset, whence);
}

sf_count_t FileRead(void* buffer, sf_count_t count, void* data) {
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t got = read(Descriptor(data), static_cast<char*>(buffer) + done,
                             static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += got;
  }
  return done;
}

sf_count_t FileWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t FileTell(void* data) {
  return lseek(Descriptor(data), 0, SEEK_CUR);
}

// Opens without blocking, so that a FIFO or a device is turned down instead
// of waiting for a writer forever.
status_t OpenRegularFile(const std::string& path, int* fd) {
  *fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0)
    return StatusFromErrno(errno);
  struct stat info = {};
  status_t status = B_OK;
  if (fstat(*fd, &info) != 0)
    status = StatusFromErrno(errno);
  else if (S_ISDIR(info.st_mode))
    status = B_IS_A_DIRECTORY;
  else if (!S_ISREG(info.st_mode))
    status = B_MEDIA_BAD_FORMAT;
  else if (info.st_size == 0)
    status = B_MEDIA_BAD_FORMAT;
  if (status == B_OK && fcntl(*fd, F_SETFL, 0) != 0)
    status = StatusFromErrno(errno);
  if (status != B_OK) {
    close(*fd);
    *fd = -1;
  }
  return status;
}

// A damaged Ogg file can open with an unknown length and then decode
// nothing at all; better turned down than a pad that opens and stays silent.
bool DecodesAnything(SNDFILE* handle, int channels) {
  std::vector<float> frame(static_cast<size_t>(channels));
  return sf_readf_float(handle, frame.data(), 1) == 1 && sf_seek(handle, 0, SEEK_SET) == 0;
}

}  // namespace

SoundSource::~SoundSource() = default;

status_t SoundSource::Open(const std::string& path, std::unique_ptr<SoundSource>* source) {
  if (path.empty())
    return B_ENTRY_NOT_FOUND;
  int fd = -1;
  const status_t status = OpenRegularFile(path, &fd);
  if (status != B_OK)
    return status;

  auto file = std::make_unique<File>();
  file->descriptor = fd;
  SF_INFO info = {};
  SF_VIRTUAL_IO io = {&FileLength, &FileSeek, &FileRead, &FileWrite, &FileTell};
  file->handle = sf_open_virtual(&io, SFM_READ, &info, file.get());
  if (file->handle == nullptr)
    return B_MEDIA_BAD_FORMAT;
  SNDFILE* handle = file->handle;
  std::unique_ptr<SoundSource> opened(new SoundSource());
  file->seeksExactly = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
  opened->fFile = std::move(file);
  if (info.samplerate <= 0 || info.channels <= 0 || info.frames <= 0)
    return B_MEDIA_BAD_FORMAT;
  // Integer files are read as floats in -1..1.
  sf_command(handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  if (!DecodesAnything(handle, info.channels))
    return B_MEDIA_BAD_FORMAT;
  opened->fRate = static_cast<uint32>(info.samplerate);
  opened->fChannels = static_cast<uint32>(info.channels);
  opened->fClaimedFrames = info.frames;
  *source = std::move(opened);
  return B_OK;
}

status_t SoundSource::PrepareHead(uint32 outRate, uint32 outChannels, int64 headFrames,
                                  bool wholeSound) {
  SoundDecoder decoder(*this, outRate, outChannels);
  std::vector<float> head;
  int64 frames = 0;
  bool whole = false;
  if (wholeSound) {
    for (;;) {
      head.resize(static_cast<size_t>((frames + kWholeSoundChunk) * outChannels));
      const int64 got = decoder.Read(head.data() + frames * outChannels, kWholeSoundChunk);
      frames += got;
      if (got < kWholeSoundChunk)
        break;
    }
    whole = true;
  } else {
    head.resize(static_cast<size_t>(headFrames * outChannels));
    frames = decoder.Read(head.data(), headFrames);
    whole = frames < headFrames;
  }
  head.resize(static_cast<size_t>(frames * outChannels));
  head.shrink_to_fit();
  fHead = std::move(head);
  fHeadFrames = frames;
  fHeadIsWhole = whole;
  fHeadRate = outRate;
  fHeadChannels = outChannels;
  return B_OK;
}

bool SoundSource::HasHeadFor(uint32 outRate, uint32 outChannels) const {
  return fHeadRate == outRate && fHeadChannels == outChannels;
}

int64 SoundSource::ReadFrames(int64 position, float* buffer, int64 frames) {
  const std::lock_guard<std::mutex> lock(fFileLock);
  if (!fFile->MoveTo(position, buffer, frames))
    return 0;
  const sf_count_t got = sf_readf_float(fFile->handle, buffer, frames);
  if (got <= 0)
    return 0;
  fFile->position += got;
  return got;
}
