// Run loop, interrupts and exception processing of the 68000 core.
#include <gtest/gtest.h>
#include <pthread.h>

#include "cpu/cpu.h"
#include "cpu_test_support.h"

namespace cputest {
namespace {

constexpr uint16_t Nop = 0x4E71;
constexpr uint16_t Rte = 0x4E73;

using CpuCore = CpuTest;

TEST_F(CpuCore, BudgetRunsWholeInstructionsAndCountsOverrun) {
    Code({Nop, Nop, Nop, Nop, Nop, Nop, 0x2039, 0x00E0, 0x0000, Nop});
    EXPECT_EQ(Run(4), 4);  // exactly one instruction
    EXPECT_EQ(machine.cpu.pc, CodeBase + 2);
    EXPECT_EQ(Run(12), 12);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 8);
    // Two NOPs, then MOVE.L abs.L,D0 (16) with 8 wait cycles per device word:
    // the slice overruns and cycleCounter counts every cycle used.
    m.waitCycles = 8;
    EXPECT_EQ(Run(12), 4 + 4 + 20 + 16);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 18);
    EXPECT_EQ(machine.cpu.remainingCycles, 0);
    EXPECT_EQ(machine.cpu.sliceBudget, 0);
}

TEST_F(CpuCore, StopWithMaskSevenIsWokenButNotInterrupted) {
    Code({0x4E72, 0x2700, Nop, Nop});
    EXPECT_EQ(Run(100), 100);  // STOP, then the slice passes stopped
    EXPECT_TRUE(machine.cpu.pendingLevels & 1);
    EXPECT_EQ(Run(40), 40);
    EXPECT_EQ(Run(-8), 0) << "an overdue event's negative budget never turns time back";
    EXPECT_EQ(machine.cpu.pc, CodeBase + 4);
    EXPECT_EQ(CpuRequestInterrupt(4, -1), 0);
    EXPECT_FALSE(machine.cpu.pendingLevels & 1);
    EXPECT_EQ(Run(4), 4);  // the instruction after STOP, no interrupt
    EXPECT_EQ(machine.cpu.pc, CodeBase + 6);
    EXPECT_TRUE(machine.cpu.pendingLevels & (1 << 4));
}

TEST_F(CpuCore, StopWithLowMaskTakesInterruptAtNextCall) {
    Code({0x4E72, 0x2300, Nop});
    Run(8);
    EXPECT_EQ(CpuRequestInterrupt(4, -1), 0);
    // The interrupt, then the first instruction of its handler.
    EXPECT_EQ(Run(4), 56 + 4);
    EXPECT_EQ(machine.cpu.pc, VectorHandler(28) + 2);
    EXPECT_EQ(machine.cpu.a[7], StackTop - 6);
    EXPECT_EQ(Peek(StackTop - 6), 0x2300);            // stacked sr, old mask
    EXPECT_EQ(PeekLong(StackTop - 4), CodeBase + 4);  // the instruction after STOP
    EXPECT_EQ(machine.cpu.sr & 0x0700, 0x0400);
    EXPECT_EQ(machine.cpu.pendingLevels, 0);
}

TEST_F(CpuCore, InterruptPriorityAgainstMask) {
    Code({Nop, Nop, Nop, Nop});
    machine.cpu.sr = 0x2300;
    EXPECT_EQ(CpuRequestInterrupt(3, -1), 0);
    Run(4);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 2) << "level 3 must wait while the mask is 3";
    machine.cpu.sr = 0x2700;
    EXPECT_EQ(CpuRequestInterrupt(7, -1), 0);
    Run(4);
    EXPECT_EQ(machine.cpu.pc, VectorHandler(31) + 2) << "level 7 is taken whatever the mask";
    EXPECT_EQ(machine.cpu.sr & 0x0700, 0x0700);
}

