/*
 * Opens a file as a sound source, records its decoded format and hands the source to the engine,
 * all in the constructor, which leaves its outcome in fStatus. From then on an atomic reference
 * count decides how long the object lives.
 */
#include "Sound.h"

#include "AudioEngine.h"
#include "EarlyOpens.h"
#include "SoundSource.h"

BSound::BSound(const entry_ref* ref, bool loadIntoMemory)
{
  if (ref == nullptr) {
    fStatus = B_BAD_VALUE;
    return;
  }
  // A drumset load may have opened the file already (BSoundPrefetch).
  if (!loadIntoMemory)
    fSource = EarlyOpens::Take(ref->path);
  fStatus = fSource ? B_OK : SoundSource::Open(ref->path, loadIntoMemory, &fSource);
  // A failed open leaves fFormat all zero and the engine without this sound.
  if (fStatus != B_OK)
    return;
  fFormat.frame_rate = static_cast<float>(fSource->Rate());
  fFormat.channel_count = fSource->Channels();
  fFormat.format = B_AUDIO_FLOAT;
  fFormat.byte_order = B_MEDIA_HOST_ENDIAN;
  fFormat.buffer_size = 0;
  AudioEngine::Get().AddSound(fSource);
}

BSound::~BSound() = default;

status_t BSound::InitCheck() { return fStatus; }

const media_raw_audio_format& BSound::Format() const { return fFormat; }

BSound* BSound::AcquireRef()
{
  fReferences.fetch_add(1, std::memory_order_relaxed);
  return this;
}

bool BSound::ReleaseRef()
{
  // fetch_sub gives the count before the subtraction, so 1 marks the last holder.
  if (fReferences.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return false;
  delete this;
  return true;
}
