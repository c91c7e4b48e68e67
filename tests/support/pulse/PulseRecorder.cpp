/*
 * Records a server's monitor source on a thread of its own. Start opens the stream, sizes the
 * buffer and only then starts Run, which moves block after block from a blocking read into fHeard.
 * Commit makes each block visible to the test while recording goes on.
 */
#include "PulseRecorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <array>

#include "PulseServer.h"

namespace {

constexpr size_t kChannels = 2;
// Small reads keep the recording's length close to what has been played,
// which is how the tests tell what came before a key and what after.
constexpr size_t kReadFrames = 256;

}  // namespace

PulseRecorder::~PulseRecorder()
{
  // Run looks at the flag between reads, so the join lasts until the current read returns. Only
  // then may the stream be freed.
  fStopping.store(true);
  if (fThread.joinable())
    fThread.join();
  if (fStream != nullptr)
    pa_simple_free(fStream);
}

bool PulseRecorder::Start(const std::string& address, double seconds, ChannelLayout layout)
{
  const pa_sample_spec format = {PA_SAMPLE_FLOAT32LE, PulseServer::kSampleRate, kChannels};
  pa_buffer_attr attributes;
  // -1 leaves a value to the server. Only fragsize is chosen: 256 frames of 2 floats are 2048
  // bytes, about 5 ms at 48 kHz.
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = static_cast<uint32_t>(-1);
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  attributes.fragsize = static_cast<uint32_t>(kReadFrames * kChannels * sizeof(float));
  int error = 0;
  fStream =
      pa_simple_new(address.c_str(), "padthump-recorder", PA_STREAM_RECORD,
                    PulseServer::kMonitorSource, "monitor", &format, nullptr, &attributes, &error);
  if (fStream == nullptr) {
    fError = std::string("cannot record from ") + address + ": " + pa_strerror(error);
    return false;
  }
  fHeard.Reserve(static_cast<size_t>(seconds * PulseServer::kSampleRate),
                 layout == ChannelLayout::kSummed ? 1 : 2);
  fThread = std::thread(&PulseRecorder::Run, this);
  return true;
}

void PulseRecorder::Run()
{
  std::array<float, kReadFrames * kChannels> block;
  while (!fStopping.load()) {
    int error = 0;
    if (pa_simple_read(fStream, block.data(), sizeof block, &error) < 0)
      return;
    // Once the buffer is full the room is empty: nothing is copied, but reading goes on.
    const std::span<float> room = fHeard.Room(kReadFrames);
    if (fHeard.Channels() == kChannels) {
      std::copy(block.begin(), block.begin() + room.size(), room.begin());
    } else {
      for (size_t frame = 0; frame < room.size(); ++frame)
        room[frame] = block[frame * kChannels] + block[frame * kChannels + 1];
    }
    fHeard.Commit(room.size() / fHeard.Channels());
  }
}
