#pragma once

#include <SupportDefs.h>

// The description of raw audio that a sound gives and a player is made for.
// It is copied whole between them, so its size is part of the interface.
struct media_raw_audio_format {
  float frame_rate;
  uint32 channel_count;
  uint32 format;
  uint32 byte_order;
  uint32 buffer_size;
};
static_assert(sizeof(media_raw_audio_format) == 20, "media_raw_audio_format must stay 20 bytes");

// Sample formats, as the low nibble gives the sample size in bytes.
enum {
  B_AUDIO_UCHAR = 0x11,
  B_AUDIO_SHORT = 0x2,
  B_AUDIO_INT = 0x4,
  B_AUDIO_FLOAT = 0x24,
};

enum {
  B_MEDIA_BIG_ENDIAN = 1,
  B_MEDIA_LITTLE_ENDIAN = 2,
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  B_MEDIA_HOST_ENDIAN = B_MEDIA_BIG_ENDIAN,
#else
  B_MEDIA_HOST_ENDIAN = B_MEDIA_LITTLE_ENDIAN,
#endif
};

typedef int32 play_id;
