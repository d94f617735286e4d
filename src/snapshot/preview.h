// The preview pictures snapshots carry: 400 x 300 RGB555, rows bottom-up
// (the first row is ST line 299).
#pragma once

#include <cstdint>

constexpr int32_t CaptureWidth = 400;
constexpr int32_t CaptureHeight = 300;
constexpr int32_t CapturePixels = CaptureWidth * CaptureHeight;
constexpr int PreviewPixels = CapturePixels;

// The host's preview pictures (no machine state): `live`, what the next save
// stores, filled by the screen capture; `slot`, the picture read from a slot.
struct Previews {
    uint16_t live[CapturePixels];
    uint16_t slot[PreviewPixels];
};
extern Previews previews;  // host-side: pictures, no machine state
