#pragma once

#include <memory>

#include "MediaDefs.h"

class EarlyOpens;

// Opens sound files on threads of its own, ahead of the sounds about to be
// made for them, so that making several sounds one after the other costs the
// maker little more than the slowest open. A sound made for one of the files
// while this lives (BSound on any thread) takes over its early open when the
// file is still exactly as that open found it, and otherwise opens it itself
// as it would without: what a sound's InitCheck() and Format() say never
// depends on an early open, only how long the sound takes to make. A file
// the early open turned down is opened again by its sound, which then gives
// that open's own verdict. Early opens no sound took are closed when this
// goes. Control side only; not for the audio thread.
class BSoundPrefetch {
public:
  // Paths as BEntry(path, true) resolves them; empty and null ones are
  // skipped, and so are files not named as FLAC or Ogg (.flac, .ogg, .oga,
  // .opus), which open about as fast as handing them over.
  BSoundPrefetch(const char* const* paths, int32 count);
  ~BSoundPrefetch();
  BSoundPrefetch(const BSoundPrefetch&) = delete;
  BSoundPrefetch& operator=(const BSoundPrefetch&) = delete;

private:
  std::shared_ptr<EarlyOpens> fOpens;
};