TEST_F(CpuCore, RequestArgumentsAndPendingLevels) {
    struct Case {
        int level, vector, result;
    };
    const Case cases[] = {{0, -1, 2}, {8, -1, 2}, {1, 256, 2}, {1, -3, 2},
                          {6, 70, 0}, {6, 71, 1}, {2, -2, 0},  {5, 255, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CpuRequestInterrupt(c.level, c.vector), c.result) << c.level << "," << c.vector;
    EXPECT_EQ(machine.cpu.pendingVector[6], 70) << "a pending vector is never replaced";
    EXPECT_EQ(machine.cpu.pendingVector[2], 24) << "-2 is the spurious vector";
    Code({Nop});
    machine.cpu.sr = 0x2000;
    Run(4);
    EXPECT_EQ(machine.cpu.pc, VectorHandler(70) + 2);
}

TEST_F(CpuCore, InterruptRequestedDuringSliceParksTheRest) {
    // A device write requests an interrupt from inside the slice; it is taken
    // after that instruction and the slice goes on with the parked cycles.
    Code({0x33C0, 0x00E0, 0x0000, Nop, Nop});
    PokeLong(30 * 4, 0x2000);
    Poke(0x2000, {Nop, Nop, Nop, Nop, Nop, Nop, Nop, Nop, Nop, Nop, Nop, Nop, Nop, Nop});
    machine.cpu.sr = 0x2000;
    m.endSliceAddress = 0xFFFFFFFF;
    m.busErrorAddress = 0xFFFFFFFF;
    static bool requested;
    requested = false;
    machine.supervisorRegions.wordWrite[1].write = [](uint32_t a, uint32_t v, const MemoryRegion& r,
                                                      int32_t t) {
        DevWriteWord(a, v, r, t);
        if (!requested) CpuRequestInterrupt(6, -1);
        requested = true;
    };
    EXPECT_EQ(Run(100), 100);
    // MOVE 16, interrupt 56, then 7 NOPs of the handler use the last 28.
    EXPECT_EQ(machine.cpu.pc, 0x2000 + 14);
}

TEST_F(CpuCore, LongSliceRunsInASmallStack) {
    // Instructions follow one another by calls from handler to handler; a
    // slice of a million instructions must not grow the stack with them,
    // whether or not the compiler turns those calls into jumps.
    Code({0x5287, 0x60FC});  // ADDQ.L #1,D7; BRA.S back: 20 cycles a pass
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    struct Slice {
        static void* Run(void* used) {
            const int32_t before = machine.cpu.cycleCounter;
            const uint32_t result = CpuExecute(20000000);
            *static_cast<int32_t*>(used) =
                result == SliceDone ? machine.cpu.cycleCounter - before : -1;
            return nullptr;
        }
    };
    int32_t used = 0;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, &Slice::Run, &used), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(used, 20000000);
    EXPECT_EQ(machine.cpu.d[7], 1000000u);
    EXPECT_EQ(machine.cpu.pc, CodeBase);
}

TEST_F(CpuCore, RteEndsTheSlice) {
    Code({0x4E40, Nop, Nop, Nop});  // TRAP #0
    Poke(VectorHandler(32), {Rte});
    EXPECT_EQ(Run(1000), 36 + 20);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 2);
    EXPECT_EQ(machine.cpu.a[7], StackTop);
}

TEST_F(CpuCore, TraceFollowsEveryInstructionAndHandlerRunsUntraced) {
    Code({0x007C, 0x8000, Nop, Nop, Nop});  // ORI #$8000,SR
    Poke(VectorHandler(9), {Rte});
    // ORI (20), traced NOP (4), trace (36), RTE in the untraced handler (20).
    EXPECT_EQ(Run(1000), 80);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 6);
    EXPECT_TRUE(machine.cpu.sr & 0x8000);
    EXPECT_EQ(Run(1000), 4 + 36 + 20);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 8);
}

TEST_F(CpuCore, AddressErrorStacksFourteenByteFrame) {
    Code({0x33C0, 0x0000, 0x1001, Nop});  // MOVE.W D0,$1001
    machine.cpu.d[0] = 0x1234;
    machine.cpu.sr = 0x2700;  // flags clear: the move sets them before its write
    // The instruction's cycles up to the faulting write (12), then the
    // exception's 54, rounded up to the bus's 4-cycle grain.
    EXPECT_EQ(Run(4), 68);
    EXPECT_EQ(machine.cpu.pc, VectorHandler(3));
    const uint32_t sp = StackTop - 14;
    EXPECT_EQ(machine.cpu.a[7], sp);
    EXPECT_EQ(Peek(sp), 0x33C0 | 0x05);    // instruction register bits, write, supervisor data
    EXPECT_EQ(PeekLong(sp + 2), 0x1001u);  // fault address
    EXPECT_EQ(Peek(sp + 6), 0x33C0);       // instruction register
    EXPECT_EQ(Peek(sp + 8), 0x2700);       // status register
    EXPECT_EQ(PeekLong(sp + 10), CodeBase + 6);  // position within the instruction
    EXPECT_EQ(Peek(0x1000), 0x33C0) << "the faulted write stores nothing";
    EXPECT_EQ(machine.cpu.lastGroup0.accessWord, 0x33C5);
    EXPECT_EQ(machine.cpu.lastGroup0.stackAddress, sp);
}

