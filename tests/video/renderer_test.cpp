// The frame renderer: event replay timing, borders and line tricks, STE line
// offset and video counter, screen writes, resolutions, line modes. Expected
// pictures come from a plain bit-by-bit decoder of the screen memory here.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "shell/display.h"
#include "shell/settings.h"
#include "snapshot/chunks.h"
#include "video/renderer.h"
#include "video/shifter.h"

namespace {

constexpr int32_t Step = 1600;  // bytes per screen row; ST line n at row 2n
constexpr uint32_t Base = 0x78000;

uint16_t Rgb(uint16_t stWord) { return StColourTable[((stWord & 0xFF) << 8) | (stWord >> 8)]; }

class Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        settings = Settings{};
        machine.config.lineMode = LineModeNormal;
        frame.assign(PictureWidth * ScreenRows, 0xDEAD);
        std::memset(machine.screenCopy, 0, sizeof machine.screenCopy);
        machine.videoCounterBase = machine.screenBase = Base;
        VideoEventLogClear();
        ResetLineBorders();
        machine.displayEnable = machine.topBorderOpen = machine.bottomBorderOpen = false;
        for (int i = 0; i < 16; ++i) SetColour(i, Palette[i], 0);
    }

    static constexpr uint16_t Palette[16] = {0x000, 0x700, 0x070, 0x007, 0x770, 0x077,
                                             0x707, 0x777, 0x333, 0x400, 0x040, 0x004,
                                             0x440, 0x044, 0x404, 0x222};

    void SetColour(int index, uint16_t word, int32_t time) {
        ShifterWriteWord(0xFF8240 + 2 * index, word, time);
    }
    void Render() {
        VideoEventLogEnd();
        RenderFrame(frame.data(), machine.screenCopy, Step);
    }
    // Host pixel of visible position v (the first of its two pixels) on ST line n.
    uint16_t At(int line, int v, int half = 0) const {
        return frame[line * 2 * 800 + 2 * v + half];
    }
    // Cycle of visible position v of picture line n.
    static int32_t Time(int line, int v) { return PictureStartCycle + 512 * line + 56 + v; }

    // Colour index of pixel x (0-15) of the low-resolution block at byte
    // offset `offset` of a word array, decoded bit by bit.
    static int LowIndex(const uint16_t* words, uint32_t mask, uint32_t offset, int x) {
        int index = 0;
        for (int plane = 0; plane < 4; ++plane) {
            const uint16_t w = words[((offset + 2 * plane) & mask) >> 1];
            index |= ((w >> (15 - x)) & 1) << plane;
        }
        return index;
    }
    static int MediumIndex(const uint16_t* words, uint32_t offset, int pixel) {
        const int pair = pixel / 16, x = pixel % 16;
        int index = 0;
        for (int plane = 0; plane < 2; ++plane)
            index |= ((words[(offset + 4 * pair + 2 * plane) / 2 & 0x7FFF] >> (15 - x)) & 1)
                     << plane;
        return index;
    }

    // Fills the screen copy with a pattern where every word differs.
    static void Pattern() {
        for (uint32_t i = 0; i < 0x8000; ++i)
            machine.screenCopy[i] = static_cast<uint16_t>(i * 0x9E37 + 0x1234);
    }

    // Expects line n's visible positions [from, from + count) to show the
    // low-resolution blocks starting at byte offset `source`, from pixel
    // `firstPixel` of the first block.
    void ExpectLowRun(int line, int from, int count, uint32_t source, int firstPixel,
                      const uint16_t* words = machine.screenCopy, uint32_t mask = 0xFFFF) {
        for (int i = 0; i < count; ++i) {
            const int pixel = firstPixel + i;
            const uint32_t offset = source + 8 * (pixel / 16);
            const int index = LowIndex(words, mask, offset, pixel % 16);
            ASSERT_EQ(At(line, from + i), Rgb(Palette[index]))
                << "line " << line << " position " << from + i;
        }
    }

    // Line n shows 320 positions of medium resolution from byte offset p.
    void ExpectMediumLine(int line, uint32_t p) {
        for (int v = 0; v < 320; ++v) {
            const int pixel = 2 * v;
            const uint32_t offset = p + 8 * (pixel / 32);
            const int a = MediumIndex(machine.screenCopy, offset, pixel % 32);
            const int b = MediumIndex(machine.screenCopy, offset, pixel % 32 + 1);
            ASSERT_EQ(At(line, 44 + v, 0), Rgb(Palette[a])) << line << " " << v;
            ASSERT_EQ(At(line, 44 + v, 1), Rgb(Palette[b])) << line << " " << v;
        }
    }

    std::vector<uint16_t> frame;
};

