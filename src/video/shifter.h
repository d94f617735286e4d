// The video chip's registers on page 0xFF8200, the frame's video event log and
// the video timing that depends on them: border tricks and the video address
// counter. Nothing is drawn here; the renderer replays the log at frame end.
#pragma once

#include <cstdint>

#include "base/fields.h"

// ---------------------------------------------------------------------------
// Video event log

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
extern VideoEventLogState VideoEventLog;

// Appends a record at `time`: delta = time - running time, then the running
// time becomes `time`. When the log is full the record is dropped and the
// running time stays.
void LogVideoEvent(int32_t time, uint32_t kindWord, uint32_t data);
// Writes the end marker (delta 0x7FFFFFFF, kind and data 0) after the last
// record. A record logged afterwards takes its place.
void VideoEventLogEnd();
// Empties the log: no records, running time 0, nothing dropped.
void VideoEventLogClear();

// ---------------------------------------------------------------------------
// Registers and timing

// The register page as stored, one byte per offset, in 68000 byte order.
// `regs` is the page's `ShifterRegisters`.
struct ShifterState {
    uint8_t regs[256];
    bool operator==(const ShifterState&) const = default;
};
extern ShifterState shifter;
inline uint8_t (&ShifterRegisters)[256] = shifter.regs;

// Offsets of the stored registers.
constexpr int ShifterSyncOffset = 0x0A;
constexpr int ShifterLineWidthOffset = 0x0F;
constexpr int ShifterPaletteOffset = 0x40;
constexpr int ShifterResolutionOffset = 0x60;
constexpr int ShifterFineScrollOffset = 0x65;  // STE pixel offset; FF8264 reaches it too

// Screen base for the next frame (FF8201, FF8203, FF820D as bits 23-16,
// 15-8, 7-0) and the video address at the start of the current frame.
extern uint32_t ScreenBase, VideoCounterBase;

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
extern LineBorder LineBorderTable[FrameLines];

// Whether the sync register last selected 60 Hz; the scheduler latches it at
// each frame start. Power-on leaves 50 Hz.
extern bool ShifterSelects60Hz;

// Every line back to the current frame's display positions; the video
// counter's cache restarts. Called at each frame start.
void ResetLineBorders();

// The video address counter at `time` (24 bits): the frame's base plus the
// bytes fetched so far, counted 20 cycles ahead of the access. Incremental:
// reads later than the previous one continue from it.
uint32_t ReadVideoCounter(int32_t time);

// Start-of-program state: registers to their initial contents, both bases 0,
// line borders and log reset; installs page 0xFF8200 and the log as the
// screen write window's sink.
void ShifterPowerOn();
// What a machine reset does: screen base and video counter base 0, screen
// base bytes 0, resolution 0, sync 2 (50 Hz), line width 0. The palette and
// the other stored bytes stay.
void ShifterReset();

// Register handlers of page 0xFF8200, also reachable through the I/O bus.
uint8_t ShifterReadByte(uint32_t address, int32_t time);
uint16_t ShifterReadWord(uint32_t address, int32_t time);
void ShifterWriteByte(uint32_t address, uint8_t value, int32_t time);
void ShifterWriteWord(uint32_t address, uint16_t value, int32_t time);

// ---------------------------------------------------------------------------
// Snapshot chunk "SHFT", fields in their saved order. The host palette and
// the current resolution are the renderer's: the Shifter's accessors leave
// them as they are (save: zero) for the renderer's own accessors to fill.

struct ShifterSnapshot {
    uint32_t version;  // 3
    uint32_t videoCounterBase;
    uint32_t screenBase;
    uint32_t hostPalette[16];
    uint8_t regs[256];
    uint32_t resolution;  // present from version 2 on
    int32_t lineOffset;   // present from version 3 on: the renderer's STE line offset
    uint32_t fineScroll;  // and pixel offset
    template <class V>
    void Fields(V& v) {
        v.Skip("version", version);  // the chunk's version word, outside the list
        v("videoCounterBase", videoCounterBase);
        v("screenBase", screenBase);
        v("hostPalette", hostPalette);
        v("regs", regs);
        v.Since(2);
        v("resolution", resolution);
        v.Since(3);
        v("lineOffset", lineOffset);
        v("fineScroll", fineScroll);
    }
};
constexpr uint32_t ShifterSnapshotVersion = 3;
ShifterSnapshot ShifterSaveState();
// Restores the bases and the register page; the video counter's cache
// restarts.
void ShifterLoadState(const ShifterSnapshot& state);
