// The STE Blitter: transfers started by a CPU write, their results and costs.
#include <gtest/gtest.h>

#include <vector>

#include "chips/blitter.h"
#include "cpu/cpu.h"
#include "machine/io_bus.h"
#include "machine/machine_setup.h"
#include "machine/memory.h"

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
};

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
            BlitterRegisters[n + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
    }
    static uint32_t Get(int n, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | BlitterRegisters[n + i];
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
        cpu.pc = Code;
        const int32_t before = cpu.cycleCounter;
        EXPECT_EQ(CpuExecute(4), SliceDone);
        return cpu.cycleCounter - before - StartInstructionCycles;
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
    EXPECT_EQ(Get(0x36, 2), 2u) << "counts keep the values written";
    EXPECT_EQ(Get(0x38, 2), 2u);
    EXPECT_EQ(IoReadByte(0xFF8A3C, MemoryRegion{}, 0) & 0x80, 0u) << "busy clear after the write";
    EXPECT_EQ(cpu.pc, Code + 8);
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

TEST_F(Blitter, AddressesOutsideRamStayInsideEmulatedMemory) {
    // A destination in the I/O area wraps into the RAM area; nothing outside
    // emulated memory is touched and no bus error is raised.
    RamWord(Src) = 0x5A5A;
    Blit({1, 1, 0, 0, 0, 0, Src, 0xFFF000, 3});
    EXPECT_EQ(RamWord(0x3FF000), 0x5A5A);
    EXPECT_EQ(cpu.pc, Code + 8);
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
    EXPECT_EQ(cpu.pc, 0x900u);
    EXPECT_EQ(RamLong(0x8000 - 12), 0xFF8A3Cu) << "fault address in the frame";
}

TEST(BlitterState, SaveAndLoadTheRegisterFile) {
    for (int i = 0; i < 256; ++i) BlitterRegisters[i] = static_cast<uint8_t>(i * 3);
    BlitterSnapshot s = BlitterSaveState();
    EXPECT_EQ(s.version, 1u);
    for (int i = 0; i < 256; ++i) BlitterRegisters[i] = 0;
    EXPECT_TRUE(BlitterLoadState(s));
    EXPECT_EQ(BlitterRegisters[100], static_cast<uint8_t>(300));
    s.version = 2;
    EXPECT_FALSE(BlitterLoadState(s));
}

}  // namespace
