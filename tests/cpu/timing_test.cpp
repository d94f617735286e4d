// Cycle charging of the 68000 core on the ST bus: what each instruction
// costs, where its accesses reach the bus, pairing and rounding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus/io_bus.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "cpu_test_support.h"

namespace cputest {
namespace {

// Registers every sequence starts with. Address registers point into the
// logging device so that memory operands show their access times.
constexpr uint32_t A0Start = DevLow + 0x100;
constexpr uint32_t A1Start = DevLow + 0x200;
constexpr uint32_t A7Start = DevLow + 0x1000;

struct TimingCase {
    const char* name;
    std::vector<uint16_t> code;
    std::vector<int> cycles;         // charged to each instruction, in order
    std::vector<int> accessOffsets;  // device accesses of the last instruction, from its start
    std::vector<std::pair<int, uint32_t>> dataRegs = {};  // overrides of D registers
};

// Instruction words are hand-assembled; the figures come from the ST bus
// timing rules (nominal figure, rounding to 4, pairing, access placement).
const std::vector<TimingCase>& Cases() {
    static const std::vector<TimingCase> cases = {
        // MOVE
        {"MOVE.W D0,D1", {0x3200}, {4}, {}},
        {"MOVE.W D0,(A0) writes at 4", {0x3080}, {8}, {4}},
        {"MOVE.W (A0),D0 reads at 4", {0x3010}, {8}, {4}},
        {"MOVE.W (A0),(A1)", {0x3290}, {12}, {4, 8}},
        {"MOVE.L (A0),(A1)", {0x2290}, {20}, {4, 8, 12, 16}},
        {"MOVE.L D0,(A0)", {0x2080}, {12}, {4, 8}},
        {"MOVE.W D0,-(A1) counts as (An)", {0x3300}, {8}, {4}},
        {"MOVE.W -(A0),D0", {0x3020}, {12}, {8}},
        {"MOVE.W -(A0),d8(A1,D2.W) two odd pieces", {0x33A0, 0x2000}, {24}, {8, 20}},
        {"MOVE.W d8(A0,D1.W),d8(A1,D2.W)", {0x33B0, 0x1000, 0x2000}, {28}, {12, 24}},
        {"MOVE.L #imm,D0", {0x203C, 0x1234, 0x5678}, {12}, {}},
        {"MOVE.B A1,D0 as from Dn", {0x1009}, {4}, {}},
        {"MOVEA.W (A0),A2", {0x3450}, {8}, {0}},
        {"MOVEQ", {0x7001}, {4}, {}},
        // Pairing credit
        {"EXG then MOVE.W -(A0),D0", {0xC141, 0x3020}, {8, 8}, {4}},
        {"EXG, ADD keeps credit, MOVE -(A0)", {0xC141, 0xD441, 0x3020}, {8, 4, 8}, {4}},
        {"EXG, plain MOVE clears credit", {0xC141, 0x3200, 0x3020}, {8, 4, 12}, {8}},
        {"EXG then BRA.W", {0xC141, 0x6000, 0x0002}, {8, 8}, {}},
        {"CMP.W -(A0),D0 sets credit", {0xB060, 0x3020}, {12, 8}, {4}},
        {"LSL.W #2 then taken DBF", {0xE548, 0x51C9, 0xFFFE}, {12, 8}, {}, {{1, 5}}},
        {"LSL.W #1 then taken DBF", {0xE348, 0x51C9, 0xFFFE}, {8, 12}, {}, {{1, 5}}},
        {"DBF expired", {0x51C9, 0xFFFE}, {16}, {}, {{1, 0}}},
        {"LSL.W D1,D0 count 1 sets credit", {0xE368, 0x3020}, {8, 8}, {4}, {{1, 1}}},
        {"LSL.L D1,D0 never sets credit", {0xE3A8, 0x3020}, {12, 12}, {8}, {{1, 1}}},
        // Short branches
        {"CMP.L then taken BNE.S", {0xB280, 0x6602}, {8, 8}, {}, {{0, 1}, {1, 2}}},
        {"CMP.L then untaken BNE.S", {0xB280, 0x6602}, {8, 8}, {}, {{0, 1}, {1, 1}}},
        {"NOP then taken BNE.S", {0x4E71, 0x6602}, {4, 12}, {}},
        {"CMP.L then BRA.S ignores rule", {0xB280, 0x6002}, {8, 12}, {}},
        // ALU forms
        {"ADD.W D1,D0", {0xD041}, {4}, {}},
        {"ADD.L D1,D0", {0xD081}, {8}, {}},
        {"ADD.L (A0),D0", {0xD090}, {16}, {8, 12}},
        {"ADD.L -(A0),D0", {0xD0A0}, {20}, {12, 16}},
        {"ADD.L d8(A0,D1.W),D0", {0xD0B0, 0x1000}, {24}, {16, 20}},
        {"ADD.W D0,(A0) read and write at 8", {0xD150}, {12}, {8, 8}},
        {"ADD.L D0,(A0)", {0xD190}, {20}, {12, 16, 12, 16}},
        {"EOR.W D0,(A0)", {0xB150}, {12}, {8, 8}},
        {"CMP.W (A0),D0", {0xB050}, {8}, {4}},
        {"TST.W (A0)", {0x4A50}, {8}, {4}},
        {"TST.L (A0)", {0x4A90}, {12}, {4, 8}},
        {"ORI.W #1,(A0) accesses at start", {0x0050, 0x0001}, {16}, {0, 0}},
        {"ADDQ.W #1,(A0)", {0x5250}, {12}, {0, 0}},
        {"ADDA.L d8(A0,D1.W),A2", {0xD5F0, 0x1000}, {24}, {0, 4}},
        // Multiply, divide, shifts
        {"MULU D1,D0 with FFFF", {0xC0C1}, {72}, {}, {{1, 0xFFFF}}},
        {"MULU D1,D0 with 0", {0xC0C1}, {40}, {}, {{1, 0}}},
        {"DIVU overflow", {0x80C1}, {136}, {}, {{0, 0x10000000}, {1, 1}}},
        {"LSL.W D1,D0 by 64 shifts by 0", {0xE368}, {8}, {}, {{1, 64}}},
        {"LSL.W D1,D0 by 3", {0xE368}, {12}, {}, {{1, 3}}},
        // MOVEM spacing
        {"MOVEM.L D0-D7,-(A7)",
         {0x48E7, 0xFF00},
         {72},
         {8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68}},
        {"MOVEM.W (A0)+,D0-D1", {0x4C98, 0x0003}, {20}, {0, 4}},
        {"MOVEM.W D0-D1,(A0)", {0x4890, 0x0003}, {16}, {0, 4}},
        // Exceptions and their rounding; the frame is pushed at the start
        // (the stack lies in the device): pc at 0 and 4, sr at 0.
        {"TRAP #0", {0x4E40}, {36}, {0, 4, 0}},
        {"ILLEGAL", {0x4AFC}, {36}, {0, 4, 0}},
        {"line A", {0xA000}, {36}, {0, 4, 0}},
        {"DIVU by zero", {0x80C1}, {40}, {0, 4, 0}, {{1, 0}}},
        {"CHK out of bounds", {0x4181}, {40}, {0, 4, 0}, {{0, 0xFFFF}, {1, 5}}},
        {"Scc true charges 6", {0x50C0, 0x6602}, {8, 12}, {}, {{0, 1}}},
    };
    return cases;
}

class CpuTiming : public CpuTest {};

TEST_F(CpuTiming, InstructionCyclesAndAccessTimes) {
    for (const TimingCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        uint32_t address = CodeBase;
        for (uint16_t w : c.code) {
            m.ram[address >> 1] = w;
            address += 2;
        }
        for (int i = 0; i < 8; ++i) machine.cpu.d[i] = 0;
        for (auto [reg, value] : c.dataRegs) machine.cpu.d[reg] = value;
        machine.cpu.a[0] = A0Start;
        machine.cpu.a[1] = A1Start;
        machine.cpu.a[7] = A7Start;
        std::vector<int> charged;
        std::vector<int> offsets;
        for (size_t i = 0; i < c.cycles.size(); ++i) {
            m.log.clear();
            const int32_t start = machine.cpu.cycleCounter;
            ASSERT_EQ(CpuExecute(4), SliceDone);
            charged.push_back(machine.cpu.cycleCounter - start);
            offsets.clear();
            for (const Access& a : m.log) offsets.push_back(a.time - start);
        }
        EXPECT_EQ(charged, c.cycles);
        EXPECT_EQ(offsets, c.accessOffsets);
    }
}

TEST_F(CpuTiming, InstructionBoundariesStayOnMultiplesOfFour) {
    // A run of instructions with odd nominal figures never leaves the 4-cycle grid.
    Code({0xC141, 0x3020, 0xB280, 0x6602, 0x4E71, 0x4E71, 0xE548, 0x4E71});
    machine.cpu.a[0] = A0Start;
    machine.cpu.d[0] = 1;
    for (int i = 0; i < 7; ++i) {
        CpuExecute(4);
        EXPECT_EQ(machine.cpu.cycleCounter % 4, 0) << "after instruction " << i;
    }
}

TEST_F(CpuTiming, PrefetchedOpcodeSurvivesOwnWrite) {
    // ADD.W D0,(A0) rewriting the next opcode: the old opcode still runs.
    // MOVE.W D0,(A0) doing the same: the new one runs.
    struct Case {
        uint16_t writer;
        int32_t writerCycles;
        uint32_t expectD1;
    };
    const Case cases[] = {{0xD150, 12, 0x0001}, {0x3080, 8, 0x0002}};
    for (const Case& c : cases) {
        // Each instruction in a slice of its own, then both in one slice
        // (where the run goes from handler to handler).
        for (const bool oneSlice : {false, true}) {
            SetUp();
            // writer; MOVEQ #1,D1 (0x7201), which D0 turns into MOVEQ #2,D1 (0x7202);
            // NOP.
            Code({c.writer, 0x7201, 0x4E71});
            machine.cpu.a[0] = CodeBase + 2;
            machine.cpu.d[0] = c.writer == 0xD150 ? 0x0001 : 0x7202;
            if (oneSlice) {
                CpuExecute(c.writerCycles + 4);
                EXPECT_EQ(machine.cpu.pc, CodeBase + 4) << "both instructions in the slice";
            } else {
                CpuExecute(4);
                CpuExecute(4);
            }
            EXPECT_EQ(machine.cpu.d[1], c.expectD1)
                << std::hex << c.writer << " one slice " << oneSlice;
            EXPECT_EQ(Peek(CodeBase + 2), 0x7202);
        }
    }
}

TEST_F(CpuTiming, WaitCyclesDelayLaterAccesses) {
    // Wait cycles added by a handler count in the instruction and move the
    // later accesses of the same instruction.
    Code({0x2290});  // MOVE.L (A0),(A1)
    machine.cpu.a[0] = A0Start;
    machine.cpu.a[1] = A1Start;
    m.waitCycles = 4;
    const int32_t start = machine.cpu.cycleCounter;
    CpuExecute(4);
    EXPECT_EQ(machine.cpu.cycleCounter - start, 20 + 16);
    ASSERT_EQ(m.log.size(), 4u);
    EXPECT_EQ(m.log[0].time - start, 4);
    EXPECT_EQ(m.log[1].time - start, 8) << "second word of the long at t + 4";
    EXPECT_EQ(m.log[2].time - start, 12 + 8);
}

// Per-family tables: each row is one instruction run alone from a known
// pairing credit, with its cost, access time, stored figure and credit after.

struct AluTimingCase {
    const char* text;
    uint16_t words[5];
    int wordCount;
    int cycles;
    int accessAt;  // first device access from the instruction start, -1 none
    uint32_t nominal;
    int creditFrom0;
    int creditFrom4;
};

const AluTimingCase aluCases[] = {
#include "alu_timing_cases.inc"
};

TEST_F(CpuTiming, AluTable) {
    for (const AluTimingCase& c : aluCases) {
        for (int credit : {0, 4}) {
            SCOPED_TRACE(std::string(c.text) + (credit ? " from credit 4" : " from credit 0"));
            SetUp();
            for (int i = 0; i < c.wordCount; ++i) m.ram[(CodeBase >> 1) + i] = c.words[i];
            for (int i = 0; i < 7; ++i) machine.cpu.a[i] = DevLow + 0x100;
            machine.cpu.pairingCredit = credit;
            m.log.clear();
            const int32_t start = machine.cpu.cycleCounter;
            ASSERT_EQ(CpuExecute(4), SliceDone);
            EXPECT_EQ(machine.cpu.cycleCounter - start, c.cycles);
            EXPECT_EQ(m.log.empty() ? -1 : m.log[0].time - start, c.accessAt);
            EXPECT_EQ(machine.cpu.lastNominalCycles, c.nominal);
            EXPECT_EQ(machine.cpu.pairingCredit, credit ? c.creditFrom4 : c.creditFrom0);
            EXPECT_EQ(machine.cpu.pc, CodeBase + 2u * c.wordCount);
        }
    }
}

struct ControlTimingCase {
    const char* name;
    uint16_t words[4];
    uint8_t ccr;
    uint16_t d0;
    int32_t creditBefore;
    uint32_t nominalBefore;
    int32_t cycles;
    int32_t creditAfter;
    uint32_t nominalAfter;
    int accessCount;  // -1: not checked
    int16_t accessAt[16];
};

const ControlTimingCase controlCases[] = {
#include "control_timing_cases.inc"
};

uint32_t LoggedRead(uint32_t address, const MemoryRegion&, int32_t time) {
    testMachine->log.push_back({false, 0, address, 0, time});
    return 0;
}
void LoggedWrite(uint32_t address, uint32_t value, const MemoryRegion&, int32_t time) {
    testMachine->log.push_back({true, 0, address, value, time});
}

TEST_F(CpuTiming, ControlTable) {
    for (const ControlTimingCase& c : controlCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // $2000-$3FFF answered by logging handlers ahead of RAM (bytes and words).
        for (MemoryRegion* list :
             {machine.supervisorRegions.wordRead, machine.supervisorRegions.wordWrite,
              machine.supervisorRegions.byteRead, machine.supervisorRegions.byteWrite}) {
            for (int i = RegionListCapacity - 1; i > 0; --i) list[i] = list[i - 1];
            list[0] = {0x2000, 0x3FFF, LoggedRead, LoggedWrite, nullptr};
        }
        for (int i = 0; i < 4; ++i) m.ram[(CodeBase >> 1) + i] = c.words[i];
        for (int i = 0; i < 8; ++i) machine.cpu.d[i] = machine.cpu.a[i] = 0;
        machine.cpu.d[0] = c.d0;
        machine.cpu.a[0] = 0x2000;
        machine.cpu.a[7] = 0x3000;
        machine.cpu.sr = static_cast<uint16_t>(0x2700 | c.ccr);
        machine.cpu.pairingCredit = c.creditBefore;
        machine.cpu.lastNominalCycles = c.nominalBefore;
        m.log.clear();
        const int32_t start = machine.cpu.cycleCounter;
        ASSERT_EQ(CpuExecute(4), SliceDone);
        EXPECT_EQ(machine.cpu.cycleCounter - start, c.cycles);
        EXPECT_EQ(machine.cpu.pairingCredit, c.creditAfter);
        EXPECT_EQ(machine.cpu.lastNominalCycles, c.nominalAfter);
        if (c.accessCount >= 0) {
            std::vector<int> got;
            for (const Access& a : m.log) got.push_back(a.time - start);
            const std::vector<int> want(c.accessAt, c.accessAt + c.accessCount);
            EXPECT_EQ(got, want);
        }
    }
}

struct ShiftTimingCase {
    const char* text;
    uint16_t words[4];
    uint32_t d0;
    uint32_t d1;
    int32_t creditBefore;
    int32_t cycles;
    int32_t creditAfter;
};

const ShiftTimingCase shiftCases[] = {
#include "shift_timing_cases.inc"
};

TEST_F(CpuTiming, ShiftBitArithTable) {
    for (const ShiftTimingCase& c : shiftCases) {
        SCOPED_TRACE(c.text);
        std::fill(m.ram.begin(), m.ram.end(), 0);
        SetUp();
        for (int i = 0; i < 4; ++i) m.ram[(CodeBase >> 1) + i] = c.words[i];
        machine.cpu.d[0] = c.d0;
        machine.cpu.d[1] = c.d1;
        machine.cpu.a[0] = 0x2000;
        machine.cpu.pairingCredit = c.creditBefore;
        const int32_t start = machine.cpu.cycleCounter;
        ASSERT_EQ(CpuExecute(4), SliceDone);
        EXPECT_EQ(machine.cpu.cycleCounter - start, c.cycles);
        EXPECT_EQ(machine.cpu.pairingCredit, c.creditAfter);
    }
}

// Wait cycles of the slow chip pages, on the machine's own memory map: the
// MFP adds 4 to every access, the sound page 4 to the first access of an
// instruction and then by its counter.
TEST(CpuTimingOnMap, SlowPageWaitCycles) {
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        std::vector<int> cycles;  // per instruction
    };
    const Case cases[] = {
        {"MOVE.B $FFFA01,D0 (GPIP)", {0x1039, 0x00FF, 0xFA01}, {16 + 4}},
        {"MOVE.L $FFFA00,D0", {0x2039, 0x00FF, 0xFA00}, {20 + 8}},
        {"MOVEM.W D0-D4,$FF8800", {0x48B9, 0x001F, 0x00FF, 0x8800}, {36 + 8}},
        {"MOVEM.L D0-D4,$FF8800", {0x48F9, 0x001F, 0x00FF, 0x8800}, {56 + 12}},
        {"MOVE.L D0,$FF8800", {0x23C0, 0x00FF, 0x8800}, {20 + 4}},
        {"MOVE.L $FF8800,D0", {0x2039, 0x00FF, 0x8800}, {20 + 4}},
        {"MOVEP.L 0(A0),D0 four byte reads", {0x0148, 0x0000}, {24 + 4}},
        {"each instruction starts a new run",
         {0x33C0, 0x00FF, 0x8800, 0x33C0, 0x00FF, 0x8802},
         {16 + 4, 16 + 4}},
        {"RAM costs nothing extra", {0x3039, 0x0000, 0x2000}, {16}},
    };
    ASSERT_TRUE(MemoryInit());
    CpuInit();
    // The sound chip's registers come later: an empty register table makes
    // the page take writes without a bus error.
    static const IoRegisterTable noRegisters{};
    ASSERT_TRUE(IoMapPage(SoundPage, &noRegisters));
    ASSERT_TRUE(IoMapPage(MfpPage, &noRegisters));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t address = 0x1000;
        for (uint16_t w : c.code) {
            RamWord(address) = w;
            address += 2;
        }
        SetRamLong(0, 0x8000);
        SetRamLong(4, 0x1000);
        ASSERT_EQ(CpuReset(), 0);
        machine.cpu.a[0] = 0xFF8800;
        std::vector<int> charged;
        for (size_t i = 0; i < c.cycles.size(); ++i) {
            const int32_t start = machine.cpu.cycleCounter;
            CpuExecute(4);
            charged.push_back(machine.cpu.cycleCounter - start);
        }
        EXPECT_EQ(charged, c.cycles);
    }
    IoMapPage(SoundPage, nullptr);
    IoMapPage(MfpPage, nullptr);
}

}  // namespace
}  // namespace cputest