// A faulting instruction costs the chip's cycles up to and including the
// faulting access, then the 54 of the exception, rounded up to 4; what the
// instruction had charged before the fault gives way to that, wait cycles of
// its accesses stay.
TEST_F(CpuCore, FaultCycles) {
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> code;
        uint32_t a0;
        uint32_t busErrorAddress;
        int32_t waitCycles;
        uint32_t wantNominal;
        int32_t wantCharged;
        uint32_t wantVector;
    };
    const Case cases[] = {
        {"MOVE.L (A0),D0, odd", {0x2010}, 0x2001, 0, 0, 4 + 54, 60, 3},
        {"ADD.W d8(A0,D1.W),D0, odd", {0xD070, 0x1000}, 0x2001, 0, 0, 10 + 54, 64, 3},
        {"MOVE.W -(A0),d16(A1): the write", {0x3360, 0x0010}, 0x2002, 0, 0, 14 + 54, 68, 3},
        {"MOVEM.L D0-D1,-(A0), odd", {0x48E0, 0xC000}, 0x2001, 0, 0, 8 + 54, 64, 3},
        // Two transfers are made before the third one's bus error.
        {"MOVEM.W D0-D2,(A0), third word refused",
         {0x4890, 0x0007},
         DevLow,
         DevLow + 4,
         0,
         4 + 8 + 4 + 54,
         72,
         2},
        {"MOVE.W (A0),D0 refused after 4 wait cycles", {0x3010}, DevLow, DevLow, 4, 4 + 54, 64, 2},
        {"JMP (A0), odd target", {0x4ED0}, 0x2001, 0, 0, 4 + 54, 60, 3},
        {"BSR.S, odd target", {0x6105}, 0, 0, 0, 14 + 54, 68, 3},
        {"RTS, odd return address", {0x4E75}, 0, 0, 0, 12 + 54, 68, 3},
    };
    for (const Case& c : cases) {
        SetUp();
        Code(c.code);
        machine.cpu.a[0] = c.a0;
        machine.cpu.a[1] = 0x3001;
        if (c.busErrorAddress) m.busErrorAddress = c.busErrorAddress;
        m.waitCycles = c.waitCycles;
        machine.cpu.a[7] -= 4;
        PokeLong(machine.cpu.a[7], CodeBase + 0x101);
        EXPECT_EQ(Run(4), c.wantCharged) << c.name;
        EXPECT_EQ(machine.cpu.pc, VectorHandler(c.wantVector)) << c.name;
        EXPECT_EQ(machine.cpu.lastNominalCycles, c.wantNominal) << c.name;
    }
}

// A slice ended by the faulting instruction's first access stays ended: the
// fault gives back only what the instruction charged itself.
TEST_F(CpuCore, FaultAfterSliceEndKeepsTheSliceEnded) {
    Code({0x2080, Nop, Nop});  // MOVE.L D0,(A0): high word ends the slice, low word refused
    machine.cpu.a[0] = DevLow;
    m.endSliceAddress = DevLow;
    m.busErrorAddress = DevLow + 2;
    EXPECT_EQ(Run(1000), 60);
    EXPECT_EQ(machine.cpu.pc, VectorHandler(2));
    EXPECT_EQ(machine.cpu.lastNominalCycles, 4u + 54u);
}

// RESET makes no bus cycle: a bus error asked for while the devices reset
// belongs to no access and must not fall on a later one.
TEST_F(CpuCore, BusErrorDuringResetIsDropped) {
    Code({0x4E70, 0x3039, 0x00E0, 0x0000, Nop});  // RESET; MOVE.W $E00000,D0
    m.dev[0] = 0x1234;
    machine.cpu.ResetDevices = [] { BusError(); };
    Run(132 + 16);
    EXPECT_EQ(machine.cpu.lastGroup0.vector, 0) << "no bus or address error taken";
    EXPECT_EQ(machine.cpu.d[0] & 0xFFFF, 0x1234u);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 8);
}