TEST(ColourTables, FollowTheirFormulas) {
    BuildColourTables();
    struct Case {
        uint16_t st;
        uint16_t rgb;
    };
    // red4 = bits 10-8 * 2 + bit 11, in the top of each RGB565 field.
    const Case cases[] = {
        {0x0000, 0x0000},
        {0x0777, 14 << 12 | 14 << 7 | 14 << 1},
        {0x0FFF, 15 << 12 | 15 << 7 | 15 << 1},
        {0x0800, 1 << 12},
        {0x0080, 1 << 7},
        {0x0008, 1 << 1},
        {0x0100, 2 << 12},
        {0x0432, 8 << 12 | 6 << 7 | 4 << 1},
        {0xF000, 0x0000},
    };
    for (const Case& c : cases) {
        const uint16_t index = static_cast<uint16_t>((c.st << 8) | (c.st >> 8));
        EXPECT_EQ(StColourTable[index], c.rgb) << std::hex << c.st;
    }
    struct PlaneCase {
        int table;
        uint8_t byte;
        uint32_t entry;
    };
    const PlaneCase planes[] = {
        {0, 0x80, 0x1}, {0, 0x40, 0x10},   {0, 0x01, 0x10000000}, {0, 0xFF, 0x11111111},
        {1, 0x80, 0x1}, {1, 0x40, 0x4},    {1, 0x01, 0x4000},     {1, 0xFF, 0x5555},
        {2, 0x80, 0x2}, {2, 0x01, 0x8000}, {2, 0xFF, 0xAAAA},     {0, 0x00, 0},
    };
    for (const PlaneCase& p : planes)
        EXPECT_EQ(PlaneExpandTables[p.table][p.byte], p.entry) << p.table << " " << int(p.byte);
}

TEST_F(Renderer, StaticLowResolutionFrameMatchesThePlanes) {
    Pattern();
    Render();
    for (int n = 0; n < 42; ++n) EXPECT_EQ(At(n, 200), Rgb(Palette[0]));
    for (int k = 0; k < 200; ++k) {
        const int line = 42 + k;
        EXPECT_EQ(At(line, 43), Rgb(Palette[0]));
        ExpectLowRun(line, 44, 320, 160 * k, 0);
        EXPECT_EQ(At(line, 364), Rgb(Palette[0]));
    }
    for (int n = 242; n < 300; ++n) EXPECT_EQ(At(n, 200), Rgb(Palette[0]));
    // Normal mode: both rows of every line.
    EXPECT_EQ(0, std::memcmp(&frame[2 * 100 * 800], &frame[(2 * 100 + 1) * 800], Step));
}

TEST_F(Renderer, PaletteChangeInLeftBorderActsAtItsPosition) {
    SetColour(0, 0x007, Time(50, 10));
    Render();
    EXPECT_EQ(At(50, 9), Rgb(0x000));
    EXPECT_EQ(At(50, 10), Rgb(0x007));
    EXPECT_EQ(At(49, 399), Rgb(0x000));
    EXPECT_EQ(At(51, 0), Rgb(0x007));
}

