#include "video/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bus/memory.h"
#include "records/machine.h"
#include "video/shifter.h"

uint16_t StColourTable[65536];
uint32_t PlaneExpandTables[3][256];

namespace {

constexpr int32_t LeftBorderWidth = 44;
constexpr int32_t RightBorderWidth = 40;
constexpr int32_t RightBorderAfterLeft = 36;
constexpr int32_t BlocksPerLine = 20;
constexpr int64_t NoMoreRecords = int64_t{1} << 40;

// Per-frame drawing state.
struct Frame {
    const VideoEvent* records;
    int count;
    int cursor;
    int64_t t;  // cycles from the current position to the next record
    // Source: machine.screenCopy (64 KB, wraps) until a video counter record moves it
    // to live RAM (4 MB area, wraps).
    const uint16_t* sourceWords;
    uint32_t sourceMask;  // byte offsets
    uint32_t source;      // byte offset of the next block
    uint16_t* screenCopy;
    // Per display line.
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t blockCount;
    int32_t lineAdjust;
    bool lineCut;
    bool medium;                      // the line's resolution, taken where its block run starts
    uint32_t line[VisiblePositions];  // the line being drawn, a pixel pair per position
    int32_t x;                        // next position in `line`
};

inline uint32_t Pair(uint16_t colour) { return colour * 0x00010001u; }

// The records whose effect outlasts the frame: palette, resolution, pixel
// offset and line width. True when `r` was one of them.
bool ApplyLastingRecord(const VideoEvent& r) {
    const uint32_t kind = r.kindWord & 0xFFFF;
    if (kind <= 0x1E) {
        machine.renderer.hostPalette[kind / 2] = Pair(StColourTable[r.data & 0xFFFF]);
        if (kind == 0)
            machine.renderer.monoColour0Bit = (r.data >> 8) & 1;  // the word comes byte-swapped
        return true;
    }
    switch (kind) {
        case ResolutionEventKind:
            machine.renderer.resolution = static_cast<int32_t>(r.data & 3);
            return true;
        case FineScrollEventKind:
            machine.renderer.fineScroll =
                machine.model == MachineType::Ste ? static_cast<int32_t>(r.data & 15) : 0;
            return true;
        case LineWidthEventKind:
            // Words skipped after each line: 0-255, never backwards.
            machine.renderer.lineOffset = machine.model == MachineType::Ste
                                              ? static_cast<int32_t>((r.kindWord >> 16) & 0xFF)
                                              : 0;
            return true;
        default:
            return false;
    }
}

void ApplyRecord(Frame& f) {
    const VideoEvent& r = f.records[f.cursor];
    if (!ApplyLastingRecord(r)) {
        switch (r.kindWord & 0xFFFF) {
            case VideoCounterEventKind:
                f.sourceWords = machine.memory;
                f.sourceMask = RamAreaSize - 1;
                f.source = r.data & f.sourceMask;
                break;
            case RightBorderEventKind:
                if (!f.lineCut) {
                    f.lineAdjust += 28;
                    f.blockCount += 2;
                    f.rightBorder = 0;
                }
                break;
            case LeftBorderEventKind:
                f.blockCount += 2;
                f.source += 8;
                f.lineAdjust += 2;
                f.leftBorder = 0;
                break;
            case HighResCutEventKind:
                f.lineAdjust -= 106;
                f.lineCut = true;
                break;
            case SyncCutEventKind:
                f.lineAdjust -= 2;
                f.lineCut = true;
                break;
            case ScreenByteWriteKind: {
                const uint32_t offset = (r.data - machine.videoCounterBase) & 0xFFFF;
                reinterpret_cast<uint8_t*>(f.screenCopy)[offset ^ 1] =
                    static_cast<uint8_t>(r.kindWord >> 16);
                break;
            }
            case ScreenWordWriteKind: {
                const uint32_t offset = (r.data - machine.videoCounterBase) & 0xFFFF;
                uint8_t* bytes = reinterpret_cast<uint8_t*>(f.screenCopy);
                bytes[offset ^ 1] = static_cast<uint8_t>(r.kindWord >> 24);
                bytes[((offset + 1) & 0xFFFF) ^ 1] = static_cast<uint8_t>(r.kindWord >> 16);
                break;
            }
            default:
                break;
        }
    }
    ++f.cursor;
    f.t += f.cursor < f.count ? f.records[f.cursor].delta : NoMoreRecords;
}

inline void ApplyDue(Frame& f) {
    while (f.t <= 0) ApplyRecord(f);
}

// Cycles pass with nothing drawn; the records inside them are applied.
inline void Skip(Frame& f, int32_t cycles) {
    f.t -= cycles;
    ApplyDue(f);
}

// `count` positions of palette entry 0, each record applied at its position.
void DrawBackground(Frame& f, int32_t count) {
    while (count > 0) {
        ApplyDue(f);
        const int32_t run = static_cast<int32_t>(f.t < count ? f.t : count);
        const uint32_t c = machine.renderer.hostPalette[0];
        for (int32_t i = 0; i < run; ++i) f.line[f.x + i] = c;
        f.x += run;
        f.t -= run;
        count -= run;
    }
}

// The 16 positions of one block: for low resolution the colour index of each
// position; for medium the two indices of its pixel pair (low half first).
struct Block {
    bool medium;
    uint32_t lo, hi;      // low: nibbles of positions 0-7 and 8-15
    uint8_t pair[16][2];  // medium: indices of pixels 2j and 2j + 1
};

void ReadBlock(const Frame& f, uint32_t offset, uint16_t w[4]) {
    for (int i = 0; i < 4; ++i) w[i] = f.sourceWords[((offset + 2 * i) & f.sourceMask & ~1u) >> 1];
}

inline uint32_t Expand4(uint32_t e, uint32_t ff, int shiftHigh, int shiftLow) {
    const uint32_t* t1 = PlaneExpandTables[0];
    return ((t1[(ff >> shiftHigh) & 0xFF] << 1 | t1[(ff >> shiftLow) & 0xFF]) << 1 |
            t1[(e >> shiftHigh) & 0xFF])
               << 1 |
           t1[(e >> shiftLow) & 0xFF];
}

void ConvertBlock(const Frame& f, uint32_t offset, Block& b) {
    uint16_t w[4];
    ReadBlock(f, offset, w);
    b.medium = f.medium;
    if (!b.medium) {
        const uint32_t e = w[0] | static_cast<uint32_t>(w[1]) << 16;
        const uint32_t ff = w[2] | static_cast<uint32_t>(w[3]) << 16;
        if (e != machine.renderer.cacheE || ff != machine.renderer.cacheF) {
            machine.renderer.cacheE = e;
            machine.renderer.cacheF = ff;
            machine.renderer.cacheLo = Expand4(e, ff, 24, 8);
            machine.renderer.cacheHi = Expand4(e, ff, 16, 0);
        }
        b.lo = machine.renderer.cacheLo;
        b.hi = machine.renderer.cacheHi;
        return;
    }
    const uint32_t* t2 = PlaneExpandTables[1];
    const uint32_t* t3 = PlaneExpandTables[2];
    for (int pairIndex = 0; pairIndex < 2; ++pairIndex) {
        const uint16_t p0 = w[2 * pairIndex], p1 = w[2 * pairIndex + 1];
        const uint32_t high = t2[p0 >> 8] | t3[p1 >> 8];
        const uint32_t low = t2[p0 & 0xFF] | t3[p1 & 0xFF];
        // 16 pixels of this pair: two bits each, pixel 0 in bits 1-0.
        const uint32_t pixels = high | low << 16;
        for (int j = 0; j < 8; ++j) {
            b.pair[8 * pairIndex + j][0] = static_cast<uint8_t>((pixels >> (4 * j)) & 3);
            b.pair[8 * pairIndex + j][1] = static_cast<uint8_t>((pixels >> (4 * j + 2)) & 3);
        }
    }
}

inline uint32_t BlockPosition(const Block& b, int32_t i) {
    const uint32_t* pal = machine.renderer.hostPalette;
    if (!b.medium) return pal[((i < 8 ? b.lo >> (4 * i) : b.hi >> (4 * (i - 8)))) & 15];
    return (pal[b.pair[i][0]] & 0xFFFF) | (pal[b.pair[i][1]] & 0xFFFF0000u);
}

// Position i (0-15) of block b on a line shifted left by `fine` pixels
// (1-15): its pixels come from b and the block after it.
inline uint32_t ShiftedPosition(const Block& b, const Block& next, int32_t i, int32_t fine) {
    if (!b.medium) {
        const int32_t p = i + fine;
        return p < 16 ? BlockPosition(b, p) : BlockPosition(next, p - 16);
    }
    // Medium: 32 pixels per block, two per position.
    auto index = [&](int32_t m) -> uint32_t {
        const Block& from = m < 32 ? b : next;
        return from.pair[(m & 31) >> 1][m & 1];
    };
    const uint32_t* pal = machine.renderer.hostPalette;
    const int32_t m = 2 * i + fine;
    return (pal[index(m)] & 0xFFFF) | (pal[index(m + 1)] & 0xFFFF0000u);
}

// The blocks of a line shifted by the STE's pixel offset: each block's 16
// positions, with records applied every 4 positions as they fall due.
void DrawShiftedBlocks(Frame& f, int32_t fine) {
    Block b, next;
    ConvertBlock(f, f.source, next);
    for (int32_t k = 0; k < f.blockCount && f.x + 16 <= VisiblePositions; ++k) {
        b = next;
        f.source += 8;
        ConvertBlock(f, f.source, next);
        for (int32_t g = 0; g < 16; g += 4) {
            if (f.t < 4) ApplyRecord(f);
            for (int32_t i = g; i < g + 4; ++i) f.line[f.x++] = ShiftedPosition(b, next, i, fine);
            f.t -= 4;
        }
    }
    // The extra word per plane read for the last pixels.
    f.source += f.medium ? 4 : 8;
}

inline void DrawPositions(Frame& f, const Block& b, int32_t first, int32_t count) {
    for (int32_t i = 0; i < count; ++i) f.line[f.x + i] = BlockPosition(b, first + i);
    f.x += count;
}

// Records whose time lies within the next `cycles` of a partial block are
// applied at once, then the positions are drawn.
void DrawPartial(Frame& f, const Block& b, int32_t first, int32_t count) {
    while (f.t < count) ApplyRecord(f);
    DrawPositions(f, b, first, count);
    f.t -= count;
}

// Cycles hidden at the start of a line: 4 fewer in the 508-cycle 60 Hz line.
int32_t HiddenLeft() { return machine.currentFrame.lineCycles - VisiblePositions - HiddenCycles; }

void BorderLine(Frame& f) {
    f.x = 0;
    Skip(f, HiddenLeft());
    DrawBackground(f, VisiblePositions);
    Skip(f, HiddenCycles);
}

void DisplayLine(Frame& f) {
    f.leftBorder = LeftBorderWidth;
    f.blockCount = BlocksPerLine;
    f.lineAdjust = 0;
    f.lineCut = false;
    f.x = 0;
    Skip(f, HiddenLeft());

    Block b;
    const bool leftDrawn = f.leftBorder != 0;
    if (leftDrawn) {
        DrawBackground(f, LeftBorderWidth);
        f.medium = (machine.renderer.resolution & 1) != 0;
    } else {
        f.medium = (machine.renderer.resolution & 1) != 0;
        ConvertBlock(f, f.source - 8, b);
        DrawPartial(f, b, 8, 8);
    }

    f.rightBorder = RightBorderWidth;
    // The pixel offset counts from where the line's data starts (lines whose
    // left border was opened keep their own timing and are drawn unshifted).
    const int32_t fine = leftDrawn ? machine.renderer.fineScroll : 0;
    if (fine != 0) DrawShiftedBlocks(f, fine);
    // Border records repeated within one line add blocks the line cannot
    // hold: drawing stops at its last position.
    for (int32_t k = 0; fine == 0 && k < f.blockCount && f.x + 16 <= VisiblePositions; ++k) {
        ConvertBlock(f, f.source, b);
        f.source += 8;
        if (f.t >= 16) {
            DrawPositions(f, b, 0, 16);
            f.t -= 16;
            continue;
        }
        for (int32_t g = 0; g < 16; g += 4) {
            if (f.t < 4) ApplyRecord(f);
            DrawPositions(f, b, g, 4);
            f.t -= 4;
        }
    }

    const int32_t room = VisiblePositions - f.x;
    if (f.rightBorder != 0) {
        DrawBackground(f, std::min(room, leftDrawn ? RightBorderAfterLeft : RightBorderWidth));
    } else {
        ConvertBlock(f, f.source, b);
        DrawPartial(f, b, 0, std::min(room, leftDrawn ? 4 : 8));
    }
    // A line always covers 400 positions; anything else would be a fault in
    // the record handling above.
    if (f.x < VisiblePositions) DrawBackground(f, VisiblePositions - f.x);
    f.source += static_cast<uint32_t>(f.lineAdjust + 2 * machine.renderer.lineOffset);
    Skip(f, HiddenCycles);
}

void FinishLine(const Frame& f, uint8_t* row, int32_t frameStep, int32_t mode, bool texture) {
    constexpr size_t bytes = sizeof f.line;
    std::memcpy(row, f.line, bytes);
    if (texture || mode == LineModeHalf || mode == LineModeInterlace) return;
    if (mode == LineModeBlend) {
        uint32_t half[VisiblePositions];
        for (int i = 0; i < VisiblePositions; ++i) half[i] = (f.line[i] >> 1) & 0x7BEF7BEFu;
        std::memcpy(row + frameStep, half, bytes);
    } else {
        std::memcpy(row + frameStep, f.line, bytes);
    }
}

// Eight pixels of one byte of monochrome data, the first in the lowest
// bytes: 0xFFFF for a set bit, 0 for a clear one.
struct MonoExpandTable {
    uint64_t v[256][2];
    constexpr MonoExpandTable() : v{} {
        for (int byte = 0; byte < 256; ++byte)
            for (int i = 0; i < 8; ++i)
                if (byte & (0x80 >> i)) v[byte][i / 4] |= uint64_t{0xFFFF} << (16 * (i % 4));
    }
};
constexpr MonoExpandTable MonoExpandValues;
constexpr const uint64_t (&MonoExpand)[256][2] = MonoExpandValues.v;

// The monochrome monitor's 640 x 400 picture with square pixels: one row per
// line, in the middle of the 800 x 600 picture (black bands of 80 pixels left
// and right, 100 rows above and below), so the window can scale it evenly.
// Pixels are black or white by bit 0 of colour 0, which inverts the picture.
// Rows are `rowStep` bytes apart.
void RenderMono(Frame& f, uint8_t* out, int32_t rowStep) {
    constexpr int32_t Rows = 2 * PictureLines;
    constexpr int32_t Border = (2 * VisiblePositions - MonoWidth) / 2;
    constexpr int32_t LineBytes = MonoWidth / 8;
    const FrameGeometry& g = machine.currentFrame;
    uint16_t line[2 * VisiblePositions];
    int32_t drawn = -1;
    int32_t now = 0;
    constexpr int32_t Top = (Rows - MonoLines) / 2;
    for (int32_t r = 0; r < Rows; ++r) {
        const int32_t n = r - Top;
        if (n < 0 || n >= MonoLines) {
            std::memset(out + static_cast<ptrdiff_t>(rowStep) * r, 0, sizeof line);
            continue;
        }
        if (n != drawn) {
            // Records up to the end of this line's fetch apply to it.
            const int32_t lineEnd = (g.firstDisplayLine + n) * g.lineCycles + g.displayEnd;
            f.t -= lineEnd - now;
            now = lineEnd;
            ApplyDue(f);
            // Set bits are white unless bit 0 of colour 0 inverts the picture.
            const uint64_t flip = machine.renderer.monoColour0Bit ? ~uint64_t{0} : 0;
            std::fill(line, line + Border, uint16_t{0});
            std::fill(line + Border + MonoWidth, line + 2 * VisiblePositions, uint16_t{0});
            for (int32_t b = 0; b < LineBytes; ++b) {
                const uint32_t offset =
                    (f.source + static_cast<uint32_t>(n * LineBytes + b)) & f.sourceMask;
                const uint16_t word = f.sourceWords[offset >> 1];
                const uint8_t bits = static_cast<uint8_t>(offset & 1 ? word : word >> 8);
                const uint64_t pixels[2] = {MonoExpand[bits][0] ^ flip, MonoExpand[bits][1] ^ flip};
                std::memcpy(line + Border + 8 * b, pixels, sizeof pixels);
            }
            drawn = n;
        }
        std::memcpy(out + static_cast<ptrdiff_t>(rowStep) * r, line, sizeof line);
    }
}

// Everything a line without records draws from: the palette, its resolution
// and pixel offset, and the 21 blocks a display line can read. Kept per line
// so that a line whose inputs are those of the picture buffer's row is left
// as it is.
struct LineInputs {
    uint32_t kind;  // 0: unknown, 1: border line, 2: display line
    uint32_t medium;
    uint32_t fine;
    uint32_t palette[16];
    uint16_t words[4 * (BlocksPerLine + 1)];
};
// Compared as bytes: no padding.
static_assert(sizeof(LineInputs) == 3 * 4 + 16 * 4 + 8 * (BlocksPerLine + 1));

// The lines last drawn into one picture buffer, with the way they were drawn.
struct LineCache {
    const uint16_t* pixels;
    int32_t frameStep;
    int32_t mode;
    bool texture;
    LineInputs lines[PictureLines];
};

void FillLineInputs(const Frame& f, bool display, LineInputs& in) {
    if (!display) {
        std::memset(&in, 0, sizeof in);
        in.kind = 1;
        in.palette[0] = machine.renderer.hostPalette[0];
        return;
    }
    in.kind = 2;
    in.medium = machine.renderer.resolution & 1;
    in.fine = static_cast<uint32_t>(machine.renderer.fineScroll);
    std::memcpy(in.palette, machine.renderer.hostPalette, sizeof in.palette);
    constexpr uint32_t bytes = sizeof in.words;
    const uint32_t first = f.source & f.sourceMask & ~1u;
    if (first + bytes <= f.sourceMask + 1) {
        std::memcpy(in.words, f.sourceWords + first / 2, bytes);
        return;
    }
    for (uint32_t i = 0; i < bytes / 2; ++i)
        in.words[i] = f.sourceWords[((first + 2 * i) & f.sourceMask) >> 1];
}

// The frame state after a line without records, as drawing it leaves it.
void PassLine(Frame& f, const LineInputs& in) {
    if (in.kind == 2) {
        uint32_t read = 8 * BlocksPerLine;
        if (in.fine != 0) read += in.medium ? 4 : 8;  // the extra word per plane
        f.source += read + static_cast<uint32_t>(2 * machine.renderer.lineOffset);
    }
    f.t -= machine.currentFrame.lineCycles;
}

LineCache lineCache;

}  // namespace