// The instruction stops at the faulting access: what came after it in the
// instruction does not happen.
TEST_F(CpuCore, FaultAbandonsTheRestOfTheInstruction) {
    struct Case {
        const char* name;
        uint16_t op;
        uint32_t a0;
        uint32_t wantA0, wantD0;
        uint32_t wantAddress;
        uint16_t wantAccess;  // low five bits of the access word
        uint16_t wantIr;
    };
    const Case cases[] = {
        // ADD.W (A0)+,D0 from an odd address: A0 has moved, D0 is untouched.
        {"read, (An)+", 0xD058, 0x2001, 0x2003, 0x11111111, 0x2001, 0x15, 0xD058},
        // MOVE.L (A0)+,D0: a long read faults before A0 moves.
        {"long read, (An)+", 0x2018, 0x2001, 0x2001, 0x11111111, 0x2001, 0x15, 0x2018},
        // MOVE.W D0,-(A0): A0 has moved down, nothing is written; the next
        // instruction's word is already in the instruction register.
        {"write, -(An)", 0x3100, 0x2003, 0x2001, 0x11111111, 0x2001, 0x05, Nop},
        // MOVE.L D0,-(A0): the low word's write faults first, before A0 moves.
        {"long write, -(An)", 0x2100, 0x2005, 0x2005, 0x11111111, 0x2003, 0x05, 0x2100},
    };
    for (const Case& c : cases) {
        SetUp();
        Code({c.op, Nop, Nop, Nop, Nop});
        machine.cpu.a[0] = c.a0;
        machine.cpu.d[0] = 0x11111111;
        Run(4);
        EXPECT_EQ(machine.cpu.pc, VectorHandler(3)) << c.name;
        EXPECT_EQ(machine.cpu.a[0], c.wantA0) << c.name;
        EXPECT_EQ(machine.cpu.d[0], c.wantD0) << c.name;
        const uint32_t sp = StackTop - 14;
        EXPECT_EQ(PeekLong(sp + 2), c.wantAddress) << c.name;
        EXPECT_EQ(Peek(sp) & 0x1F, c.wantAccess) << c.name;
        EXPECT_EQ(Peek(sp + 6), c.wantIr) << c.name;
    }
}

// A jump, branch or return to an odd address faults at the fetch, in the
// instruction that made pc odd.
TEST_F(CpuCore, OddProgramCounterFaultsAtTheFetch) {
    struct Case {
        const char* name;
        uint16_t op;
        uint32_t wantStackedPc;  // relative to CodeBase
        uint32_t wantTarget;     // relative to CodeBase
    };
    const Case cases[] = {
        {"BRA.S odd", 0x6005, 2, 7},
        {"BSR.S odd (target stacked)", 0x6105, 7, 7},
        {"JMP (A0)", 0x4ED0, 2, 0x101},
        {"RTS", 0x4E75, 2, 0x101},
    };
    for (const Case& c : cases) {
        SetUp();
        Code({c.op, Nop, Nop, Nop, Nop});
        machine.cpu.a[0] = CodeBase + 0x101;
        machine.cpu.a[7] -= 4;
        PokeLong(machine.cpu.a[7], CodeBase + 0x101);
        const uint32_t spBefore = machine.cpu.a[7];
        const bool pushes = c.op == 0x6105;
        Run(4);
        EXPECT_EQ(machine.cpu.pc, VectorHandler(3)) << c.name;
        const uint32_t sp = machine.cpu.a[7];
        EXPECT_EQ(sp + 14, spBefore - (pushes ? 4 : 0) + (c.op == 0x4E75 ? 4 : 0)) << c.name;
        EXPECT_EQ(Peek(sp) & 0x1F, 0x16) << c.name << ": read, supervisor program";
        EXPECT_EQ(PeekLong(sp + 2), CodeBase + c.wantTarget) << c.name;
        EXPECT_EQ(PeekLong(sp + 10), CodeBase + c.wantStackedPc) << c.name;
    }
}

