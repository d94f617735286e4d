// The STE Blitter: transfers started by a CPU write, their results and costs.
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/blitter.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "tests/blitter_program.h"

namespace {

constexpr uint32_t Code = 0x1000;
constexpr uint32_t Src = 0x10000;
constexpr uint32_t Dst = 0x20000;
constexpr int32_t StartInstructionCycles = 20;  // MOVE.B #$80,$FF8A3C

struct Transfer {
    uint16_t xCount, yCount;
    int16_t srcXInc, srcYInc, dstXInc, dstYInc;
    uint32_t src, dst;
    uint8_t op;
    uint8_t hop = 2;  // the source alone
    uint16_t endMasks[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint8_t skew = 0;     // FF8A3D: extra source read, no final source read, skew
    uint8_t control = 0;  // FF8A3C besides busy: smudge, line number
};

// One line of `words` words copied (op 3, the source alone) upwards.
Transfer Line(uint16_t words, uint32_t src, uint32_t dst) {
    return {.xCount = words,
            .yCount = 1,
            .srcXInc = 2,
            .srcYInc = 2,
            .dstXInc = 2,
            .dstYInc = 2,
            .src = src,
            .dst = dst,
            .op = 3};
}

class Blitter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
        SetRamLong(0, 0x8000);
        SetRamLong(4, Code);
        for (uint32_t v = 2; v < 64; ++v) SetRamLong(v * 4, 0x900 + v * 4);
        // MOVE.B #$80,$FF8A3C starts the transfer.
        const uint16_t start[] = {0x13FC, 0x0080, 0x00FF, 0x8A3C};
        for (int i = 0; i < 4; ++i) RamWord(Code + 2 * i) = start[i];
        ASSERT_EQ(CpuReset(), 0);
    }

    static void Put(int n, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            machine.blitterRegisters[n + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
    }
    static uint32_t Get(int n, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | machine.blitterRegisters[n + i];
        return v;
    }

    // Programs the registers, runs the starting write and returns the
    // cycles the transfer added to it.
    int32_t Blit(const Transfer& s) {
        Put(0x20, static_cast<uint16_t>(s.srcXInc), 2);
        Put(0x22, static_cast<uint16_t>(s.srcYInc), 2);
        Put(0x24, s.src, 4);
        Put(0x2E, static_cast<uint16_t>(s.dstXInc), 2);
        Put(0x30, static_cast<uint16_t>(s.dstYInc), 2);
        Put(0x32, s.dst, 4);
        Put(0x36, s.xCount, 2);
        Put(0x38, s.yCount, 2);
        Put(0x3B, s.op, 1);
        Put(0x3A, s.hop, 1);
        for (int i = 0; i < 3; ++i) Put(0x28 + 2 * i, s.endMasks[i], 2);
        Put(0x3D, s.skew, 1);
        Put(0x3C, s.control, 1);
        // The start ORs busy into the control byte, as programs do.
        RamWord(Code + 2) = static_cast<uint16_t>(0x80 | s.control);
        machine.cpu.pc = Code;
        const int32_t before = machine.cpu.cycleCounter;
        EXPECT_EQ(CpuExecute(4), SliceDone);
        return machine.cpu.cycleCounter - before - StartInstructionCycles;
    }
};

TEST_F(Blitter, TwoByTwoCopy) {
    const uint16_t words[] = {0x1111, 0x2222, 0x3333, 0x4444};
    for (int i = 0; i < 4; ++i) RamWord(Src + 2 * i) = words[i];
    EXPECT_EQ(Blit({2, 2, 2, 2, 2, 2, Src, Dst, 3}), 8 + 4 * 8);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RamWord(Dst + 2 * i), words[i]);
    // Per line one X step and one Y step: both 8 bytes on.
    EXPECT_EQ(Get(0x24, 4), Src + 8);
    EXPECT_EQ(Get(0x32, 4), Dst + 8);
    EXPECT_EQ(Get(0x36, 2), 2u) << "the X count is reloaded at each line";
    EXPECT_EQ(Get(0x38, 2), 0u) << "the Y count ran down";
    EXPECT_EQ(IoReadByte(0xFF8A3C, MemoryRegion{}, 0) & 0x80, 0u) << "busy clear after the write";
    EXPECT_EQ(machine.cpu.pc, Code + 8);
}