void RendererForgetLines(int32_t first, int32_t count) {
    for (int32_t n = std::max(first, 0); n < std::min(first + count, PictureLines); ++n)
        lineCache.lines[n].kind = 0;
}

void RenderFrame(uint16_t* pixels, uint16_t* screenCopy, int32_t frameStep, bool reuseLines,
                 bool texture) {
    static Frame f;
    LineCache& cache = lineCache;
    const FrameGeometry& g = machine.currentFrame;
    f.records = machine.videoEventLog.records;
    f.count = machine.videoEventLog.count;
    f.cursor = 0;
    // The 60 Hz frame's picture starts at its first line, the 50 Hz one at line 21.
    const int32_t pictureStart = g.kind == FrameKind::Colour50 ? PictureStartCycle : 0;
    f.t = (f.count > 0 ? f.records[0].delta : NoMoreRecords) -
          (g.kind == FrameKind::Mono ? 0 : pictureStart);
    f.sourceWords = screenCopy;
    f.sourceMask = 0xFFFF;
    f.source = 0;
    f.screenCopy = screenCopy;
    if (g.kind == FrameKind::Mono) {
        cache.pixels = nullptr;
        RenderMono(f, reinterpret_cast<uint8_t*>(pixels), frameStep);
        return;
    }
    while (f.t < 0) ApplyRecord(f);

    const int32_t pictureFirstLine = pictureStart / LineCycles;
    const int32_t topLines = machine.topBorderOpen ? 13 : g.firstDisplayLine - pictureFirstLine;
    const int32_t bottomLines =
        machine.bottomBorderOpen
            ? 15
            : PictureLines - (g.firstDisplayLine + g.displayLines - pictureFirstLine);
    const int32_t displayEnd = PictureLines - bottomLines;
    const int32_t mode = machine.config.lineMode;
    uint8_t* out = reinterpret_cast<uint8_t*>(pixels);
    if (!reuseLines || cache.pixels != pixels || cache.frameStep != frameStep ||
        cache.mode != mode || cache.texture != texture) {
        cache.pixels = pixels;
        cache.frameStep = frameStep;
        cache.mode = mode;
        cache.texture = texture;
        for (LineInputs& line : cache.lines) line.kind = 0;
    }
    for (int32_t n = 0; n < PictureLines; ++n) {
        const bool displayLine = n >= topLines && n < displayEnd;
        LineInputs& drawn = cache.lines[n];
        // A record within the line or at its end: the line is drawn.
        if (f.t > g.lineCycles) {
            LineInputs in;
            FillLineInputs(f, displayLine, in);
            if (std::memcmp(&in, &drawn, sizeof in) == 0) {
                PassLine(f, in);
                continue;
            }
            drawn = in;
        } else {
            drawn.kind = 0;
        }
        if (displayLine) DisplayLine(f);
        else BorderLine(f);
        FinishLine(f, out + static_cast<ptrdiff_t>(2) * frameStep * n, frameStep, mode, texture);
    }
}