TEST_F(CpuCore, BusErrorSources) {
    struct Case {
        const char* what;
        std::initializer_list<uint16_t> code;
        uint32_t faultAddress;
    };
    const Case cases[] = {
        {"write nothing holds", {0x33C0, 0x0030, 0x0000}, 0x300000},
        {"long write nothing holds", {0x23C0, 0x0030, 0x0000}, 0x300000},
        {"byte write nothing holds", {0x13C0, 0x0030, 0x0001}, 0x300001},
        {"handler signals on read", {0x3039, 0x00E0, 0x0002}, 0xE00002},
        {"handler signals on long read", {0x2039, 0x00E0, 0x0000}, 0xE00000},
    };
    for (const Case& c : cases) {
        SetUp();
        m.busErrorAddress = 0xE00002;  // the long read faults on its second word
        Code(c.code);
        Run(4);
        EXPECT_EQ(machine.cpu.pc, VectorHandler(2)) << c.what;
        EXPECT_EQ(PeekLong(StackTop - 12), c.faultAddress) << c.what;
        EXPECT_EQ(PeekLong(StackTop - 4), CodeBase + 6) << c.what;
    }
}

TEST_F(CpuCore, ReadsOfNothingReturnOnesWithoutFault) {
    Code({0x1039, 0x0030, 0x0000, 0x3239, 0x0030, 0x0000, 0x2439, 0x000F, 0xFFFE});
    Poke(0xFFFFE, {0xABCD});
    Run(4);
    Run(4);
    Run(4);
    EXPECT_EQ(machine.cpu.d[0] & 0xFF, 0xFFu);
    EXPECT_EQ(machine.cpu.d[1] & 0xFFFF, 0xFFFFu);
    // A long at the last word of RAM takes its low word from what holds the
    // next address: nothing, so all ones.
    EXPECT_EQ(machine.cpu.d[2], 0xABCDFFFFu);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 18);
    EXPECT_EQ(CpuDebugReadWord(0x300000), 0xFFFF);
    CpuDebugWriteByte(0x300000, 0x12);  // ignored, no fault
    CpuDebugWriteByte(0x2001, 0x5A);
    EXPECT_EQ(Peek(0x2000) & 0xFF, 0x5A);
}

TEST_F(CpuCore, WriteReachesEveryRegionHoldingIt) {
    std::vector<uint16_t> shadow(0x800);
    for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
        set->wordWrite[2] = set->wordWrite[1];
        set->wordWrite[1] = set->wordWrite[0];
        set->wordWrite[0] = {0x2000, 0x2FFF, nullptr, nullptr, shadow.data()};
    }
    Code({0x33C0, 0x0000, 0x2002});  // MOVE.W D0,$2002
    machine.cpu.d[0] = 0xBEEF;
    Run(4);
    EXPECT_EQ(shadow[1], 0xBEEF);
    EXPECT_EQ(Peek(0x2002), 0xBEEF);
}