TEST_F(Blitter, EveryLogicOperation) {
    constexpr uint16_t S = 0xF0F0, D = 0xCCCC;
    struct Case {
        uint8_t op;
        uint16_t result;
        int32_t cyclesPerWord;
    };
    const Case cases[] = {
        {0, 0x0000, 4},
        {1, S & D, 12},
        {2, static_cast<uint16_t>(S & ~D), 12},
        {3, S, 8},
        {4, static_cast<uint16_t>(~S & D), 12},
        {5, D, 4},
        {6, S ^ D, 12},
        {7, S | D, 12},
        {8, static_cast<uint16_t>(~S & ~D), 12},
        {9, static_cast<uint16_t>(~S ^ D), 12},
        {10, static_cast<uint16_t>(~D), 8},
        {11, static_cast<uint16_t>(S | ~D), 12},
        {12, static_cast<uint16_t>(~S), 8},
        {13, static_cast<uint16_t>(~S | D), 12},
        {14, static_cast<uint16_t>(~S | ~D), 12},
        {15, 0xFFFF, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        for (int i = 0; i < 3; ++i) {
            RamWord(Src + 2 * i) = S;
            RamWord(Dst + 2 * i) = D;
        }
        EXPECT_EQ(Blit({3, 1, 2, 2, 2, 2, Src, Dst, c.op}), 8 + 3 * c.cyclesPerWord);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(RamWord(Dst + 2 * i), c.result);
        EXPECT_EQ(RamWord(Src), S) << "the source is never written";
    }
}

TEST_F(Blitter, NegativeIncrementWalksDownwards) {
    for (int i = 0; i < 3; ++i) RamWord(Src + 2 * i) = static_cast<uint16_t>(0xA000 + i);
    Blit({3, 1, 2, 0, -2, 0, Src, Dst + 4, 3});
    EXPECT_EQ(RamWord(Dst + 4), 0xA000);
    EXPECT_EQ(RamWord(Dst + 2), 0xA001);
    EXPECT_EQ(RamWord(Dst + 0), 0xA002);
    EXPECT_EQ(Get(0x32, 4), Dst) << "two X steps down, then a Y step of 0";
}

TEST_F(Blitter, WritesOutsideRamChangeNothing) {
    // The Blitter writes RAM only: a destination in the I/O area, in the ROM
    // or over the first 8 bytes (the ROM's reset vectors) is left alone, the
    // RAM the address would wrap to as well, and no bus error is raised.
    RamWord(Src) = 0x5A5A;
    const uint16_t vectors = RamWord(0);
    const uint16_t rom = RomArea()[0];
    for (uint32_t dst : {0xFFF000u, 0x000000u, machine.romBase}) {
        SCOPED_TRACE(dst);
        Blit({1, 1, 0, 0, 0, 0, Src, dst, 3});
        EXPECT_EQ(machine.cpu.pc, Code + 8);
    }
    EXPECT_EQ(RamWord(0x3FF000), 0);
    EXPECT_EQ(RamWord(0), vectors);
    EXPECT_EQ(RomArea()[0], rom);
    EXPECT_EQ(RamWord(machine.romBase & 0x3FFFFE), 0);
}

// Modes as programs set them, each worked out from the chip's documented
// data path: the source words enter a 32-bit buffer (shifted up and fed low
// when the source runs upwards, shifted down and fed high when it runs
// downwards), the skew picks the 16 bits `skew` above the buffer's low end,
// the halftone operation and the logic operation combine that with the
// destination, and the end masks keep the destination's bits outside them.
// The source is read where the processor reads: RAM, the ROM, the
// cartridge, all ones above the RAM fitted.
TEST_F(Blitter, ModesGiveTheDocumentedWords) {
    struct Word {
        uint32_t address;
        uint16_t before, after;
    };
    struct Case {
        const char* name;
        Transfer transfer;
        std::vector<uint16_t> source;  // from the lowest address the transfer reads
        std::vector<Word> destination;
        uint32_t srcAfter, dstAfter;  // the address registers at the end
    };
    constexpr uint32_t Cart = CartridgeLow;
    const uint32_t rom = machine.romBase;
    const Case cases[] = {
        // An icon from the ROM, two words wide, drawn 12 pixels to the right
        // into plane 0 of a low-resolution screen: three destination words
        // from two source words (no final source read), ORed in.
        {"rom icon, skew 12, no final read",
         {.xCount = 3,
          .yCount = 2,
          .srcXInc = 2,
          .srcYInc = 2,
          .dstXInc = 8,
          .dstYInc = 144,
          .src = rom,
          .dst = Dst,
          .op = 7,
          .endMasks = {0x000F, 0xFFFF, 0xFFF0},
          .skew = 0x4C},
         {0x1234, 0x5678, 0x9ABC, 0xDEF0},
         {{Dst, 0x8000, 0x8001},
          {Dst + 8, 0, 0x2345},
          {Dst + 16, 0x000F, 0x678F},
          {Dst + 160, 0, 0x0009},
          {Dst + 168, 0, 0xABCD},
          {Dst + 176, 0, 0xEF00}},
         rom + 8,
         Dst + 320},
        // The same drawn from its last word backwards, 4 pixels to the right:
        // the buffer shifts down, so the rightmost word takes the low nibble
        // of the source's last word.
        {"descending, skew 4, no final read",
         {.xCount = 3,
          .yCount = 2,
          .srcXInc = -2,
          .srcYInc = -2,
          .dstXInc = -8,
          .dstYInc = -144,
          .src = Src + 6,
          .dst = Dst + 176,
          .op = 3,
          .endMasks = {0xF000, 0xFFFF, 0x0FFF},
          .skew = 0x44},
         {0x1234, 0x5678, 0x9ABC, 0xDEF1},
         {{Dst, 0xF000, 0xF123},
          {Dst + 8, 0, 0x4567},
          {Dst + 16, 0x0FFF, 0x8FFF},
          {Dst + 160, 0, 0x09AB},
          {Dst + 168, 0, 0xCDEF},
          {Dst + 176, 0, 0x1000}},
         Src - 2,
         Dst - 144},
        // Shifted 4 pixels to the left: an extra read first, three reads for
        // two words per line; the buffer starts each line afresh.
        {"extra first read, skew 12",
         {.xCount = 2,
          .yCount = 2,
          .srcXInc = 2,
          .srcYInc = 2,
          .dstXInc = 2,
          .dstYInc = 2,
          .src = Src,
          .dst = Dst,
          .op = 3,
          .skew = 0x8C},
         {0x1234, 0x5678, 0x9ABC, 0xFEDC, 0xBA98, 0x7654},
         {{Dst, 0, 0x2345}, {Dst + 2, 0, 0x6789}, {Dst + 4, 0, 0xEDCB}, {Dst + 6, 0, 0xA987}},
         Src + 12,
         Dst + 8},
        // A pattern fill of plane 0 (the halftone alone), starting at
        // halftone line 14: lines 14, 15, then 0.
        {"halftone fill from line 14",
         {.xCount = 2,
          .yCount = 3,
          .srcXInc = 0,
          .srcYInc = 0,
          .dstXInc = 8,
          .dstYInc = 152,
          .src = Src,
          .dst = Dst,
          .op = 3,
          .hop = 1,
          .endMasks = {0x00FF, 0xFFFF, 0xFF00},
          .control = 14},
         {},
         {{Dst, 0x1234, 0x12AA},
          {Dst + 8, 0x1234, 0xAA34},
          {Dst + 160, 0x1234, 0x1255},
          {Dst + 168, 0x1234, 0x5534},
          {Dst + 320, 0x1234, 0x120F},
          {Dst + 328, 0x1234, 0x0F34}},
         Src,
         Dst + 480},
        // A mask cut out of the destination: NOT source AND destination,
        // the mask read from the cartridge.
        {"cartridge mask, NOT S AND D",
         {.xCount = 2,
          .yCount = 1,
          .srcXInc = 2,
          .srcYInc = 2,
          .dstXInc = 2,
          .dstYInc = 2,
          .src = Cart,
          .dst = Dst,
          .op = 4},
         {0xFF00, 0x0FF0},
         {{Dst, 0xFFFF, 0x00FF}, {Dst + 2, 0x3C3C, 0x300C}},
         Cart + 4,
         Dst + 4},
        // Above the 2 MB fitted no RAM answers: the source reads all ones.
        {"source above the RAM",
         {.xCount = 2,
          .yCount = 1,
          .srcXInc = 2,
          .srcYInc = 2,
          .dstXInc = 2,
          .dstYInc = 2,
          .src = 0x300000,
          .dst = Dst,
          .op = 6},
         {},
         {{Dst, 0x1234, 0xEDCB}, {Dst + 2, 0x0000, 0xFFFF}},
         0x300004,
         Dst + 4},
    };
    // The halftone RAM: line 14 0xAAAA, line 15 0x5555, line 0 0x0F0F.
    for (int i = 1; i < 14; ++i) Put(2 * i, 0, 2);
    Put(0, 0x0F0F, 2);
    Put(28, 0xAAAA, 2);
    Put(30, 0x5555, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The descending case reads down from its start address.
        const uint32_t from = c.transfer.srcXInc < 0 ? Src : c.transfer.src;
        for (size_t i = 0; i < c.source.size(); ++i) {
            const uint32_t a = from + 2 * static_cast<uint32_t>(i);
            if (a >= CartridgeLow && a <= CartridgeHigh)
                CartridgeArea()[(a - CartridgeLow) / 2] = c.source[i];
            else if (a >= machine.romBase && a < machine.romBase + RomAreaSize)
                RomArea()[(a - machine.romBase) / 2] = c.source[i];
            else RamWord(a) = c.source[i];
        }
        for (const Word& w : c.destination) RamWord(w.address) = w.before;
        Blit(c.transfer);
        for (const Word& w : c.destination)
            EXPECT_EQ(RamWord(w.address), w.after) << std::hex << "at " << w.address;
        EXPECT_EQ(Get(0x24, 4), c.srcAfter) << "source address";
        EXPECT_EQ(Get(0x32, 4), c.dstAfter) << "destination address";
    }
}

TEST_F(Blitter, HalftoneOperations) {
    // The halftone RAM holds a different word per line; HOP picks what stands
    // for the source: all ones, the halftone line, the source, or both ANDed.
    for (int i = 0; i < 16; ++i) Put(2 * i, 0x0101u * static_cast<uint32_t>(i), 2);
    struct Case {
        uint8_t hop;
        int16_t dstYInc;
        uint8_t control;  // line number, smudge
        uint16_t line0, line1;
        uint8_t controlAfter;
    };
    constexpr uint16_t S = 0xFF0F;
    const Case cases[] = {
        {0, 2, 0x03, 0xFFFF, 0xFFFF, 0x05},
        {1, 2, 0x03, 0x0303, 0x0404, 0x05},
        {1, -2, 0x03, 0x0303, 0x0202, 0x01},  // upwards: the line number counts down
        {1, 2, 0x0F, 0x0F0F, 0x0000, 0x01},   // and wraps
        {2, 2, 0x03, S, S, 0x05},
        {3, 2, 0x03, S & 0x0303, S & 0x0404, 0x05},
        {1, 2, 0x23, 0x0F0F, 0x0F0F, 0x25},  // smudge: the source's low four bits pick the line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hop " << int{c.hop} << " control " << int{c.control});
        RamWord(Src) = RamWord(Src + 2) = S;
        RamWord(Dst) = RamWord(Dst + 2) = 0x1234;
        const uint32_t dst = c.dstYInc < 0 ? Dst + 2 : Dst;
        Blit({.xCount = 1,
              .yCount = 2,
              .srcXInc = 2,
              .srcYInc = 2,
              .dstXInc = 2,
              .dstYInc = c.dstYInc,
              .src = Src,
              .dst = dst,
              .op = 3,
              .hop = c.hop,
              .control = c.control});
        EXPECT_EQ(RamWord(dst), c.line0);
        EXPECT_EQ(RamWord(dst + c.dstYInc), c.line1);
        EXPECT_EQ(Get(0x3C, 1), c.controlAfter) << "busy clear, the next line number kept";
    }
}

TEST_F(Blitter, EndMasksKeepTheDestinationBitsOutsideThem) {
    struct Case {
        uint16_t xCount;
        std::vector<uint16_t> result;
    };
    // Masks: first 0x00FF, middle 0x0FF0, last 0xFF00; source all ones, destination 0.
    const Case cases[] = {
        {1, {0x00FF}},  // a line of one word takes the first mask only
        {2, {0x00FF, 0xFF00}},
        {4, {0x00FF, 0x0FF0, 0x0FF0, 0xFF00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xCount);
        for (int i = 0; i < 4; ++i) {
            RamWord(Src + 2 * i) = 0xFFFF;
            RamWord(Dst + 2 * i) = 0;
        }
        Transfer t = Line(c.xCount, Src, Dst);
        t.endMasks[0] = 0x00FF;
        t.endMasks[1] = 0x0FF0;
        t.endMasks[2] = 0xFF00;
        Blit(t);
        for (size_t i = 0; i < c.result.size(); ++i) EXPECT_EQ(RamWord(Dst + 2 * i), c.result[i]);
    }
}

// Bit-aligned copies: the words read form one bit stream, and each
// destination word is the 16 bits of it that the skew and the forced extra
// read select. The expectation is worked out bit by bit from that stream.
TEST_F(Blitter, SkewShiftsTheSourceAcrossWords) {
    const uint16_t row[5] = {0xFFFF, 0x8421, 0xF00F, 0x3C5A, 0xFFFF};  // Src - 2 .. Src + 6
    struct Case {
        int skew;
        bool extraRead, noFinalRead;
        uint16_t xCount;
    };
    const Case cases[] = {
        {0, false, false, 3}, {5, false, false, 4},
        {5, false, true, 4},  // the last word takes what the buffer holds
        {5, true, true, 4},   // an extra read first
        {11, true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skew " << c.skew << " extra " << c.extraRead
                                        << " no final " << c.noFinalRead);
        for (int i = 0; i < 5; ++i) RamWord(Src - 2 + 2 * i) = row[i];
        for (int i = 0; i < 4; ++i) RamWord(Dst + 2 * i) = 0;
        const uint32_t from = Src - 2;
        const int reads = c.xCount + (c.extraRead ? 1 : 0) - (c.noFinalRead ? 1 : 0);
        const uint8_t flags =
            static_cast<uint8_t>((c.extraRead ? 0x80 : 0) | (c.noFinalRead ? 0x40 : 0) | c.skew);
        Transfer t = Line(c.xCount, from, Dst);
        t.srcYInc = 100;
        t.skew = flags;
        const int32_t cycles = Blit(t);
        // Bit k of the stream: bit 15 - k % 16 of the (k / 16)th word read;
        // zero before the first read and after the last.
        auto streamBit = [&](int k) -> uint16_t {
            if (k < 0 || k >= 16 * reads) return 0;
            return (row[k / 16] >> (15 - k % 16)) & 1;
        };
        for (int w = 0; w < c.xCount; ++w) {
            const int start = 16 * (w + (c.extraRead ? 1 : 0)) - c.skew;
            uint16_t expected = 0;
            for (int b = 0; b < 16; ++b)
                expected = static_cast<uint16_t>(expected | streamBit(start + b) << (15 - b));
            EXPECT_EQ(RamWord(Dst + 2 * w), expected) << "word " << w;
        }
        // X steps between the reads of the line, the Y increment after the last.
        EXPECT_EQ(Get(0x24, 4), from + 2 * (reads - 1) + 100);
        EXPECT_EQ(cycles, 8 + 4 * c.xCount + 4 * reads);
    }
}

TEST_F(Blitter, StartingAgainWithNoLinesLeftMovesNothing) {
    RamWord(Src) = 0x1111;
    RamWord(Dst) = 0;
    Blit(Line(1, Src, Dst));
    EXPECT_EQ(RamWord(Dst), 0x1111);
    // Programs set busy again until they find it clear: the registers now
    // point at the next line, but the Y count is 0.
    RamWord(Src + 2) = 0x2222;
    machine.cpu.pc = Code;
    const int32_t before = machine.cpu.cycleCounter;
    EXPECT_EQ(CpuExecute(4), SliceDone);
    EXPECT_EQ(machine.cpu.cycleCounter - before, StartInstructionCycles);
    EXPECT_EQ(RamWord(Dst + 2), 0) << "no second line";
    EXPECT_EQ(Get(0x3C, 1) & 0x80, 0u);
}

TEST(BlitterStfm, PageRaisesBusError) {
    ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Stfm, 2}));
    SetRamLong(0, 0x8000);
    SetRamLong(4, Code);
    SetRamLong(8, 0x900);
    const uint16_t start[] = {0x13FC, 0x0080, 0x00FF, 0x8A3C};
    for (int i = 0; i < 4; ++i) RamWord(Code + 2 * i) = start[i];
    ASSERT_EQ(CpuReset(), 0);
    CpuExecute(4);
    EXPECT_EQ(machine.cpu.pc, 0x900u);
    EXPECT_EQ(RamLong(0x8000 - 12), 0xFF8A3Cu) << "fault address in the frame";
}

