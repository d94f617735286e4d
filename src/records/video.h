// Records of the Shifter, its frame's event log and the renderer's start state.
#pragma once

#include <cstdint>

#include "base/fields.h"

// One timed event, 12 bytes: three little-endian 32-bit fields.
struct VideoEvent {
    int32_t delta;      // cycles since the previous record (the first: since the frame start)
    uint32_t kindWord;  // bits 15-0 the kind (even), bits 31-16 a value for some kinds
    uint32_t data;      // depends on the kind
};
static_assert(sizeof(VideoEvent) == 12);

// Event kinds. Palette writes use 2 * colour index (0x00-0x1E).
constexpr uint32_t PaletteEventKind = 0x00;
constexpr uint32_t VideoCounterEventKind = 0x20;
constexpr uint32_t ResolutionEventKind = 0x22;
constexpr uint32_t RightBorderEventKind = 0x24;
constexpr uint32_t LeftBorderEventKind = 0x26;
constexpr uint32_t HighResCutEventKind = 0x28;
constexpr uint32_t SyncCutEventKind = 0x2A;
constexpr uint32_t LineWidthEventKind = 0x2C;
// 0x2E and 0x30 are the screen write window's (memory.h).
constexpr uint32_t FineScrollEventKind = 0x32;  // data: the STE pixel offset, 0-15

// Delta of the record that closes a frame's log.
constexpr int32_t VideoEventEndDelta = 0x7FFFFFFF;
// Records one frame can hold. A record beyond this is dropped (and counted);
// the slot after the last record is always free for the end marker.
constexpr int VideoEventCapacity = 62346;

struct VideoEventLogState {
    VideoEvent records[VideoEventCapacity + 1];
    int count;            // records written, the end marker not counted
    int32_t runningTime;  // time of the last record; 0 at the frame start
    uint32_t dropped;     // records refused this frame because the log was full
};

// The register page as stored, one byte per offset, in 68000 byte order.
// `regs` is the page's `ShifterRegisters`.
struct ShifterState {
    uint8_t regs[256];
    bool operator==(const ShifterState&) const = default;
};

// Per line of the frame, the positions within the line between which the
// chip fetches display data. {96, 416} at 50 Hz: 160 bytes, one per 2 cycles.
// Sized for the longest frame (the monochrome monitor's 501 lines).
constexpr int FrameLines = 501;
constexpr int32_t LineDisplayStart = 96;
constexpr int32_t LineDisplayEnd = 416;
struct LineBorder {
    int32_t start;
    int32_t end;
};

// Kept from frame to frame.
struct RendererState {
    uint32_t hostPalette[16];  // RGB565 of each colour in both halves
    int32_t resolution;        // 0-3; only bit 0 counts (1 = medium)
    int32_t lineOffset;        // STE line width: words skipped after each line, 0-255
    int32_t fineScroll;        // STE pixel offset, 0-15
    // The last block converted to low-resolution indices.
    uint32_t cacheE, cacheF;    // plane words 0-1 and 2-3 as read
    uint32_t cacheLo, cacheHi;  // nibbles of pixels 0-7 and 8-15
    uint32_t monoColour0Bit;    // bit 0 of colour 0: the monochrome picture's polarity
    bool operator==(const RendererState&) const = default;
};
