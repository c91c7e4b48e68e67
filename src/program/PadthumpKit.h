#pragma once

#include "Drumset.h"

// When path names a drum kit of another drum program (its "drumkit.xml", the
// folder holding one, or a ".h2drumkit" archive of that folder), gives the
// kit as a drumset: SET_VALID with the ten pads' sample paths, or SET_EMPTY
// when the kit cannot be read, has no instrument with a sample, or its
// archive cannot be unpacked. For any other path, gives set back unchanged.
ParsedSet KitAsSet(const char* path, ParsedSet set);

// Whether path opens as a drumset rather than as a sound: a drumset file (by
// its header) or a kit, as KitAsSet names kits.
bool OpensAsDrumset(const char* path);
