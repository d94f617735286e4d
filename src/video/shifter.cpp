#include "video/shifter.h"

#include <algorithm>
#include <cstring>

#include "bus/io_bus.h"
#include "bus/memory.h"
#include "records/machine.h"

namespace {

// ---------------------------------------------------------------------------
// Timing constants, in cycles since the frame start or positions within a
// line (time AND 511).

constexpr int32_t BottomOpenLow = 133924;  // a 60 Hz write here opens the bottom border
constexpr int32_t BottomOpenHigh = 134752;
constexpr int32_t TopOpenLow = 17184;  // ... and here the top border
constexpr int32_t TopOpenHigh = 17424;
constexpr int32_t FirstDisplayLine = 63;
constexpr int32_t FrameLines313 = 313;
constexpr int32_t OpenTopFirstLine = 34;
constexpr int32_t OpenBottomLastLine = 310;
constexpr int32_t NextFrameLine = 310;  // from here the counter shows the next frame's base
                                        // (three lines before a frame's end)
constexpr int32_t CounterLead = 20;     // the counter runs this far ahead of the access

constexpr int32_t RightBorderPosition = 388;
constexpr int32_t RightBorderExtra = 88;
constexpr int32_t SyncCut = 4;
constexpr int32_t LeftBorderExtra = 52;
constexpr int32_t HighResCut = 212;

bool IsSyncCutPosition(int32_t p) {
    return p == 356 || p == 372 || p == 376 || p == 380 || p == 384;
}
bool IsLeftBorderPosition(int32_t p) { return p == 8 || p == 12 || p == 16; }
bool IsHighResCutPosition(int32_t p) { return p >= 164 && p <= 176 && (p & 3) == 0; }

// Initial register page: offsets 00-0F as listed, palette and 60/64/65 zero,
// everything else 0xFF.
constexpr uint8_t InitialLowRegisters[16] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                             0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00};

bool IsSte() { return machine.model == MachineType::Ste; }

// ---------------------------------------------------------------------------
// Video counter cache: bytes counted from the frame's base up to `cursor`.

struct VideoCounterCache {
    int32_t cursor;
    uint32_t offset;
    int32_t line;
    bool stale;
};
VideoCounterCache counterCache{0, 0, 0, true};

uint16_t RegisterWord(int offset) {
    return static_cast<uint16_t>((machine.shifter.regs[offset] << 8) |
                                 machine.shifter.regs[offset + 1]);
}

// ---------------------------------------------------------------------------
// Register behaviour, by offset within the page.

// 24-bit bytes: shift 16, 8, 0 for the high, middle and low byte.
void ReplaceByte(uint32_t& value, int shift, uint8_t b) {
    value = (value & ~(0xFFu << shift)) | (static_cast<uint32_t>(b) << shift);
}

uint8_t CounterByte(int offset, int32_t time) {
    const uint32_t counter = ReadVideoCounter(time);
    switch (offset) {
        case 0x05:
            return static_cast<uint8_t>(counter >> 16);
        case 0x07:
            return static_cast<uint8_t>((counter + 10) >> 8);
        default:
            return static_cast<uint8_t>(counter);
    }
}

int CounterShift(int offset) { return offset == 0x05 ? 16 : offset == 0x07 ? 8 : 0; }

void WriteScreenBase(int offset, uint8_t b) {
    machine.shifter.regs[offset] = b;
    ReplaceByte(machine.screenBase, offset == 0x01 ? 16 : offset == 0x03 ? 8 : 0, b);
}

void WriteVideoCounter(int offset, uint8_t b, int32_t time) {
    if (!IsSte()) return;
    ReplaceByte(machine.videoCounterBase, CounterShift(offset), b);
    LogVideoEvent(time, VideoCounterEventKind, machine.videoCounterBase & 0x3FFFFF);
}

