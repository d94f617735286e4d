// The video chip's registers on page 0xFF8200, the frame's video event log and
// the video timing that depends on them: border tricks and the video address
// counter. Nothing is drawn here; the renderer replays the log at frame end.
#pragma once

#include <cstdint>

#include "base/fields.h"
#include "records/machine.h"

// ---------------------------------------------------------------------------
// Video event log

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

// Offsets of the stored registers.
constexpr int ShifterSyncOffset = 0x0A;
constexpr int ShifterLineWidthOffset = 0x0F;
constexpr int ShifterPaletteOffset = 0x40;
constexpr int ShifterResolutionOffset = 0x60;
constexpr int ShifterFineScrollOffset = 0x65;  // STE pixel offset; FF8264 reaches it too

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