TEST_F(Renderer, PaletteChangesInsideTheDisplayActPerGroupOfFour) {
    for (uint32_t i = 0; i < 0x8000; i += 4) machine.screenCopy[i] = 0xFFFF;  // colour 1 everywhere
    const int line = 60;
    // Block 3 of the line starts at position 44 + 48 = 92; the change at 98
    // falls into the group 96-99.
    SetColour(1, 0x070, Time(line, 98));
    // Two changes within the group 120-123: the first acts there, the second
    // at the next group.
    SetColour(1, 0x007, Time(line, 120));
    SetColour(1, 0x077, Time(line, 121));
    Render();
    EXPECT_EQ(At(line, 95), Rgb(0x700));
    EXPECT_EQ(At(line, 96), Rgb(0x070));
    EXPECT_EQ(At(line, 119), Rgb(0x070));
    EXPECT_EQ(At(line, 120), Rgb(0x007));
    EXPECT_EQ(At(line, 123), Rgb(0x007));
    EXPECT_EQ(At(line, 124), Rgb(0x077));
}

TEST_F(Renderer, OpenedLeftAndRightBordersShowAndReadTheWholeLine) {
    Pattern();
    machine.displayEnable = true;
    const int line = 80;                      // picture line; frame line 101
    const int32_t start = (21 + line) * 512;  // frame line start
    ShifterWriteByte(0xFF8260, 2, start + 8);
    ShifterWriteByte(0xFF8260, 0, start + 20);
    ShifterWriteByte(0xFF820A, 0, start + 388);
    ShifterWriteByte(0xFF820A, 2, start + 400);
    Render();
    const uint32_t p = 160 * (line - 42);
    ExpectLowRun(line, 0, 8, p, 8);          // the block before the line, pixels 8-15
    ExpectLowRun(line, 8, 384, p + 8, 0);    // 24 blocks
    ExpectLowRun(line, 392, 8, p + 200, 0);  // pixels 0-7 of the next block
    ExpectLowRun(line + 1, 44, 320, p + 230, 0);
    ExpectLowRun(line - 1, 44, 320, p - 160, 0);
}

TEST_F(Renderer, RepeatedBorderRecordsInOneLineStayWithinTheLine) {
    Pattern();
    machine.displayEnable = true;
    const int line = 80;
    const int32_t start = (21 + line) * 512;
    // High resolution at every left-border position (three records), the
    // right border opened twice.
    for (int32_t at : {8, 12, 16}) {
        ShifterWriteByte(0xFF8260, 2, start + at);
        ShifterWriteByte(0xFF8260, 0, start + at + 2);
    }
    for (int32_t at : {388, 392}) {
        ShifterWriteByte(0xFF820A, 0, start + at);
        ShifterWriteByte(0xFF820A, 2, start + at + 2);
    }
    Render();
    const uint32_t p = 160 * (line - 42);
    // Each left record moves the line's start by a block; the blocks the
    // records add run past the line's end, where drawing stops.
    ExpectLowRun(line, 0, 8, p + 16, 8);
    ExpectLowRun(line, 8, 392, p + 24, 0);
    ExpectLowRun(line - 1, 44, 320, p - 160, 0);
    // The rows below are drawn from the line's buffer as usual.
    for (int v = 0; v < 400; ++v) ASSERT_NE(At(line + 1, v), 0xDEAD) << v;
}

TEST_F(Renderer, RightBorderAloneAndLineCutsGiveTheirLengths) {
    Pattern();
    machine.displayEnable = true;
    struct Case {
        int line;
        int32_t position;
        uint32_t value;
        bool resolution;
        uint32_t bytes;
    };
    const Case cases[] = {
        {60, 388, 0, false, 204},  // right border open
        {90, 356, 0, false, 158},  // 60 Hz cut
        {120, 164, 2, true, 54},   // high-resolution cut
    };
    uint32_t p = 0;
    for (const Case& c : cases) {
        const int32_t start = (21 + c.line) * 512;
        if (c.resolution) {
            ShifterWriteByte(0xFF8260, 2, start + c.position);
            ShifterWriteByte(0xFF8260, 0, start + c.position + 12);
        } else {
            ShifterWriteByte(0xFF820A, 0, start + c.position);
            ShifterWriteByte(0xFF820A, 2, start + c.position + 12);
        }
    }
    Render();
    for (int line = 42; line < 242; ++line) {
        const Case* hit = nullptr;
        for (const Case& c : cases)
            if (c.line == line) hit = &c;
        if (hit && hit->bytes == 204) {
            ExpectLowRun(line, 44, 352, p, 0);
            ExpectLowRun(line, 396, 4, p + 176, 0);
        } else {
            ExpectLowRun(line, 44, 320, p, 0);
        }
        p += hit ? hit->bytes : 160;
    }
}