void WriteSync(uint8_t value, int32_t now) {
    const uint8_t v = value & 3;
    machine.shifter.regs[ShifterSyncOffset] = v;
    machine.shifterSelects60Hz = (v & 2) == 0;
    // The border tricks below are those of the 50 Hz colour frame.
    if (v & 2 || machine.currentFrame.kind != FrameKind::Colour50) return;
    if (now >= BottomOpenLow && now <= BottomOpenHigh) {
        machine.displayEnable = true;
        machine.bottomBorderOpen = true;
    }
    if (now >= TopOpenLow && now <= TopOpenHigh) {
        machine.displayEnable = true;
        machine.topBorderOpen = true;
    }
    const int32_t line = now / LineCycles;
    if (line == FirstDisplayLine) machine.displayEnable = true;
    if (!machine.displayEnable || v != 0 || line < 0 || line >= FrameLines) return;
    const int32_t p = now & (LineCycles - 1);
    if (IsSyncCutPosition(p)) {
        machine.lineBorders[line].end -= SyncCut;
        LogVideoEvent(now, SyncCutEventKind, 0);
    } else if (p == RightBorderPosition) {
        machine.lineBorders[line].end += RightBorderExtra;
        LogVideoEvent(now, RightBorderEventKind, 0);
    }
}

void WriteResolution(uint8_t value, int32_t now) {
    const uint8_t v = value & 3;
    const int32_t line = now / LineCycles;
    if (v == 2 && machine.currentFrame.kind == FrameKind::Colour50 && line >= 0 &&
        line < FrameLines) {
        const int32_t p = now & (LineCycles - 1);
        if (IsLeftBorderPosition(p)) {
            machine.lineBorders[line].start -= LeftBorderExtra;
            LogVideoEvent(now, LeftBorderEventKind, 0);
            return;
        }
        if (IsHighResCutPosition(p)) {
            machine.lineBorders[line].end -= HighResCut;
            LogVideoEvent(now, HighResCutEventKind, 0);
            return;
        }
    }
    machine.shifter.regs[ShifterResolutionOffset] = v;
    LogVideoEvent(now, ResolutionEventKind, v);
}

// The STE's pixel offset: the picture of each line from here on starts that
// many pixels further into its data (the renderer also fetches the extra
// word per plane). FF8264 and FF8265 hold the same four bits.
void WriteFineScroll(uint8_t b, int32_t time) {
    if (!IsSte()) return;
    const uint8_t v = b & 0x0F;
    machine.shifter.regs[0x64] = machine.shifter.regs[ShifterFineScrollOffset] = v;
    LogVideoEvent(time, FineScrollEventKind, v);
}

void WriteLineWidth(uint8_t b, int32_t time) {
    machine.shifter.regs[ShifterLineWidthOffset] = b;
    LogVideoEvent(time, LineWidthEventKind | (static_cast<uint32_t>(b) << 16), 0);
}

// Stores one palette byte or word; the record carries the colour's whole
// word, byte-swapped.
void LogPalette(int offset, int32_t time) {
    const int even = offset & ~1;
    const uint32_t index = static_cast<uint32_t>(even - ShifterPaletteOffset) / 2;
    const uint32_t swapped =
        (static_cast<uint32_t>(machine.shifter.regs[even + 1]) << 8) | machine.shifter.regs[even];
    LogVideoEvent(time, PaletteEventKind + 2 * index, swapped);
}

bool IsPalette(int offset) { return offset >= 0x40 && offset <= 0x5F; }

