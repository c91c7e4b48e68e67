#include "SoundSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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
  // The frame decoded when the file was opened. The handle is left after it
  // rather than sought back: a FLAC seek to the start decodes its first
  // block again, twice the cost of the whole check.
  std::vector<float> firstFrame;

  // The file as it was opened. A file rewritten in place (as cp does) keeps
  // its inode, so the descriptor reads the new bytes, which the handle would
  // decode with the old format: full-scale noise.
  off_t size = 0;
  timespec modified = {};
  // Which file it was and when its inode last changed, for a sound that
  // takes over an early open.
  dev_t device = 0;
  ino_t inode = 0;
  timespec statusChanged = {};
  std::string lead;
  std::string leadNow;

  ~File()
  {
    if (handle != nullptr)
      sf_close(handle);
    if (descriptor >= 0)
      close(descriptor);
  }

  // Notes what the file is now; false when it cannot be told.
  bool Remember()
  {
    struct stat info = {};
    if (fstat(descriptor, &info) != 0)
      return false;
    size = info.st_size;
    modified = info.st_mtim;
    device = info.st_dev;
    inode = info.st_ino;
    statusChanged = info.st_ctim;
    return ReadLead(&lead);
  }

  // Whether path still names this file, untouched since it was opened: any
  // write, truncation, chmod or replacement changes its status time or its
  // inode.
  bool StillAt(const std::string& path)
  {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode &&
           info.st_ctim.tv_sec == statusChanged.tv_sec &&
           info.st_ctim.tv_nsec == statusChanged.tv_nsec && StillAsRemembered();
  }

  // Whether the file is still as remembered. Headers sit at the start of a
  // file, so one rewritten in another format shows in its first bytes even
  // when its size and time stay the same. Reads through the descriptor: not
  // for the audio thread.
  bool StillAsRemembered()
  {
    struct stat info = {};
    if (fstat(descriptor, &info) != 0 || info.st_size != size ||
        info.st_mtim.tv_sec != modified.tv_sec || info.st_mtim.tv_nsec != modified.tv_nsec)
      return false;
    return ReadLead(&leadNow) && leadNow == lead;
  }

  // Moves to a frame, using the caller's buffer to decode past frames.
  bool MoveTo(int64 frame, float* scratch, int64 scratchFrames)
  {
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

private:
  static constexpr off_t kLeadBytes = 4096;

  bool ReadLead(std::string* bytes) const
  {
    bytes->resize(static_cast<size_t>(std::min(size, kLeadBytes)));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t got =
          pread(descriptor, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
};

namespace {

constexpr int64 kWholeSoundChunk = 16384;

int Descriptor(void* data) { return static_cast<SoundSource::File*>(data)->descriptor; }

sf_count_t FileLength(void* data)
{
  struct stat info = {};
  return fstat(Descriptor(data), &info) == 0 ? info.st_size : 0;
}

sf_count_t FileSeek(sf_count_t offset, int whence, void* data)
{
  return lseek(Descriptor(data), offset, whence);
}

sf_count_t FileRead(void* buffer, sf_count_t count, void* data)
{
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

sf_count_t FileWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t FileTell(void* data) { return lseek(Descriptor(data), 0, SEEK_CUR); }

// Opens without blocking, so that a FIFO or a device is turned down instead
// of waiting for a writer forever.
status_t OpenRegularFile(const std::string& path, int* fd)
{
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
// The frame is kept for the first read.
bool DecodesAnything(SoundSource::File* file, int channels)
{
  file->firstFrame.resize(static_cast<size_t>(channels));
  if (sf_readf_float(file->handle, file->firstFrame.data(), 1) != 1)
    return false;
  file->position = 1;
  return true;
}


// The channel map, when the file has one; empty otherwise.
std::vector<ChannelRole> ReadRoles(SNDFILE* handle, int channels)
{
  std::vector<int> map(static_cast<size_t>(channels));
  if (sf_command(handle, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
    return {};
  std::vector<ChannelRole> roles;
  for (int position : map) {
    switch (position) {
      case SF_CHANNEL_MAP_LEFT:
      case SF_CHANNEL_MAP_FRONT_LEFT:
        roles.push_back(ChannelRole::kLeft);
        break;
      case SF_CHANNEL_MAP_RIGHT:
      case SF_CHANNEL_MAP_FRONT_RIGHT:
        roles.push_back(ChannelRole::kRight);
        break;
      case SF_CHANNEL_MAP_CENTER:
      case SF_CHANNEL_MAP_FRONT_CENTER:
      case SF_CHANNEL_MAP_MONO:
        roles.push_back(ChannelRole::kCentre);
        break;
      case SF_CHANNEL_MAP_LFE:
        roles.push_back(ChannelRole::kLfe);
        break;
      case SF_CHANNEL_MAP_REAR_LEFT:
      case SF_CHANNEL_MAP_SIDE_LEFT:
        roles.push_back(ChannelRole::kSurroundLeft);
        break;
      case SF_CHANNEL_MAP_REAR_RIGHT:
      case SF_CHANNEL_MAP_SIDE_RIGHT:
        roles.push_back(ChannelRole::kSurroundRight);
        break;
      default:
        roles.push_back(ChannelRole::kOther);
        break;
    }
  }
  return roles;
}

}  // namespace

status_t SoundSource::Open(const std::string& path, bool wholeInMemory,
                           std::shared_ptr<SoundSource>* source)
{
  if (path.empty())
    return B_ENTRY_NOT_FOUND;
  int fd = -1;
  const status_t status = OpenRegularFile(path, &fd);
  if (status != B_OK)
    return status;

  auto file = std::make_unique<File>();
  file->descriptor = fd;
  if (!file->Remember())
    return B_MEDIA_BAD_FORMAT;
  SF_INFO info = {};
  SF_VIRTUAL_IO io = {&FileLength, &FileSeek, &FileRead, &FileWrite, &FileTell};
  file->handle = sf_open_virtual(&io, SFM_READ, &info, file.get());
  if (file->handle == nullptr)
    return B_MEDIA_BAD_FORMAT;
  SNDFILE* handle = file->handle;
  std::shared_ptr<SoundSource> opened(new SoundSource());
  opened->fWholeInMemory = wholeInMemory;
  file->seeksExactly = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
  opened->fFile = std::move(file);
  if (info.samplerate < static_cast<int>(SoundDecoder::kMinRate) ||
      info.samplerate > static_cast<int>(SoundDecoder::kMaxRate) || info.channels <= 0 ||
      info.frames <= 0)
    return B_MEDIA_BAD_FORMAT;
  // Integer files are read as floats in -1..1.
  sf_command(handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  if (!DecodesAnything(opened->fFile.get(), info.channels))
    return B_MEDIA_BAD_FORMAT;
  // A file written to while it was opened may have been read in part as the
  // old file and in part as the new.
  if (!opened->fFile->StillAsRemembered())
    return B_MEDIA_BAD_FORMAT;
  opened->fPath = path;
  opened->fRate = static_cast<uint32>(info.samplerate);
  opened->fChannels = static_cast<uint32>(info.channels);
  if (info.channels > 2)
    opened->fRoles = ReadRoles(handle, info.channels);
  *source = std::move(opened);
  return B_OK;
}

SoundSource::~SoundSource() = default;

bool SoundSource::StillAt(const std::string& path)
{
  const std::lock_guard<std::mutex> lock(fFileLock);
  return !fFileChanged && fFile->StillAt(path);
}

void SoundSource::PrepareHead(uint32 outRate, uint32 outChannels, int64 headFrames)
{
  {
    // An output back at a rate it had before finds the head made then.
    const std::lock_guard<std::mutex> lock(fHeadLock);
    for (const auto& kept : fHeads) {
      if (kept->Fits(outRate, outChannels)) {
        fCurrentHead.store(kept.get(), std::memory_order_release);
        return;
      }
    }
  }
  auto head = std::make_unique<SoundHead>();
  SoundDecoder decoder(*this, outRate, outChannels);
  if (fWholeInMemory) {
    for (;;) {
      head->samples.resize(static_cast<size_t>((head->frames + kWholeSoundChunk) * outChannels));
      const int64 got =
          decoder.Read(head->samples.data() + head->frames * outChannels, kWholeSoundChunk);
      head->frames += got;
      if (got < kWholeSoundChunk)
        break;
    }
    head->whole = true;
  } else {
    head->samples.resize(static_cast<size_t>(headFrames * outChannels));
    head->frames = decoder.Read(head->samples.data(), headFrames);
    head->whole = head->frames < headFrames;
  }
  head->samples.resize(static_cast<size_t>(head->frames * outChannels));
  head->samples.shrink_to_fit();
  head->rate = outRate;
  head->channels = outChannels;
  const std::lock_guard<std::mutex> lock(fHeadLock);
  fCurrentHead.store(head.get(), std::memory_order_release);
  fHeads.push_back(std::move(head));
}

bool SoundSource::HasHeadFor(uint32 outRate, uint32 outChannels) const
{
  const SoundHead* head = CurrentHead();
  return head != nullptr && head->Fits(outRate, outChannels);
}

int64 SoundSource::ReadFrames(int64 position, float* buffer, int64 frames)
{
  const std::lock_guard<std::mutex> lock(fFileLock);
  // Looked at before a read, so that nothing is decoded from a changed file,
  // and after it, so that frames read from bytes written meanwhile are
  // dropped rather than played.
  if (!FileUnchanged())
    return 0;
  int64 done = 0;
  if (position == 0 && fFile->position == 1 && frames > 0) {
    // Straight on from the frame the open decoded, without a seek.
    std::copy(fFile->firstFrame.begin(), fFile->firstFrame.end(), buffer);
    done = 1;
  } else if (!fFile->MoveTo(position, buffer, frames)) {
    return 0;
  }
  const int64 channels = static_cast<int64>(fChannels);
  const sf_count_t got =
      done < frames ? sf_readf_float(fFile->handle, buffer + done * channels, frames - done) : 0;
  if (got > 0) {
    fFile->position += got;
    done += got;
  }
  if (done == 0)
    return 0;
  return FileUnchanged() ? done : 0;
}

bool SoundSource::FileUnchanged()
{
  if (fFileChanged)
    return false;
  if (fFile->StillAsRemembered())
    return true;
  // From now on the sound ends where its head does: its file no longer holds
  // what the head was made from. A new sound for the path reads the new file.
  fFileChanged = true;
  std::fprintf(stderr,
               "padthump: %s changed after it was loaded; it plays only its start until it is "
               "loaded again\n",
               fPath.c_str());
  return false;
}