// Direct ranges: the part of the first plain entry that an access reaches
// alone (reads: no earlier entry holds it; writes: no other entry does).
TEST(DirectRanges, DerivedFromTheLists) {
    std::vector<uint16_t> store(0x100);
    uint16_t* const base = store.data();
    const ReadHandler rh = [](uint32_t, const MemoryRegion&, int32_t) { return 0u; };
    const WriteHandler wh = [](uint32_t, uint32_t, const MemoryRegion&, int32_t) {};
    const MemoryRegion end{};
    struct Case {
        const char* what;
        bool write;
        std::vector<MemoryRegion> list;
        uint32_t low, high;
        int storageWord;  // -1: empty range
    };
    const Case cases[] = {
        {"plain entry first", false, {{0, 0x7FFFF, nullptr, nullptr, base}}, 0, 0x7FFFF, 0},
        {"reads: handler before it is cut off",
         false,
         {{0, 0xF, rh, nullptr, nullptr}, {0x10, 0x7FFFF, nullptr, nullptr, base}},
         0x10,
         0x7FFFF,
         0},
        {"reads: handler after it does not matter",
         false,
         {{0x10, 0x7FFFF, nullptr, nullptr, base}, {0, 0xFFFFFF, rh, nullptr, nullptr}},
         0x10,
         0x7FFFF,
         0},
        {"writes: lowest part outside a window",
         true,
         {{0x1F0000, 0x1FFFFF, nullptr, wh, nullptr},
          {8, 0x3FFFFF, nullptr, nullptr, base},
          {0xFF8000, 0xFFFFFF, nullptr, wh, nullptr}},
         8,
         0x1EFFFF,
         0},
        {"writes: window at the bottom",
         true,
         {{0, 0xFFFF, nullptr, wh, nullptr}, {8, 0x3FFFFF, nullptr, nullptr, base}},
         0x10000,
         0x3FFFFF,
         (0x10000 - 8) / 2},
        {"writes: a later entry overlapping counts too",
         true,
         {{0, 0x3FFFFF, nullptr, nullptr, base}, {0, 0x1FF, nullptr, wh, nullptr}},
         0x200,
         0x3FFFFF,
         0x100},
        {"odd cut keeps word offsets even",
         true,
         {{0, 0x100, nullptr, wh, nullptr}, {0, 0xFFF, nullptr, nullptr, base}},
         0x102,
         0xFFF,
         0x81},
        {"fully covered: empty",
         true,
         {{0, 0xFFF, nullptr, wh, nullptr}, {0x10, 0x1F, nullptr, nullptr, base}},
         RegionListEnd,
         RegionListEnd,
         -1},
        {"no plain entry: empty",
         false,
         {{0, 0xFFFFFF, rh, nullptr, nullptr}},
         RegionListEnd,
         RegionListEnd,
         -1},
        {"empty list", true, {}, RegionListEnd, RegionListEnd, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegionSet set{};
        MemoryRegion* list = c.write ? set.wordWrite : set.wordRead;
        for (std::size_t i = 0; i < RegionListCapacity; ++i)
            list[i] = i < c.list.size() ? c.list[i] : end;
        DeriveDirectRanges(set);
        const DirectRange& r = c.write ? set.wordWriteDirect : set.wordReadDirect;
        EXPECT_EQ(r.low, c.low);
        EXPECT_EQ(r.high, c.high);
        if (c.storageWord >= 0) {
            EXPECT_EQ(r.storage, base + c.storageWord);
        }
        // The other lists are empty, so are their ranges.
        const DirectRange& other = c.write ? set.wordReadDirect : set.wordWriteDirect;
        EXPECT_EQ(other.low, RegionListEnd);
    }
}

// With direct ranges derived, a write held by two entries still reaches both,
// and writes that one plain entry holds alone land in it.
TEST_F(CpuCore, DirectRangesKeepWritesReachingEveryEntry) {
    std::vector<uint16_t> shadow(0x800);
    for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
        set->wordWrite[2] = set->wordWrite[1];
        set->wordWrite[1] = {0x2000, 0x2FFF, nullptr, nullptr, shadow.data()};
        DeriveDirectRanges(*set);
    }
    Code({0x33C0, 0x0000, 0x2002,    // MOVE.W D0,$2002
          0x23C1, 0x0000, 0x1800});  // MOVE.L D1,$1800 (in the direct range)
    machine.cpu.d[0] = 0xBEEF;
    machine.cpu.d[1] = 0x12345678;
    Run(40);
    EXPECT_EQ(shadow[1], 0xBEEF);
    EXPECT_EQ(Peek(0x2002), 0xBEEF);
    EXPECT_EQ(machine.supervisorRegions.wordWriteDirect.high, 0x1FFFu);
    EXPECT_EQ(Peek(0x1800), 0x1234);
    EXPECT_EQ(Peek(0x1802), 0x5678);
}

TEST_F(CpuCore, LongHandlerAccessesAreFourCyclesApart) {
    Code({0x2039, 0x00E0, 0x0010, 0x23C0, 0x00E0, 0x0020});
    m.dev[8] = 0x1122;
    m.dev[9] = 0x3344;
    const int32_t start = machine.cpu.cycleCounter;
    EXPECT_EQ(Run(32), 20 + 20);
    EXPECT_EQ(machine.cpu.d[0], 0x11223344u);
    ASSERT_EQ(m.log.size(), 4u);
    EXPECT_EQ(m.log[0].address, 0xE00010u);
    EXPECT_EQ(m.log[1].address, 0xE00012u);
    EXPECT_EQ(m.log[1].time - m.log[0].time, 4);
    EXPECT_EQ(m.log[0].time - start, 12);
    EXPECT_TRUE(m.log[2].write);
    EXPECT_EQ(m.log[2].value, 0x1122u);
    EXPECT_EQ(m.log[3].value, 0x3344u);
    EXPECT_EQ(m.log[3].time - m.log[2].time, 4);
}