TEST(BlitterState, LoadTheRegisterFileAndTransfer) {
    uint8_t regs[256];
    for (int i = 0; i < 256; ++i) regs[i] = static_cast<uint8_t>(i * 3);
    for (int i = 0; i < 256; ++i) machine.blitterRegisters[i] = 0;
    EXPECT_TRUE(BlitterLoadState(regs, BlitterProgress{}));
    EXPECT_EQ(machine.blitterRegisters[100], static_cast<uint8_t>(300));
    EXPECT_FALSE(BlitterLoadState(regs, BlitterProgress{true, 0x7FFFFFF0, 0, 0}))
        << "a turn the clock cannot reach";
    EXPECT_TRUE(BlitterLoadState(regs, BlitterProgress{false, 0x7FFFFFF0, 3, 4}));
    EXPECT_TRUE(machine.blitter == BlitterProgress{}) << "no transfer: nothing of one kept";
}

// The assembled program: ticks of its Timer A stopwatch (652 cycles each)
// from the start of the transfer to the end the program saw.
int32_t BlitTicks(uint8_t control, uint16_t mode) {
    EXPECT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
    for (size_t i = 0; i < BlitterProgramSize; ++i) RamByte(0x10000 + i) = BlitterProgram[i];
    for (uint32_t i = 0; i < 64 * 50; ++i) RamWord(0x20000 + 2 * i) = static_cast<uint16_t>(i);
    SetRamLong(0, 0x8000);
    SetRamLong(4, 0x10000);
    RamByte(0x600) = control;
    RamWord(0x602) = mode;
    EXPECT_EQ(CpuReset(), 0);
    EXPECT_EQ(FrameLoop(nullptr), FrameResult::Completed);
    EXPECT_EQ(machine.cpu.d[7], 1u);
    for (uint32_t i = 0; i < 64 * 50; ++i)
        EXPECT_EQ(RamWord(0x30000 + 2 * i), static_cast<uint16_t>(i)) << "word " << i;
    EXPECT_EQ(machine.blitterRegisters[0x3C] & 0x80, 0);
    return static_cast<uint8_t>(machine.cpu.d[5] - machine.cpu.d[6]);
}