TEST_F(Renderer, BothVerticalBordersOpenGive13And272And15Lines) {
    for (uint32_t i = 0; i < 0x8000; i += 4) machine.screenCopy[i] = 0xFFFF;
    SetColour(0, 0x400, 0);
    ShifterWriteByte(0xFF820A, 0, 17200);
    ShifterWriteByte(0xFF820A, 2, 17220);
    ShifterWriteByte(0xFF820A, 0, 134000);
    ShifterWriteByte(0xFF820A, 2, 134020);
    ASSERT_TRUE(machine.topBorderOpen && machine.bottomBorderOpen);
    Render();
    int top = 0, display = 0, bottom = 0;
    for (int n = 0; n < 300; ++n) {
        const bool shown = At(n, 200) == Rgb(0x700);
        if (!shown) {
            EXPECT_EQ(At(n, 200), Rgb(0x400));
        }
        if (shown) ++display;
        else if (display == 0) ++top;
        else ++bottom;
    }
    EXPECT_EQ(top, 13);
    EXPECT_EQ(display, 272);
    EXPECT_EQ(bottom, 15);
}

TEST_F(Renderer, SteLineOffsetAddsToEveryLineOnlyOnSte) {
    // The byte counts words skipped after each line, 0-255: a wide virtual
    // screen of 960 pixels skips 160 words (0xA0), never going backwards.
    struct Case {
        MachineType model;
        uint8_t width;
        uint32_t stride;
        int lastLine;  // the last line checked, inside the 64 KB the picture reads
    };
    const Case cases[] = {{MachineType::Ste, 4, 168, 199},
                          {MachineType::Stfm, 4, 160, 199},
                          {MachineType::Ste, 0xA0, 480, 130},
                          {MachineType::Ste, 0xFF, 670, 90},
                          {MachineType::Stfm, 0xFF, 160, 199}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.model == MachineType::Ste ? "STE " : "STFM ") << int{c.width});
        SetUp();
        Pattern();
        machine.model = c.model;
        ShifterWriteByte(0xFF820F, c.width, 100);
        Render();
        for (int k : {0, 1, 7, c.lastLine}) ExpectLowRun(42 + k, 44, 320, c.stride * k, 0);
        RendererReset();
    }
}

TEST_F(Renderer, StePixelOffsetShiftsItsLinesAndReadsOneMoreBlock) {
    // Display lines 50-59 (picture lines 92-101) with an offset of 5,
    // written before line 50's data starts; back to 0 before line 60.
    machine.model = MachineType::Ste;
    Pattern();
    ShifterWriteByte(0xFF8265, 5, Time(92, 0));
    ShifterWriteByte(0xFF8265, 0, Time(102, 0));
    Render();
    // Each shifted line shows pixels 5-324 of its data and reads 168 bytes.
    ExpectLowRun(91, 44, 320, 160 * 49, 0);
    for (int k = 0; k < 10; ++k) ExpectLowRun(92 + k, 44, 320, 160 * 50 + 168 * k, 5);
    ExpectLowRun(102, 44, 320, 160 * 50 + 168 * 10, 0);
    // The borders keep the background.
    EXPECT_EQ(At(95, 43), Rgb(Palette[0]));
    EXPECT_EQ(At(95, 364), Rgb(Palette[0]));
}