void RendererFinishFrame() {
    // Each lasting record sets its value outright, so applying the whole log
    // again after a drawing that applied part or all of it ends alike.
    const VideoEvent* records = machine.videoEventLog.records;
    for (int i = 0; i < machine.videoEventLog.count; ++i) ApplyLastingRecord(records[i]);
}

void RendererReset() {
    machine.renderer.resolution = 0;
    machine.renderer.lineOffset = 0;
    machine.renderer.fineScroll = 0;
}

void BuildColourTables() {
    for (uint32_t i = 0; i < 65536; ++i) {
        const uint32_t v = ((i & 0xFF) << 8) | (i >> 8);
        const uint32_t r = ((v >> 8) & 7) * 2 + ((v >> 11) & 1);
        const uint32_t g = ((v >> 4) & 7) * 2 + ((v >> 7) & 1);
        const uint32_t b = (v & 7) * 2 + ((v >> 3) & 1);
        StColourTable[i] = static_cast<uint16_t>(r << 12 | g << 7 | b << 1);
    }
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t t1 = 0, t2 = 0;
        for (int k = 7; k >= 0; --k) {
            if (!(b & (1u << k))) continue;
            t1 |= 1u << (4 * (7 - k));
            t2 |= 1u << (2 * (7 - k));
        }
        PlaneExpandTables[0][b] = t1;
        PlaneExpandTables[1][b] = t2;
        PlaneExpandTables[2][b] = t2 << 1;
    }
}