TEST(BlitterProgram, HogKeepsTheBusSharingHalvesTheSpeed) {
    // 3,200 words at 8 cycles: 25,608 cycles, 39 ticks. Sharing the bus the
    // processor has it as long as the Blitter, so a polling program waits
    // twice as long; setting busy again hands the bus straight back.
    const int32_t hog = BlitTicks(0xC0, 0);
    EXPECT_NEAR(hog, 25608 / 652, 1);
    const int32_t shared = BlitTicks(0x80, 0);
    EXPECT_NEAR(static_cast<double>(shared) / hog, 2.0, 0.1);
    const int32_t restarted = BlitTicks(0x80, 1);
    EXPECT_GE(restarted, hog);
    EXPECT_LE(restarted, hog * 5 / 4);
}

TEST(BlitterProgram, BusyLineInterruptsOnGpip3AtTheEnd) {
    // The handler runs when the transfer is over, not before.
    const int32_t hog = BlitTicks(0xC0, 0);
    const int32_t shared = BlitTicks(0x80, 2);
    EXPECT_NEAR(static_cast<double>(shared) / hog, 2.0, 0.1);
    EXPECT_EQ(machine.mfp.regs[MfpGpip] & 0x08, 0) << "the busy line is low again";
    EXPECT_EQ(machine.mfp.regs[MfpIprb] & 0x08, 0) << "the interrupt was taken";
}