// Byte write to a register at an odd offset, also reached by word writes at
// the even offset below it with the word's low byte.
void WriteOddRegister(int offset, uint8_t b, int32_t time) {
    switch (offset) {
        case 0x01:
        case 0x03:
            WriteScreenBase(offset, b);
            break;
        case 0x0D:
            if (IsSte()) WriteScreenBase(offset, b);
            break;
        case 0x05:
        case 0x07:
        case 0x09:
            WriteVideoCounter(offset, b, time);
            break;
        case 0x0F:
            WriteLineWidth(b, time);
            break;
        case ShifterFineScrollOffset:
            WriteFineScroll(b, time);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Page handlers

uint8_t ReadByte(uint32_t address, int32_t time) {
    const int offset = static_cast<int>(address & 0xFF);
    switch (offset) {
        case 0x01:
        case 0x03:
        case 0x0A:
        case 0x0F:
        case 0x60:
        case 0x64:
        case 0x65:
            return machine.shifter.regs[offset];
        case 0x05:
        case 0x07:
        case 0x09:
            return CounterByte(offset, time);
        case 0x0D:
            return IsSte() ? machine.shifter.regs[offset] : 0xFF;
        default:
            return IsPalette(offset) ? machine.shifter.regs[offset] : 0xFF;
    }
}

uint16_t ReadWord(uint32_t address, int32_t time) {
    const int offset = static_cast<int>(address & 0xFE);
    switch (offset) {
        case 0x00:
        case 0x02:
        case 0x0A:
        case 0x0E:
        case 0x60:
        case 0x64:
            return RegisterWord(offset);
        case 0x04:
        case 0x06:
        case 0x08:
            return static_cast<uint16_t>(0xFF00 | CounterByte(offset + 1, time));
        case 0x0C:
            return IsSte() ? RegisterWord(offset) : 0xFFFF;
        default:
            return IsPalette(offset) ? RegisterWord(offset) : 0xFFFF;
    }
}

void WriteByte(uint32_t address, uint8_t value, int32_t time) {
    const int offset = static_cast<int>(address & 0xFF);
    if (IsPalette(offset)) {
        machine.shifter.regs[offset] = value;
        LogPalette(offset, time);
    } else if (offset == ShifterSyncOffset) {
        WriteSync(value, time);
    } else if (offset == ShifterResolutionOffset) {
        WriteResolution(value, time);
    } else if (offset == 0x64) {
        WriteFineScroll(value, time);
    } else if (offset & 1) {
        WriteOddRegister(offset, value, time);
    }
}

void WriteWord(uint32_t address, uint16_t value, int32_t time) {
    const int offset = static_cast<int>(address & 0xFE);
    if (IsPalette(offset)) {
        machine.shifter.regs[offset] = static_cast<uint8_t>(value >> 8);
        machine.shifter.regs[offset + 1] = static_cast<uint8_t>(value);
        LogPalette(offset, time);
    } else if (offset == ShifterSyncOffset) {
        WriteSync(static_cast<uint8_t>(value >> 8), time);
    } else if (offset == ShifterResolutionOffset) {
        WriteResolution(static_cast<uint8_t>(value >> 8), time);
    } else {
        WriteOddRegister(offset + 1, static_cast<uint8_t>(value), time);
    }
}

constexpr IoRegisterTable MakeShifterTable() {
    IoRegisterTable t{};
    for (int i = 0; i < 256; ++i) {
        t.byteRead[i] = ReadByte;
        t.byteWrite[i] = WriteByte;
    }
    for (int i = 0; i < 128; ++i) {
        t.wordRead[i] = ReadWord;
        t.wordWrite[i] = WriteWord;
    }
    return t;
}

constexpr IoRegisterTable shifterTable = MakeShifterTable();

// The log as the screen write window's sink.
constexpr VideoEventSink logSink{
    .runningTime = []() { return machine.videoEventLog.runningTime; },
    .append = [](uint32_t kindWord, uint32_t data,
                 int32_t time) { LogVideoEvent(time, kindWord, data); },
};

}  // namespace

// ---------------------------------------------------------------------------
// Log

void LogVideoEvent(int32_t time, uint32_t kindWord, uint32_t data) {
    VideoEventLogState& log = machine.videoEventLog;
    if (log.count >= VideoEventCapacity) {
        ++log.dropped;
        return;
    }
    log.records[log.count++] = VideoEvent{time - log.runningTime, kindWord, data};
    log.runningTime = time;
}

void VideoEventLogEnd() {
    machine.videoEventLog.records[machine.videoEventLog.count] =
        VideoEvent{VideoEventEndDelta, 0, 0};
}

void VideoEventLogClear() {
    machine.videoEventLog.count = 0;
    machine.videoEventLog.runningTime = 0;
    machine.videoEventLog.dropped = 0;
}

// ---------------------------------------------------------------------------
// Timing

void ResetLineBorders() {
    for (LineBorder& b : machine.lineBorders)
        b = {machine.currentFrame.displayStart, machine.currentFrame.displayEnd};
    counterCache.stale = true;
}

uint32_t ReadVideoCounter(int32_t time) {
    VideoCounterCache& c = counterCache;
    const int32_t target = time + CounterLead;
    if (c.stale || target <= c.cursor) c = {0, 0, 0, false};
    uint32_t base = machine.videoCounterBase;
    const FrameGeometry& g = machine.currentFrame;
    const int32_t lineCycles = g.lineCycles;
    const int32_t firstLine = machine.topBorderOpen ? OpenTopFirstLine : g.firstDisplayLine;
    const int32_t lastLine =
        machine.bottomBorderOpen ? OpenBottomLastLine : g.firstDisplayLine + g.displayLines;
    const int32_t nextFrameLine = g.lines - (FrameLines313 - NextFrameLine);
    // STE: words skipped after each line, and one more block per plane
    // (4, 2 or 1 words) read when a pixel offset is set.
    const bool ste = IsSte();
    const uint32_t skipped = 2u * machine.shifter.regs[ShifterLineWidthOffset];
    const int planeShift = std::min(machine.shifter.regs[ShifterResolutionOffset] & 3, 2);
    const uint32_t extraFetch =
        (machine.shifter.regs[ShifterFineScrollOffset] & 15) ? 8u >> planeShift : 0u;
    while (c.cursor < target) {
        const int32_t p = c.cursor % lineCycles;
        const int32_t step = std::min(lineCycles - p, target - c.cursor);
        if (c.line >= firstLine && c.line < lastLine && c.line < FrameLines) {
            int32_t q = (c.cursor + step) % lineCycles;
            if (q == 0) q = lineCycles;
            const LineBorder& b = machine.lineBorders[c.line];
            if (q > b.start && p < b.end) {
                c.offset +=
                    static_cast<uint32_t>(((std::min(q, b.end) - std::max(p, b.start)) / 2) & ~1);
            }
            // The STE's extra block for a pixel offset is fetched as the line
            // starts, the words of its line width skipped as it ends.
            if (ste && p <= b.start && q > b.start) c.offset += extraFetch;
            if (ste && p < b.end && q >= b.end) c.offset += skipped;
        }
        if (c.line >= nextFrameLine) {
            base = machine.screenBase;
            c.offset = 0;
        }
        c.cursor += step;
        c.line = c.cursor / lineCycles;
    }
    return (base + c.offset) & 0xFFFFFF;
}

// ---------------------------------------------------------------------------
// Life cycle

void ShifterPowerOn() {
    std::memset(machine.shifter.regs, 0xFF, sizeof machine.shifter.regs);
    std::memcpy(machine.shifter.regs, InitialLowRegisters, sizeof InitialLowRegisters);
    std::memset(machine.shifter.regs + ShifterPaletteOffset, 0, 32);
    machine.shifter.regs[0x60] = machine.shifter.regs[0x64] = machine.shifter.regs[0x65] = 0;
    machine.screenBase = 0;
    machine.videoCounterBase = 0;
    machine.shifterSelects60Hz = false;
    ResetLineBorders();
    VideoEventLogClear();
    IoMapPage(ShifterPage, &shifterTable);
    busHooks.videoEventSink = &logSink;
}

void ShifterReset() {
    machine.screenBase = 0;
    machine.videoCounterBase = 0;
    machine.shifter.regs[0x01] = machine.shifter.regs[0x03] = machine.shifter.regs[0x0D] = 0;
    // The monochrome monitor's shifter runs in high resolution.
    machine.shifter.regs[ShifterResolutionOffset] = machine.monochromeMonitor ? 2 : 0;
    machine.shifter.regs[ShifterSyncOffset] = 2;
    machine.shifterSelects60Hz = false;
    machine.shifter.regs[ShifterLineWidthOffset] = 0;
    machine.shifter.regs[0x64] = machine.shifter.regs[ShifterFineScrollOffset] = 0;
}

uint8_t ShifterReadByte(uint32_t address, int32_t time) { return ReadByte(address, time); }
uint16_t ShifterReadWord(uint32_t address, int32_t time) { return ReadWord(address, time); }
void ShifterWriteByte(uint32_t address, uint8_t value, int32_t time) {
    WriteByte(address, value, time);
}
void ShifterWriteWord(uint32_t address, uint16_t value, int32_t time) {
    WriteWord(address, value, time);
}

// ---------------------------------------------------------------------------
// Snapshot

ShifterSnapshot ShifterSaveState() {
    ShifterSnapshot s{};
    s.version = ShifterSnapshotVersion;
    s.videoCounterBase = machine.videoCounterBase;
    s.screenBase = machine.screenBase;
    std::memcpy(s.regs, machine.shifter.regs, sizeof s.regs);
    return s;
}

void ShifterLoadState(const ShifterSnapshot& state) {
    machine.videoCounterBase = state.videoCounterBase;
    machine.screenBase = state.screenBase & 0xFFFFFF;
    std::memcpy(machine.shifter.regs, state.regs, sizeof machine.shifter.regs);
    machine.shifterSelects60Hz = (machine.shifter.regs[ShifterSyncOffset] & 2) == 0;
    counterCache.stale = true;
}
