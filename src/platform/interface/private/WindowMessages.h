#pragma once

#include <SupportDefs.h>

// Messages the platform sends a window about its toolkit window.
enum : uint32 {
  // "width" and "height" in pixels: the toolkit window changed size.
  kWindowResized = '_WRZ',
};