TEST_F(CpuCore, EndTimeSliceFromHandler) {
    Code({Nop, 0x33C0, 0x00E0, 0x0000, Nop, Nop, Nop});
    m.endSliceAddress = DevLow;
    EXPECT_EQ(Run(1000), 4 + 16);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 8);
    EndTimeSlice();  // outside a call: no effect
    EXPECT_EQ(Run(8), 8);
}

TEST_F(CpuCore, DoubleFaultHalts) {
    Code({0x33C0, 0x0000, 0x1001});
    machine.cpu.a[7] = 0x7001;  // stacking the address error faults again
    EXPECT_EQ(CpuExecute(100), SliceDone);
    EXPECT_TRUE(machine.cpu.pc & 1);
    EXPECT_EQ(CpuExecute(100), Halted);
    EXPECT_EQ(CpuExecute(100), Halted);
    EXPECT_EQ(CpuReset(), 0);
    EXPECT_EQ(CpuExecute(4), SliceDone);
}

TEST_F(CpuCore, InterruptRequestLeavesAHaltedCpuHalted) {
    Code({0x33C0, 0x0000, 0x1001});
    machine.cpu.a[7] = 0x7001;
    EXPECT_EQ(CpuExecute(100), SliceDone);
    ASSERT_TRUE(machine.cpu.pc & 1);
    const uint32_t pc = machine.cpu.pc;
    EXPECT_NE(CpuRequestInterrupt(6, 70), 0) << "refused while halted";
    EXPECT_NE(CpuRequestInterrupt(4, -1), 0);
    CpuServiceInterrupts();
    EXPECT_EQ(CpuExecute(100), Halted);
    EXPECT_EQ(machine.cpu.pc, pc);
    EXPECT_EQ(CpuReset(), 0);
    EXPECT_EQ(CpuRequestInterrupt(6, 70), 0) << "accepted again after the reset";
}

TEST_F(CpuCore, FetchFaults) {
    Code({0x4EF9, 0x0030, 0x0000});  // JMP $300000
    EXPECT_EQ(Run(100, FetchFault), 12);
    EXPECT_EQ(machine.cpu.pc, 0x300000u);
    const int32_t before = machine.cpu.cycleCounter;
    EXPECT_EQ(CpuExecute(100), FetchFault);
    EXPECT_EQ(machine.cpu.cycleCounter, before);
    // An interrupt whose handler lies nowhere ends the call the same way.
    SetUp();
    Code({Nop, Nop});
    PokeLong(30 * 4, 0x300000);
    machine.cpu.sr = 0x2000;
    CpuRequestInterrupt(6, -1);
    EXPECT_EQ(CpuExecute(100), FetchFault);
    EXPECT_EQ(machine.cpu.pc, 0x300000u);
    // An extension word past the region's end (a fuzzer's ROM): the fetch
    // faults instead of looking it up for ever.
    SetUp();
    Poke(RamBytes - 2, {0x0C80});  // CMPI.L #imm,D0: its immediate lies past the end
    Code({0x4EF9, static_cast<uint16_t>((RamBytes - 2) >> 16),
          static_cast<uint16_t>(RamBytes - 2)});  // JMP to the last word
    EXPECT_EQ(CpuExecute(100), FetchFault);
}

TEST_F(CpuCore, ResetCases) {
    PokeLong(4, 0x1001);
    EXPECT_EQ(CpuReset(), -1);
    EXPECT_EQ(CpuExecute(100), Halted);
    PokeLong(4, CodeBase);
    EXPECT_EQ(CpuReset(), 0);
    EXPECT_EQ(machine.cpu.a[7], StackTop);
    EXPECT_EQ(machine.cpu.sr, 0x2700);
    RegionSet saved = machine.supervisorRegions;
    machine.supervisorRegions.fetch[0] = FetchRegion{};
    EXPECT_EQ(CpuReset(), 1);
    machine.supervisorRegions = saved;
}

TEST_F(CpuCore, ResetInstruction) {
    Code({Nop, 0x4E70, Nop});
    EXPECT_EQ(CpuExecute(100), CodeBase + 2) << "no callback: the instruction's address";
    EXPECT_EQ(machine.cpu.pc, CodeBase + 2);
    static int calls;
    calls = 0;
    machine.cpu.ResetDevices = [] { ++calls; };
    EXPECT_EQ(Run(4), 132);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(machine.cpu.pc, CodeBase + 4);
}