TEST_F(Renderer, StePixelOffsetInMediumResolution) {
    // Medium pixels move by the offset too; the extra fetch is one word per
    // plane (4 bytes).
    machine.model = MachineType::Ste;
    Pattern();
    ShifterWriteByte(0xFF8260, 1, Time(80, 0));
    ShifterWriteByte(0xFF8265, 3, Time(80, 0));
    ShifterWriteByte(0xFF8265, 0, Time(81, 0));
    Render();
    const uint32_t start = 160 * 38;
    for (int v = 0; v < 320; ++v) {
        const int pixel = 2 * v + 3;
        for (int half = 0; half < 2; ++half) {
            const int p = pixel + half;
            const int index = MediumIndex(machine.screenCopy, start + 8 * (p / 32), p % 32);
            ASSERT_EQ(At(80, 44 + v, half), Rgb(Palette[index])) << v;
        }
    }
    ExpectMediumLine(81, start + 164);
}

TEST_F(Renderer, PixelOffsetIgnoredOnStfm) {
    Pattern();
    ShifterWriteByte(0xFF8265, 5, Time(92, 0));
    Render();
    for (int k : {0, 1, 50}) ExpectLowRun(92 + k, 44, 320, 160 * (50 + k), 0);
}

TEST_F(Renderer, VideoCounterWriteSwitchesToLiveRam) {
    Pattern();
    for (uint32_t a = 0; a < 0x10000; a += 2) RamWord(0x20000 + a) = static_cast<uint16_t>(~a * 7);
    machine.model = MachineType::Ste;
    // Before picture line 100 (frame line 121): the counter moves to 0x20000.
    LogVideoEvent(Time(100, 0) - 100, VideoCounterEventKind, 0x20000);
    Render();
    ExpectLowRun(99, 44, 320, 160 * 57, 0);
    ExpectLowRun(100, 44, 320, 0x20000, 0, machine.memory, 0x3FFFFF);
    ExpectLowRun(101, 44, 320, 0x20000 + 160, 0, machine.memory, 0x3FFFFF);
}

TEST_F(Renderer, ScreenWritesShowOnLinesDrawnAfterThem) {
    // At the time of picture line 100, one word of display line 10 (picture
    // 52, drawn before) and one of display line 150 (drawn after) change.
    const int32_t when = Time(100, 0);
    const uint32_t early = Base + 160 * 10, late = Base + 160 * 150;
    LogVideoEvent(when, ScreenWordWriteKind | 0xFFFF0000u, early);
    LogVideoEvent(when, ScreenWordWriteKind | 0xFFFF0000u, late);
    LogVideoEvent(when, ScreenByteWriteKind | 0x00F00000u, late + 8 + 2);  // plane 1, pixels 0-7
    Render();
    EXPECT_EQ(At(52, 44), Rgb(Palette[0])) << "old pixels before the write";
    EXPECT_EQ(At(192, 44), Rgb(Palette[1])) << "new pixels after it";
    EXPECT_EQ(At(192, 60), Rgb(Palette[2])) << "the byte write 0xF0: plane 1, pixels 0-3";
    EXPECT_EQ(At(192, 63), Rgb(Palette[2]));
    EXPECT_EQ(At(192, 64), Rgb(Palette[0]));
    EXPECT_EQ(machine.screenCopy[(160 * 150) / 2], 0xFFFF);
}

TEST_F(Renderer, MediumResolutionAndAResolutionRecordOfTwo) {
    Pattern();
    ShifterWriteByte(0xFF8260, 1, 0);
    // High resolution away from the border positions: a plain resolution
    // record of 2, drawn as low resolution from the next line.
    ShifterWriteByte(0xFF8260, 2, Time(120, 399) + 30);
    Render();
    for (int line : {42, 100, 120}) ExpectMediumLine(line, 160 * (line - 42));
    ExpectLowRun(121, 44, 320, 160 * 79, 0);
    EXPECT_EQ(machine.renderer.resolution, 2);
}

