#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SupportDefs.h"

// Drum kits of another drum program: a folder holding a description of the
// kit ("drumkit.xml") beside its samples.
namespace storage {

inline constexpr const char* kKitFileName = "drumkit.xml";

struct KitFileInstrument {
  std::string name;
  // The absolute path of its loudest sample; empty when it has none.
  std::string sample;
};

// Reads the kit description at path: the kit's instruments in its order,
// each with its name and the sample of its loudest layer (the highest
// velocity bound), found inside the instrument, inside its components, or,
// in the oldest kits, as the instrument's one file. Relative sample paths are
// taken from the description's folder. Fails with B_BAD_VALUE when the file
// is no well-formed kit description, B_NAME_NOT_FOUND when the kit has no
// instrument with a sample, as storage::ReadRegularFile does when the file
// cannot be read, and with B_UNSUPPORTED when the kit readers' module cannot
// be loaded.
status_t ReadKitFile(const char* path, std::vector<KitFileInstrument>* instruments);

// The same for a description's bytes, its samples taken from folder.
status_t ParseKitFile(std::string_view content, std::string_view folder,
                      std::vector<KitFileInstrument>* instruments);

}  // namespace storage
