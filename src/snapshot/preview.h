// The preview pictures snapshots carry: 400 x 300 RGB555, rows bottom-up
// (the first row is ST line 299).
#pragma once

#include <cstdint>

constexpr int32_t CaptureWidth = 400;
constexpr int32_t CaptureHeight = 300;
constexpr int32_t CapturePixels = CaptureWidth * CaptureHeight;
constexpr int PreviewPixels = CapturePixels;

// What the next save stores, filled by the screen capture.
extern uint16_t LivePreview[CapturePixels];
// The picture read from a slot.
extern uint16_t SlotPreview[PreviewPixels];