TEST_F(Renderer, LineModesFinishTheSecondRow) {
    Pattern();
    struct Case {
        int32_t mode;
        bool copied;
        bool halved;
    };
    for (const Case c : {Case{LineModeHalf, false, false}, Case{LineModeInterlace, false, false},
                         Case{LineModeBlend, false, true}, Case{7, true, false}}) {
        frame.assign(PictureWidth * ScreenRows, 0xDEAD);
        machine.config.lineMode = c.mode;
        Render();
        for (int v = 0; v < 400; v += 7) {
            const uint16_t first = frame[2 * 100 * 800 + 2 * v];
            const uint16_t second = frame[(2 * 100 + 1) * 800 + 2 * v];
            const uint16_t want = c.copied ? first : c.halved ? (first >> 1) & 0x7BEF : 0xDEAD;
            EXPECT_EQ(second, want) << "mode " << c.mode;
        }
    }
}

TEST_F(Renderer, SnapshotCarriesPaletteResolutionAndSteOffsets) {
    machine.model = MachineType::Ste;
    ShifterWriteByte(0xFF8260, 1, 0);
    ShifterWriteByte(0xFF820F, 0xFC, 0);
    ShifterWriteByte(0xFF8265, 0x27, 0);
    Render();
    uint32_t palette[16], resolution = 9, fineScroll = 99;
    int32_t lineOffset = 99;
    RendererSaveState(palette, &resolution, &lineOffset, &fineScroll);
    EXPECT_EQ(resolution, 1u);
    EXPECT_EQ(lineOffset, 252) << "0xFC skips 252 words";
    EXPECT_EQ(fineScroll, 7u);
    EXPECT_EQ(palette[7], Rgb(0x777) * 0x10001u);
    RendererPowerOn();
    RendererLoadState(palette, resolution, lineOffset, fineScroll);
    EXPECT_EQ(machine.renderer.resolution, 1);
    EXPECT_EQ(machine.renderer.lineOffset, 252);
    EXPECT_EQ(machine.renderer.fineScroll, 7);
    // Older snapshots kept the byte as a signed number.
    RendererLoadState(palette, resolution, -4, fineScroll);
    EXPECT_EQ(machine.renderer.lineOffset, 252);
    EXPECT_EQ(machine.renderer.hostPalette[7], palette[7]);
    machine.model = MachineType::Stfm;
}

TEST_F(Renderer, ResolutionChangeInsideALineActsFromTheNextLine) {
    Pattern();
    ShifterWriteByte(0xFF8260, 1, Time(100, 200));
    Render();
    ExpectLowRun(100, 44, 320, 160 * 58, 0);
    ExpectMediumLine(101, 160 * 59);
}

TEST_F(Renderer, ResetInstructionSetsTheCurrentResolutionToLow) {
    SetRamLong(0, 0x8000);
    SetRamLong(4, 0x1000);
    RamWord(0x1000) = 0x4E70;  // RESET
    ASSERT_EQ(CpuReset(), 0);
    machine.renderer.resolution = 1;
    machine.renderer.lineOffset = 6;
    EXPECT_EQ(CpuExecute(4), SliceDone);
    EXPECT_EQ(machine.cpu.pc, 0x1002u);
    EXPECT_EQ(machine.renderer.resolution, 0);
    EXPECT_EQ(machine.renderer.lineOffset, 6) << "only a machine reset clears the line offset";
}