TEST(BlitterState, TransferUnderWaySurvivesASnapshot) {
    // Sharing the bus a long transfer is still under way at the first
    // scheduler step; saved and loaded there, it ends with the same words.
    ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
    for (uint32_t i = 0; i < 64 * 50; ++i) RamWord(0x20000 + 2 * i) = static_cast<uint16_t>(i);
    for (size_t i = 0; i < BlitterProgramSize; ++i) RamByte(0x10000 + i) = BlitterProgram[i];
    SetRamLong(0, 0x8000);
    SetRamLong(4, 0x10000);
    RamByte(0x600) = 0x80;
    RamWord(0x602) = 0;
    ASSERT_EQ(CpuReset(), 0);
    while (!(machine.blitterRegisters[0x3C] & 0x80)) {
        const int32_t budget = MachineScheduler();
        ASSERT_NE(budget, -1);
        if (budget > 0) CpuExecute(budget);
    }
    const BlitterProgress saved = machine.blitter;
    uint8_t regs[256];
    std::copy(machine.blitterRegisters, machine.blitterRegisters + 256, regs);
    EXPECT_TRUE(saved.active);
    EXPECT_EQ(machine.mfp.regs[MfpGpip] & 0x08, 0x08) << "busy line high";
    BlitterPowerOn();
    ASSERT_TRUE(BlitterLoadState(regs, saved));
    ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
    EXPECT_EQ(machine.cpu.d[7], 1u);
    EXPECT_EQ(RamWord(0x30000 + 2 * (64 * 50 - 1)), 64 * 50 - 1);
}

}  // namespace