TEST_F(CpuCore, UserModeExceptionReadsVectorThroughUserList) {
    // The user set sees other vectors than the supervisor set.
    std::vector<uint16_t> userLow(0x200);
    userLow[(32 * 4) >> 1] = 0x0000;
    userLow[(32 * 4 + 2) >> 1] = 0x3000;
    machine.userRegions.wordRead[2] = machine.userRegions.wordRead[1];
    machine.userRegions.wordRead[1] = machine.userRegions.wordRead[0];
    machine.userRegions.wordRead[0] = {0, 0x3FF, nullptr, nullptr, userLow.data()};
    Code({0x027C, 0xDFFF, 0x4E40});  // ANDI #$DFFF,SR; TRAP #0
    machine.cpu.otherSp = 0x6000;
    Run(4);
    EXPECT_EQ(machine.cpu.activeRegions, &machine.userRegions);
    EXPECT_EQ(machine.cpu.a[7], 0x6000u);
    Run(4);
    EXPECT_EQ(machine.cpu.pc, 0x3000u);
    EXPECT_EQ(machine.cpu.activeRegions, &machine.supervisorRegions);
    EXPECT_EQ(machine.cpu.otherSp, 0x6000u);
    EXPECT_EQ(machine.cpu.a[7], StackTop - 6);
}

TEST_F(CpuCore, PrivilegeViolationAndIllegal) {
    Code({0x027C, 0xDFFF, 0x4E72, 0x2000, 0x4AFC});
    machine.cpu.otherSp = 0x6000;
    Run(4);
    EXPECT_EQ(Run(4), 36);  // STOP in user mode
    EXPECT_EQ(machine.cpu.pc, VectorHandler(8));
    EXPECT_EQ(PeekLong(StackTop - 4), CodeBase + 4);
    machine.cpu.pc = CodeBase + 8;
    EXPECT_EQ(Run(4), 36);
    EXPECT_EQ(machine.cpu.pc, VectorHandler(4));
    EXPECT_EQ(PeekLong(StackTop - 10), CodeBase + 8);
}

TEST_F(CpuCore, SaveAndLoadStateSwitchesRegionSet) {
    machine.cpu.d[3] = 0x12345678;
    CpuRequestInterrupt(5, 99);
    CpuContext s = CpuSaveState();
    EXPECT_EQ(s.pendingVector[5], 99);
    EXPECT_EQ(s.pendingLevels, 1 << 5);
    s.sr = 0x0004;
    CpuLoadState(s);
    EXPECT_EQ(machine.cpu.activeRegions, &machine.userRegions);
    EXPECT_EQ(machine.cpu.d[3], 0x12345678u);
    s.sr = 0x2704;
    CpuLoadState(s);
    EXPECT_EQ(machine.cpu.activeRegions, &machine.supervisorRegions);
    EXPECT_EQ(CpuGetSr(), 0x2704);
}

TEST_F(CpuCore, LoadedStateRunsItsOwnOpcodeAfterAPrefetchingInstruction) {
    // ADD.W D0,(A0) keeps the next opcode (MOVEQ #1,D1) prefetched.
    Code({0xD150, 0x7201});
    machine.cpu.a[0] = 0x4000;
    Poke(0x2000, {0x7405});  // MOVEQ #5,D2: the loaded machine's next opcode
    EXPECT_EQ(CpuExecute(4), SliceDone);
    ASSERT_EQ(machine.cpu.pc, CodeBase + 2);
    CpuContext s = CpuSaveState();
    s.pc = 0x2000;
    CpuLoadState(s);
    EXPECT_EQ(CpuExecute(4), SliceDone);
    EXPECT_EQ(machine.cpu.d[2], 5u);
    EXPECT_EQ(machine.cpu.d[1], 0u) << "the stale prefetched opcode did not run";
    EXPECT_EQ(machine.cpu.pc, 0x2002u);
}

TEST_F(CpuCore, ServiceInterruptsOutsideExecute) {
    machine.cpu.sr = 0x2000;
    CpuRequestInterrupt(2, -1);
    const int32_t before = machine.cpu.cycleCounter;
    CpuServiceInterrupts();
    EXPECT_EQ(machine.cpu.cycleCounter - before, 56);
    EXPECT_EQ(machine.cpu.pc, VectorHandler(26));
    EXPECT_EQ(machine.cpu.sr, 0x2200);
}

}  // namespace
}  // namespace cputest