// Frames drawn into a buffer that keeps the previous picture, lines whose
// inputs did not change left as they are, give the pictures of frames drawn
// from scratch: a sequence of frames that each change one input.
TEST_F(Renderer, KeptLinesGiveThePicturesOfFreshlyDrawnFrames) {
    struct Change {
        const char* what;
        void (*apply)();
    };
    static const Change changes[] = {
        {"first frame", [] {}},
        {"the same frame", [] {}},
        {"a word of display line 30", [] { machine.screenCopy[(160 * 30 + 6) / 2] ^= 0x0101; }},
        {"colour 3 from picture line 120", [] { ShifterWriteWord(0xFF8246, 0x123, Time(120, 0)); }},
        {"colour 3 kept with no record", [] {}},
        {"colour 0 before the picture", [] { ShifterWriteWord(0xFF8240, 0x321, 0); }},
        {"medium resolution", [] { ShifterWriteByte(0xFF8260, 1, 0); }},
        {"low resolution, pixel offset 5",
         [] {
             ShifterWriteByte(0xFF8260, 0, 0);
             ShifterWriteByte(0xFF8265, 5, 0);
         }},
        {"the extra block a shifted line reads",
         [] { machine.screenCopy[(160 * 40 + 160) / 2] ^= 0xF00F; }},
        {"pixel offset 3 in medium resolution",
         [] {
             ShifterWriteByte(0xFF8260, 1, 0);
             ShifterWriteByte(0xFF8265, 3, 0);
         }},
        {"low resolution, no offset, line width 4",
         [] {
             ShifterWriteByte(0xFF8260, 0, 0);
             ShifterWriteByte(0xFF8265, 0, 0);
             ShifterWriteByte(0xFF820F, 4, 0);
         }},
        {"line width 0", [] { ShifterWriteByte(0xFF820F, 0, 0); }},
        {"video counter to live RAM at line 100",
         [] { LogVideoEvent(Time(100, 0) - 100, VideoCounterEventKind, 0x20000); }},
        {"a word of live RAM read after the counter moved",
         [] {
             LogVideoEvent(Time(100, 0) - 100, VideoCounterEventKind, 0x20000);
             RamWord(0x20000 + 160 * 5) ^= 0xFFFF;
         }},
        {"top border open", [] { machine.topBorderOpen = true; }},
        {"top border closed", [] { machine.topBorderOpen = false; }},
        {"a screen write at line 100",
         [] { LogVideoEvent(Time(100, 0), ScreenWordWriteKind | 0xFFFF0000u, Base + 160 * 150); }},
        {"a monochrome frame", [] { machine.currentFrame = FrameGeometryOf(FrameKind::Mono); }},
        {"colour again", [] { machine.currentFrame = FrameGeometryOf(FrameKind::Colour50); }},
        {"the same frame at the end", [] {}},
    };
    for (const int32_t mode : {LineModeNormal, LineModeHalf, LineModeBlend}) {
        std::vector<std::vector<uint16_t>> pictures[2];
        for (int kept = 0; kept < 2; ++kept) {
            SetUp();
            machine.config.lineMode = mode;
            machine.model = MachineType::Ste;
            Pattern();
            for (uint32_t a = 0; a < 0x10000; a += 2)
                RamWord(0x20000 + a) = static_cast<uint16_t>(a * 13 + 5);
            for (size_t i = 0; i < std::size(changes); ++i) {
                VideoEventLogClear();
                changes[i].apply();
                VideoEventLogEnd();
                RenderFrame(frame.data(), machine.screenCopy, Step, kept && i > 0);
                pictures[kept].push_back(frame);
            }
            machine.currentFrame = FrameGeometryOf(FrameKind::Colour50);
            machine.model = MachineType::Stfm;
        }
        for (size_t i = 0; i < std::size(changes); ++i)
            EXPECT_TRUE(pictures[0][i] == pictures[1][i])
                << "line mode " << mode << ", frame " << i << ": " << changes[i].what;
    }
}

TEST_F(Renderer, AnUnchangedFrameLeavesTheKeptRowsAlone) {
    Pattern();
    Render();
    const std::vector<uint16_t> drawn = frame;
    // A row the renderer would draw the same again: with the rows kept it is
    // not drawn (the marker stays); without, it is.
    for (const bool kept : {true, false}) {
        frame[2 * 100 * 800 + 5] = 0xBEEF;
        VideoEventLogClear();
        VideoEventLogEnd();
        RenderFrame(frame.data(), machine.screenCopy, Step, kept);
        EXPECT_EQ(frame[2 * 100 * 800 + 5], kept ? 0xBEEF : drawn[2 * 100 * 800 + 5]) << kept;
    }
}

}  // namespace