void RendererResetResolution() { machine.renderer.resolution = 0; }

void RendererPowerOn() {
    BuildColourTables();
    machine.renderer = RendererState{};
    machine.renderer.cacheLo = machine.renderer.cacheHi = 0;  // all-zero planes give index 0
    machine.renderer.monoColour0Bit = machine.shifter.regs[ShifterPaletteOffset + 1] & 1;
    // The host palette and the resolution travel in the Shifter's chunk.
}

void RendererSaveState(uint32_t palette[16], uint32_t* resolution, int32_t* lineOffset,
                       uint32_t* fineScroll) {
    std::memcpy(palette, machine.renderer.hostPalette, sizeof machine.renderer.hostPalette);
    *resolution = static_cast<uint32_t>(machine.renderer.resolution);
    *lineOffset = machine.renderer.lineOffset;
    *fineScroll = static_cast<uint32_t>(machine.renderer.fineScroll);
}

void RendererLoadState(const uint32_t palette[16], uint32_t resolution, int32_t lineOffset,
                       uint32_t fineScroll) {
    std::memcpy(machine.renderer.hostPalette, palette, sizeof machine.renderer.hostPalette);
    machine.renderer.resolution = static_cast<int32_t>(resolution & 3);
    machine.renderer.monoColour0Bit = machine.shifter.regs[ShifterPaletteOffset + 1] & 1;
    // Older snapshots kept the byte as a signed value; its low 8 bits are
    // the byte either way.
    machine.renderer.lineOffset = lineOffset & 0xFF;
    machine.renderer.fineScroll = static_cast<int32_t>(fineScroll & 15);
}

void TakeScreenCopy() {
    const uint32_t base = machine.videoCounterBase & 0x3FFFFE;
    const uint32_t untilEnd = std::min<uint32_t>(sizeof machine.screenCopy, RamAreaSize - base);
    std::memcpy(machine.screenCopy, MemoryBytes() + base, untilEnd);
    // A screen at the top of the 4 MB area wraps to its start.
    std::memcpy(reinterpret_cast<uint8_t*>(machine.screenCopy) + untilEnd, MemoryBytes(),
                sizeof machine.screenCopy - untilEnd);
    SetScreenWriteWindow(machine.videoCounterBase);
}
