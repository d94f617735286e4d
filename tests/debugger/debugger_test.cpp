// The debugger: its reads and writes of emulated memory.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "machine/machine_setup.h"
#include "machine/memory.h"

namespace {

constexpr uint32_t CodeStart = 0x1000;

class DebugAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Stfm, 2}));
        SetRamLong(0, 0x8000);
        SetRamLong(4, CodeStart);
        SetRamLong(8, 0x600);     // bus error: MOVEQ #-1,D7 and stop
        RamWord(0x600) = 0x7EFF;  // MOVEQ #-1,D7
        RamWord(0x602) = 0x60FE;  // BRA.S *
        ASSERT_EQ(CpuReset(), 0);
    }
};

// A register that answers with a bus error (the Blitter page of an STFM)
// read or written by the debugger leaves nothing behind for the program.
TEST_F(DebugAccess, BusErrorOfADebuggerAccessIsNotLeftForTheProgram) {
    const uint16_t program[] = {0x3038, 0x2000,  // MOVE.W $2000.W,D0
                                0x7201,          // MOVEQ #1,D1
                                0x60FE};         // BRA.S *
    for (int i = 0; i < 4; ++i) RamWord(CodeStart + 2 * i) = program[i];
    RamWord(0x2000) = 0x1234;
    for (int access = 0; access < 2; ++access) {
        ASSERT_EQ(CpuReset(), 0);
        cpu.d[7] = 0;
        if (access == 0) EXPECT_EQ(CpuDebugReadWord(0xFF8A00), 0xFFFF);
        else CpuDebugWriteByte(0xFF8A3C, 0x80);
        EXPECT_FALSE(cpu.busErrorRequested);
        ASSERT_EQ(CpuExecute(40), SliceDone);
        EXPECT_EQ(cpu.d[0] & 0xFFFF, 0x1234u) << access;
        EXPECT_EQ(cpu.d[1], 1u) << access;
        EXPECT_EQ(cpu.d[7], 0u) << "no bus error was taken, access " << access;
    }
}

TEST_F(DebugAccess, ReadsAndWritesRamAndSeesOnesWhereNothingIsMapped) {
    RamWord(0x3000) = 0xABCD;
    EXPECT_EQ(CpuDebugReadWord(0x3000), 0xABCD);
    EXPECT_EQ(CpuDebugReadWord(0x3001), 0xABCD) << "the word holding an odd address";
    CpuDebugWriteByte(0x3001, 0x42);
    EXPECT_EQ(RamWord(0x3000), 0xAB42);
    EXPECT_EQ(CpuDebugReadWord(0x800000), 0xFFFF);
}

}  // namespace
