// The MFP: register file and handlers of page 0xFFFA00, the timers as expiry
// times, the interrupt controller's priorities and delivery to the CPU core,
// and short 68000 programs that program the chip and take its interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"

namespace {

constexpr uint32_t MfpBase = 0xFFFA00;
constexpr uint32_t Code = 0x1000;
constexpr uint32_t Ssp = 0x8000;
constexpr uint8_t Level6 = 1u << 6;

const MemoryRegion ioRegion{IoAreaLow, IoAreaHigh, IoReadByte, IoWriteByte, nullptr};

// Accesses through the I/O bus, as the CPU core makes them.
void WriteB(int offset, uint8_t value, int32_t time = 0) {
    IoWriteByte(MfpBase + offset, value, ioRegion, time);
}
uint8_t ReadB(int offset, int32_t time = 0) {
    return static_cast<uint8_t>(IoReadByte(MfpBase + offset, ioRegion, time));
}
void WriteW(int offset, uint16_t value, int32_t time = 0) {
    IoWriteWord(MfpBase + offset, value, ioRegion, time);
}
uint16_t ReadW(int offset, int32_t time = 0) {
    return static_cast<uint16_t>(IoReadWord(MfpBase + offset, ioRegion, time));
}

// The stored register, bypassing the read rules.
uint8_t Stored(int offset) { return machine.mfp.regs[offset]; }

const MfpTimerRecord& Timer(MfpTimer t) { return machine.mfp.timer[t]; }

class Mfp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MemoryInit());
        static const bool built = CpuInit() == 0;
        ASSERT_TRUE(built);
        SetRamLong(0, Ssp);
        SetRamLong(4, Code);
        machine.cpu.cycleCounter = 0;
        ASSERT_EQ(CpuReset(), 0);
        MfpPowerOn();
    }

    // Reset state, all interrupts unmasked, and a CPU that takes level 6.
    void ResetUnmasked(uint8_t vr = 0x48) {
        MfpReset();
        WriteB(MfpImra, 0xFF);
        WriteB(MfpImrb, 0xFF);
        WriteB(MfpVr, vr);
        CpuSetSr(0x2300);
    }

    static bool CpuHasLevel6() { return (machine.cpu.pendingLevels & Level6) != 0; }
    // What the CPU does when it takes the request.
    static void TakeLevel6() { machine.cpu.pendingLevels &= static_cast<uint8_t>(~Level6); }
};

// ---------------------------------------------------------------------------
// Register file and page handlers

TEST_F(Mfp, PowerOnRegisterFile) {
    for (int offset = 0; offset < 256; ++offset) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(Stored(offset), (offset & 1) ? 0x00 : 0xFF);
    }
    for (MfpTimer t : {MfpTimerA, MfpTimerB, MfpTimerC, MfpTimerD}) {
        EXPECT_EQ(Timer(t).tick, 1);
        EXPECT_EQ(Timer(t).period, 0);
        EXPECT_EQ(Timer(t).expiry, 0);
        EXPECT_FALSE(MfpTimerRunning(t));
    }
}

TEST_F(Mfp, PlainRegistersReadBackWhatWasWritten) {
    const int offsets[] = {MfpAer, MfpDdr, MfpImra, MfpImrb, MfpTbdr, MfpScr,
                           MfpUcr, MfpRsr, MfpTsr,  MfpUdr,  MfpVr};
    uint8_t value = 0x5A;
    for (int offset : offsets) {
        SCOPED_TRACE(offset);
        value = static_cast<uint8_t>(value * 5 + 0x1B) | 0x08;  // VR keeps bit 3
        WriteB(offset, value);
        EXPECT_EQ(ReadB(offset), value);
        EXPECT_EQ(ReadW(offset - 1), 0xFF00 | value);
    }
}

TEST_F(Mfp, EvenOffsetsAndGpipBit7) {
    struct Case {
        const char* what;
        uint8_t gpipWritten;
        uint8_t gpipRead;
    } const cases[] = {
        {"zero", 0x00, 0x80},
        {"bit 7 written 0", 0x7F, 0xFF},
        {"mixed", 0x35, 0xB5},
        {"all", 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteB(MfpGpip, c.gpipWritten);
        EXPECT_EQ(Stored(MfpGpip), c.gpipWritten);
        EXPECT_EQ(ReadB(MfpGpip), c.gpipRead);
        EXPECT_EQ(ReadW(0x00), 0xFF00 | c.gpipRead);  // word read of FFFA00
    }
    // Even bytes read 0xFF and ignore writes.
    for (int offset : {0x00, 0x16, 0x22, 0x2E, 0x40}) {
        SCOPED_TRACE(offset);
        WriteB(offset, 0x12);
        EXPECT_EQ(ReadB(offset), 0xFF);
        EXPECT_EQ(Stored(offset), 0xFF);
    }
    // The input bits other chips drive.
    WriteB(MfpGpip, 0x00);
    MfpSetGpipBit(4, true);
    MfpSetGpipBit(5, true);
    MfpSetGpipBit(5, false);
    EXPECT_EQ(ReadB(MfpGpip), 0x90);
}

TEST_F(Mfp, WordWritesReachTheOddRegisterExceptTheUsartThree) {
    struct Case {
        int wordOffset;
        bool stored;
    } const cases[] = {
        {0x02, true},   // AER
        {0x14, true},   // IMRB
        {0x20, true},   // TBDR
        {0x24, true},   // TDDR
        {0x26, false},  // SCR
        {0x28, true},   // UCR
        {0x2A, false},  // RSR
        {0x2C, true},   // TSR
        {0x2E, false},  // UDR
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wordOffset);
        WriteW(c.wordOffset, 0xA55A);
        EXPECT_EQ(Stored(c.wordOffset + 1), c.stored ? 0x5A : 0x00);
        EXPECT_EQ(Stored(c.wordOffset), 0xFF);
        // A byte write stores every one of them.
        WriteB(c.wordOffset + 1, 0x3C);
        EXPECT_EQ(ReadB(c.wordOffset + 1), 0x3C);
    }
}

TEST_F(Mfp, PendingAndInServiceWritesOnlyClear) {
    MfpReset();
    WriteB(MfpImra, 0x00);
    WriteB(MfpImrb, 0x00);
    // Masked channels only leave their pending bits.
    for (int channel : {13, 8, 7, 6, 5, 4}) EXPECT_FALSE(MfpSignal(channel));
    EXPECT_EQ(Stored(MfpIpra), 0x21);
    EXPECT_EQ(Stored(MfpIprb), 0xF0);
    WriteB(MfpIpra, 0xFF);  // ones leave bits
    WriteB(MfpIprb, 0x6F);  // zeros clear
    EXPECT_EQ(ReadB(MfpIpra), 0x21);
    EXPECT_EQ(ReadB(MfpIprb), 0x60);
    WriteB(MfpIprb, 0xFF);
    EXPECT_EQ(ReadB(MfpIprb), 0x60);  // writing ones sets nothing

    // In-service bits from accepted requests, software end of interrupt.
    ResetUnmasked(0x48);
    for (int channel : {7, 13}) {  // lower first: a higher one in service would block it
        ASSERT_TRUE(MfpSignal(channel));
        TakeLevel6();
    }
    EXPECT_EQ(ReadB(MfpIsra), 0x20);
    EXPECT_EQ(ReadB(MfpIsrb), 0x80);
    WriteW(0x0E, 0xFFFF);  // ISRA by word, unchanged
    WriteB(MfpIsrb, 0x7F);
    EXPECT_EQ(ReadB(MfpIsra), 0x20);
    EXPECT_EQ(ReadB(MfpIsrb), 0x00);
}

// Writes of the rules that change timing end the CPU's slice; the others let
// the program run on to the end of its budget.
TEST_F(Mfp, WritesThatEndTheTimeSlice) {
    struct Case {
        const char* what;
        std::initializer_list<uint16_t> instruction;
        bool endsSlice;
    } const cases[] = {
        {"TCDCR", {0x11FC, 0x0050, 0xFA1D}, true},          // move.b #$50,$fffa1d.w
        {"TCDCR by word", {0x31FC, 0x0050, 0xFA1C}, true},  // move.w #$50,$fffa1c.w
        {"TACR", {0x11FC, 0x0007, 0xFA19}, true},
        {"TBCR", {0x11FC, 0x0008, 0xFA1B}, true},
        {"TADR", {0x11FC, 0x0010, 0xFA1F}, true},
        {"IERA", {0x11FC, 0x00DE, 0xFA07}, true},
        {"IERB", {0x11FC, 0x00DF, 0xFA09}, true},
        {"IPRA", {0x11FC, 0x00FE, 0xFA0B}, true},
        {"ISRB", {0x11FC, 0x00FF, 0xFA11}, true},
        {"TCDR", {0x11FC, 0x0010, 0xFA23}, false},
        {"TDDR", {0x11FC, 0x0010, 0xFA25}, false},
        {"TBDR", {0x11FC, 0x0010, 0xFA21}, false},
        {"VR", {0x11FC, 0x0040, 0xFA17}, false},
        {"GPIP", {0x11FC, 0x0010, 0xFA01}, false},
        {"IMRA", {0x11FC, 0x0010, 0xFA13}, false},
        {"TACR rewritten with its value", {0x11FC, 0x0003, 0xFA19}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MfpReset();
        WriteB(MfpTcdcr, 0x11);
        WriteB(MfpTacr, 0x03);
        uint32_t at = Code;
        for (uint16_t w : c.instruction) {
            RamWord(at) = w;
            at += 2;
        }
        RamWord(at) = 0x60FE;  // bra.s *
        machine.cpu.pc = Code;
        machine.cpu.cycleCounter = 0;
        ASSERT_EQ(CpuExecute(2000), SliceDone);
        if (c.endsSlice) {
            EXPECT_LT(machine.cpu.cycleCounter, 40);
        } else {
            EXPECT_GE(machine.cpu.cycleCounter, 2000);
        }
    }
}

// ---------------------------------------------------------------------------
// Timers

TEST_F(Mfp, PeriodsAndTicks) {
    struct Case {
        const char* what;
        MfpTimer timer;
        int dataRegister;
        uint8_t data;
        int controlRegister;
        uint8_t control;
        int32_t tick;
        int32_t period;
    } const cases[] = {
        // Timers A and B: integer division of the full product, at the MFP clock.
        {"A, prescaler 200, data 0 = 256", MfpTimerA, MfpTadr, 0, MfpTacr, 7, 652, 167109},
        {"A, prescaler 4, data 1", MfpTimerA, MfpTadr, 1, MfpTacr, 1, 13, 13},
        {"A, prescaler 50, data 100", MfpTimerA, MfpTadr, 100, MfpTacr, 4, 163, 16319},
        {"B, prescaler 64, data 10 (not tick x 10)", MfpTimerB, MfpTbdr, 10, MfpTbcr, 5, 208, 2088},
        {"B, prescaler 10, data 255", MfpTimerB, MfpTbdr, 255, MfpTbcr, 2, 32, 8322},
        // Timers C and D: whole cycles per count.
        {"C, prescaler 64, data 192", MfpTimerC, MfpTcdr, 192, MfpTcdcr, 0x50, 208, 39936},
        {"C, prescaler 200, data 0 = 256", MfpTimerC, MfpTcdr, 0, MfpTcdcr, 0x70, 652, 166912},
        {"D, prescaler 4, data 4", MfpTimerD, MfpTddr, 4, MfpTcdcr, 0x01, 13, 52},
        {"D, prescaler 16, data 2", MfpTimerD, MfpTddr, 2, MfpTcdcr, 0x03, 52, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MfpReset();
        WriteB(c.dataRegister, c.data, 100);
        WriteB(c.controlRegister, c.control, 1000);
        EXPECT_TRUE(MfpTimerRunning(c.timer));
        EXPECT_EQ(Timer(c.timer).tick, c.tick);
        EXPECT_EQ(Timer(c.timer).period, c.period);
        EXPECT_EQ(Timer(c.timer).expiry, 1000 + c.period);
    }
}

TEST_F(Mfp, WhenTimersRun) {
    struct Case {
        const char* what;
        uint8_t iera, ierb, tacr, tbcr, tcdcr;
        bool a, b, c, d, bEvents;
    } const cases[] = {
        {"delay modes", 0xFF, 0xFF, 0x03, 0x05, 0x57, true, true, true, true, false},
        {"all controls 0", 0xFF, 0xFF, 0, 0, 0, false, false, false, false, false},
        {"A event count", 0xFF, 0xFF, 0x08, 0, 0, false, false, false, false, false},
        {"A pulse width", 0xFF, 0xFF, 0x0B, 0, 0, false, false, false, false, false},
        {"A bit 4", 0xFF, 0xFF, 0x13, 0, 0, false, false, false, false, false},
        {"B counts events", 0xFF, 0xFF, 0, 0x08, 0, false, true, false, false, true},
        {"B bit 4", 0xFF, 0xFF, 0, 0x15, 0, false, false, false, false, false},
        {"C and D bit 7 and bit 3", 0xFF, 0xFF, 0, 0, 0xD9, false, false, false, false, false},
        {"interrupts disabled", 0xDE, 0xCF, 0x03, 0x08, 0x55, false, false, false, false, false},
        {"only A and D enabled", 0x20, 0x10, 0x03, 0x08, 0x55, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MfpReset();
        WriteB(MfpTacr, c.tacr);
        WriteB(MfpTbcr, c.tbcr);
        WriteB(MfpTcdcr, c.tcdcr);
        WriteB(MfpIera, c.iera);
        WriteB(MfpIerb, c.ierb);
        EXPECT_EQ(MfpTimerRunning(MfpTimerA), c.a);
        EXPECT_EQ(MfpTimerRunning(MfpTimerB), c.b);
        EXPECT_EQ(MfpTimerRunning(MfpTimerC), c.c);
        EXPECT_EQ(MfpTimerRunning(MfpTimerD), c.d);
        EXPECT_EQ(MfpTimerBEventMode(), c.bEvents);
    }
}

TEST_F(Mfp, ControlAndDataRewritesOfTimersAAndB) {
    MfpReset();
    WriteB(MfpTadr, 100);
    WriteB(MfpTacr, 4, 0);
    const int32_t period = 16319;
    ASSERT_EQ(Timer(MfpTimerA).expiry, period);

    WriteB(MfpTacr, 4, 5000);  // same value: keeps its phase
    EXPECT_EQ(Timer(MfpTimerA).expiry, period);
    WriteB(MfpTadr, 100, 5000);  // data write: a full period from now
    EXPECT_EQ(Timer(MfpTimerA).expiry, 5000 + period);
    WriteB(MfpTacr, 5, 6000);  // new value: restarts with its prescaler
    EXPECT_EQ(Timer(MfpTimerA).tick, 208);
    EXPECT_EQ(Timer(MfpTimerA).expiry, 6000 + 20888);  // 6400 * 8021247 / 2457600
    WriteB(MfpTacr, 0, 7000);
    EXPECT_EQ(Timer(MfpTimerA).tick, 1);
    EXPECT_EQ(Timer(MfpTimerA).period, 0);
    EXPECT_EQ(Timer(MfpTimerA).expiry, 0);

    // TBCR restarts on every write; TBDR is only taken at the next start.
    WriteB(MfpTbdr, 10);
    WriteB(MfpTbcr, 5, 100);
    WriteB(MfpTbcr, 5, 900);
    EXPECT_EQ(Timer(MfpTimerB).expiry, 900 + 2088);
    WriteB(MfpTbdr, 20, 1000);
    EXPECT_EQ(Timer(MfpTimerB).period, 2088);
    EXPECT_EQ(Timer(MfpTimerB).expiry, 900 + 2088);
    // Event-count mode loads the counter; with a prescaler code it stops.
    WriteB(MfpTbcr, 8, 1100);
    EXPECT_EQ(machine.mfp.eventCount, 20);
    EXPECT_EQ(Timer(MfpTimerB).expiry, 0);
    WriteB(MfpTbcr, 9, 1200);
    EXPECT_EQ(Timer(MfpTimerB).tick, 1);
    EXPECT_EQ(Timer(MfpTimerB).period, 0);
}

TEST_F(Mfp, TimersCAndDControlAndData) {
    MfpReset();
    WriteB(MfpTcdr, 192);
    WriteB(MfpTddr, 4);
    WriteB(MfpTcdcr, 0x50, 0);
    ASSERT_EQ(Timer(MfpTimerC).expiry, 39936);
    ASSERT_FALSE(MfpTimerRunning(MfpTimerD));

    // A data write keeps the phase within the current count: 38936 cycles
    // left are 187 counts of 208 and 40 cycles.
    WriteB(MfpTcdr, 10, 1000);
    EXPECT_EQ(Timer(MfpTimerC).period, 2080);
    EXPECT_EQ(Timer(MfpTimerC).expiry, 1000 + 2080 - 40);
    EXPECT_EQ(Stored(MfpTcdr), 10);

    // Changing the D half starts D and leaves C alone.
    const int32_t cExpiry = Timer(MfpTimerC).expiry;
    WriteB(MfpTcdcr, 0x51, 1500);
    EXPECT_EQ(Timer(MfpTimerC).expiry, cExpiry);
    EXPECT_EQ(Timer(MfpTimerD).expiry, 1500 + 52);
    // A write that changes neither half restarts neither.
    WriteB(MfpTcdcr, 0x51, 1600);
    EXPECT_EQ(Timer(MfpTimerC).expiry, cExpiry);
    EXPECT_EQ(Timer(MfpTimerD).expiry, 1500 + 52);
    // A prescaler change in the C half restarts C only.
    WriteB(MfpTcdcr, 0x71, 1700);
    EXPECT_EQ(Timer(MfpTimerC).expiry, 1700 + 652 * 10);
    EXPECT_EQ(Timer(MfpTimerD).expiry, 1500 + 52);

    // With the interrupt disabled the data register is only stored.
    WriteB(MfpIerb, 0xEF, 1800);  // D disabled: stopped
    EXPECT_EQ(Timer(MfpTimerD).period, 0);
    WriteB(MfpTddr, 7, 1900);
    EXPECT_EQ(Timer(MfpTimerD).period, 0);
    EXPECT_EQ(ReadB(MfpTddr, 1900), 7);
    // Enabling it again starts D with its current data.
    WriteB(MfpIerb, 0xFF, 2000);
    EXPECT_EQ(Timer(MfpTimerD).period, 13 * 7);
    EXPECT_EQ(Timer(MfpTimerD).expiry, 2000 + 13 * 7);
}

TEST_F(Mfp, DataRegisterReadsCountDownWithTime) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int, uint8_t>> writes;  // at time 0
        int dataRegister;
        int32_t readTime;
        uint8_t value;
    } const cases[] = {
        // Timer A, 652 cycles per count, 167109 cycles: 256 counts (low byte 0 reads 1).
        {"A at the start", {{MfpTadr, 0}, {MfpTacr, 7}}, MfpTadr, 0, 1},
        {"A after 10 counts", {{MfpTadr, 0}, {MfpTacr, 7}}, MfpTadr, 6520, 246},
        {"A in its last count", {{MfpTadr, 0}, {MfpTacr, 7}}, MfpTadr, 167108, 1},
        {"A in event-count mode", {{MfpTadr, 33}, {MfpTacr, 8}}, MfpTadr, 5000, 33},
        {"A stopped", {{MfpTadr, 33}}, MfpTadr, 5000, 33},
        {"B delay", {{MfpTbdr, 10}, {MfpTbcr, 5}}, MfpTbdr, 1000, 5},
        {"B in its last count", {{MfpTbdr, 10}, {MfpTbcr, 5}}, MfpTbdr, 2087, 1},
        {"B event count", {{MfpTbdr, 77}, {MfpTbcr, 8}}, MfpTbdr, 1000, 77},
        {"B stopped", {{MfpTbdr, 77}}, MfpTbdr, 1000, 77},
        // Timer C, 208 cycles per count: 0 stays 0.
        {"C at the start", {{MfpTcdr, 192}, {MfpTcdcr, 0x50}}, MfpTcdr, 0, 192},
        {"C after 50 counts", {{MfpTcdr, 192}, {MfpTcdcr, 0x50}}, MfpTcdr, 208 * 50, 142},
        {"C at expiry", {{MfpTcdr, 192}, {MfpTcdcr, 0x50}}, MfpTcdr, 39936, 0},
        // Past the expiry the unsigned quotient wraps: (2^32 - 10) / 208.
        {"C past expiry", {{MfpTcdr, 192}, {MfpTcdcr, 0x50}}, MfpTcdr, 39946, 177},
        {"C disabled", {{MfpTcdr, 192}, {MfpTcdcr, 0x50}, {MfpIerb, 0}}, MfpTcdr, 100, 192},
        {"D running", {{MfpTddr, 4}, {MfpTcdcr, 0x01}}, MfpTddr, 26, 2},
        {"D stopped", {{MfpTddr, 4}}, MfpTddr, 26, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MfpPowerOn();
        MfpReset();
        for (auto [offset, value] : c.writes) WriteB(offset, value, 0);
        EXPECT_EQ(ReadB(c.dataRegister, c.readTime), c.value);
        EXPECT_EQ(ReadW(c.dataRegister - 1, c.readTime), 0xFF00 | c.value);
    }
}

TEST_F(Mfp, InterruptEnableChanges) {
    MfpReset();
    WriteB(MfpImra, 0x00);
    WriteB(MfpImrb, 0x00);
    for (int channel : {13, 8, 7, 6, 5, 4}) MfpSignal(channel);
    WriteB(MfpTbdr, 10);
    WriteB(MfpTbcr, 5, 0);
    ASSERT_EQ(Stored(MfpIpra), 0x21);
    ASSERT_EQ(Stored(MfpIprb), 0xF0);

    // Clearing IERA bit 0 drops Timer B's pending bit and its tick at once.
    WriteB(MfpIera, 0xFE, 100);
    EXPECT_EQ(Stored(MfpIpra), 0x20);
    EXPECT_EQ(Timer(MfpTimerB).tick, 1);
    EXPECT_FALSE(MfpTimerRunning(MfpTimerB));
    // Clearing IERA bit 5 drops Timer A's.
    WriteB(MfpIera, 0xDE, 200);
    EXPECT_EQ(Stored(MfpIpra), 0x00);
    // Clearing IERB bits leaves IPRB.
    WriteB(MfpIerb, 0x00, 300);
    EXPECT_EQ(Stored(MfpIprb), 0xF0);
    // ...but a disabled channel is not retried.
    WriteB(MfpImrb, 0xFF);
    CpuSetSr(0x2300);
    EXPECT_FALSE(MfpRetryPending(6));
    EXPECT_FALSE(CpuHasLevel6());

    // Setting the enable bits starts the timers from the time of the write.
    WriteB(MfpTadr, 100);
    WriteB(MfpTacr, 4, 400);
    EXPECT_FALSE(MfpTimerRunning(MfpTimerA));
    WriteB(MfpIera, 0x21, 500);
    EXPECT_EQ(Timer(MfpTimerA).expiry, 500 + 16319);
    EXPECT_EQ(Timer(MfpTimerB).expiry, 500 + 2088);
    WriteB(MfpTcdr, 192);
    WriteB(MfpTcdcr, 0x50, 600);
    EXPECT_FALSE(MfpTimerRunning(MfpTimerC));
    WriteB(MfpIerb, 0x20, 700);
    EXPECT_EQ(Timer(MfpTimerC).expiry, 700 + 39936);
}

TEST_F(Mfp, ResetKeepsWhatTheChipKeeps) {
    WriteB(MfpGpip, 0x15);
    WriteB(MfpAer, 0x04);
    WriteB(MfpDdr, 0x06);
    WriteB(MfpTbdr, 0x22);
    WriteB(MfpTcdr, 0x23);
    WriteB(MfpUdr, 0x44);
    WriteB(MfpIera, 0xFF);
    WriteB(MfpIerb, 0xFF);
    WriteB(MfpTcdcr, 0x50, 0);
    WriteB(MfpTbcr, 0x08, 0);
    WriteB(MfpImra, 0x12);
    WriteB(MfpVr, 0x40);
    const int32_t tickC = Timer(MfpTimerC).tick;
    const int32_t periodC = Timer(MfpTimerC).period;

    MfpReset();
    EXPECT_EQ(Stored(MfpGpip), 0x15);
    EXPECT_EQ(Stored(MfpAer), 0x04);
    EXPECT_EQ(Stored(MfpDdr), 0x06);
    EXPECT_EQ(Stored(MfpTbdr), 0x22);
    EXPECT_EQ(Stored(MfpTcdr), 0x23);
    EXPECT_EQ(Stored(MfpUdr), 0x44);
    EXPECT_EQ(Stored(MfpIera), 0xFF);
    EXPECT_EQ(Stored(MfpIerb), 0xFF);
    for (int offset :
         {MfpIpra, MfpIprb, MfpIsra, MfpIsrb, MfpImra, MfpImrb, MfpTacr, MfpTbcr, MfpTcdcr}) {
        EXPECT_EQ(Stored(offset), 0) << offset;
    }
    EXPECT_EQ(Stored(MfpVr), 0x08);
    EXPECT_EQ(machine.mfp.eventCount, 0x22);
    EXPECT_EQ(Timer(MfpTimerC).tick, tickC);
    EXPECT_EQ(Timer(MfpTimerC).period, periodC);
    for (MfpTimer t : {MfpTimerA, MfpTimerB, MfpTimerC, MfpTimerD}) {
        EXPECT_EQ(Timer(t).expiry, -1);
        EXPECT_FALSE(MfpTimerRunning(t));
    }
}

TEST_F(Mfp, RebaseLowersRunningTimersOnly) {
    MfpReset();
    WriteB(MfpTadr, 0);
    WriteB(MfpTacr, 7, 150000);
    WriteB(MfpTcdr, 192);
    WriteB(MfpTcdcr, 0x50, 155000);
    WriteB(MfpIerb, 0xEF);  // D not running, its record as it is
    machine.mfp.timer[MfpTimerD].expiry = 5000;
    MfpRebase(160256);
    EXPECT_EQ(Timer(MfpTimerA).expiry, 150000 + 167109 - 160256);
    EXPECT_EQ(Timer(MfpTimerC).expiry, 155000 + 39936 - 160256);
    EXPECT_EQ(Timer(MfpTimerD).expiry, 5000);
}

// ---------------------------------------------------------------------------
// Interrupt controller

TEST_F(Mfp, TimerDueRequestsWithTheVector) {
    ResetUnmasked(0x48);
    WriteB(MfpTcdr, 192);
    WriteB(MfpTcdcr, 0x50, 0);
    EXPECT_FALSE(MfpTimerDue(MfpTimerC, 39935));
    EXPECT_FALSE(CpuHasLevel6());
    EXPECT_EQ(Timer(MfpTimerC).expiry, 39936);

    EXPECT_TRUE(MfpTimerDue(MfpTimerC, 39940));
    EXPECT_TRUE(CpuHasLevel6());
    EXPECT_EQ(machine.cpu.pendingVector[6], 0x45);
    EXPECT_EQ(Timer(MfpTimerC).expiry, 2 * 39936);
    EXPECT_EQ(Stored(MfpIsrb), 0x20);
    EXPECT_EQ(Stored(MfpIprb), 0x00);

    // A stopped timer never comes due.
    WriteB(MfpTcdcr, 0x00, 50000);
    EXPECT_FALSE(MfpTimerDue(MfpTimerC, 200000));
}

// Level 6 is already pending in the CPU: the channel waits in IPR and is
// retried later, in no particular hurry.
TEST_F(Mfp, RefusedRequestsStayPending) {
    ResetUnmasked(0x48);
    ASSERT_TRUE(MfpSignal(7));
    EXPECT_EQ(machine.cpu.pendingVector[6], 0x47);
    TakeLevel6();
    WriteB(MfpIsrb, 0x00);
    ASSERT_TRUE(MfpSignal(6));
    EXPECT_FALSE(MfpSignal(7));  // refused: level 6 still pending
    EXPECT_EQ(Stored(MfpIprb), 0x80);
    EXPECT_EQ(Stored(MfpIsrb), 0x40);
    EXPECT_FALSE(MfpRetryPending(7));
    EXPECT_EQ(Stored(MfpIprb), 0x80);
    TakeLevel6();
    WriteB(MfpIsrb, 0x00);
    EXPECT_TRUE(MfpRetryPending(7));
    EXPECT_EQ(Stored(MfpIprb), 0x00);
    EXPECT_EQ(Stored(MfpIsrb), 0x80);
    EXPECT_EQ(machine.cpu.pendingVector[6], 0x47);
    // Nothing pending: nothing retried.
    TakeLevel6();
    EXPECT_FALSE(MfpRetryPending(7));
    EXPECT_FALSE(CpuHasLevel6());
    // A signal of a disabled channel leaves no trace.
    WriteB(MfpIerb, 0x00);
    EXPECT_FALSE(MfpSignal(6));
    EXPECT_EQ(Stored(MfpIprb), 0x00);
    EXPECT_FALSE(CpuHasLevel6());
}

// Makes a channel interrupt the way its source does: timers expire, the
// ACIA and floppy controller signal.
bool Trigger(int channel) {
    auto due = [](MfpTimer t, int controlRegister, uint8_t control, int dataRegister) {
        if (!MfpTimerRunning(t)) {
            WriteB(dataRegister, 1, 0);
            WriteB(controlRegister, control, 0);
        }
        return MfpTimerDue(t, machine.mfp.timer[t].expiry);
    };
    switch (channel) {
        case 13:
            return due(MfpTimerA, MfpTacr, 0x01, MfpTadr);
        case 8:
            return due(MfpTimerB, MfpTbcr, 0x01, MfpTbdr);
        case 5:
            return due(MfpTimerC, MfpTcdcr, (Stored(MfpTcdcr) & 0x0F) | 0x10, MfpTcdr);
        case 4:
            return due(MfpTimerD, MfpTcdcr, (Stored(MfpTcdcr) & 0xF0) | 0x01, MfpTddr);
        default:
            return MfpSignal(channel);
    }
}

// With software end of interrupt a channel in service blocks itself and
// every lower channel; higher ones still interrupt.
TEST_F(Mfp, InServiceChannelsBlockLowerChannels) {
    struct Case {
        const char* what;
        uint8_t vr;
        int inService;
        int trigger;
        bool accepted;
    } const cases[] = {
        {"Timer C blocks Timer D", 0x48, 5, 4, false},
        {"Timer C blocks itself", 0x48, 5, 5, false},
        {"Timer C lets the keyboard in", 0x48, 5, 6, true},
        {"Timer C lets the floppy in", 0x48, 5, 7, true},
        {"Timer C lets Timer B in", 0x48, 5, 8, true},
        {"keyboard blocks Timer C", 0x48, 6, 5, false},
        {"floppy blocks the keyboard", 0x48, 7, 6, false},
        {"Timer B blocks the floppy", 0x48, 8, 7, false},
        {"Timer A blocks Timer B", 0x48, 13, 8, false},
        {"Timer B lets Timer A in", 0x48, 8, 13, true},
        {"Timer D lets Timer C in", 0x48, 4, 5, true},
        {"automatic end: nothing in service", 0x40, 5, 4, true},
        {"automatic end: same channel again", 0x40, 8, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MfpPowerOn();
        ResetUnmasked(c.vr);
        TakeLevel6();
        ASSERT_TRUE(Trigger(c.inService));
        TakeLevel6();
        const int expectedLevel = (c.vr & 0x08) ? c.inService + 1 : 0;
        EXPECT_EQ(InServiceLevel(), expectedLevel);
        EXPECT_EQ(Trigger(c.trigger), c.accepted);
        EXPECT_EQ(CpuHasLevel6(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(machine.cpu.pendingVector[6], (c.vr & 0xF0) | c.trigger);
        } else {
            // Blocked: pending until the program ends the interrupt in service.
            const int ipr = c.trigger >= 8 ? MfpIpra : MfpIprb;
            EXPECT_EQ(Stored(ipr), 1 << (c.trigger & 7));
            EXPECT_FALSE(MfpRetryPending(c.trigger));
            const int isr = c.inService >= 8 ? MfpIsra : MfpIsrb;
            WriteB(isr, static_cast<uint8_t>(~(1 << (c.inService & 7))));
            EXPECT_EQ(InServiceLevel(), 0);
            EXPECT_TRUE(MfpRetryPending(c.trigger));
            EXPECT_EQ(machine.cpu.pendingVector[6], (c.vr & 0xF0) | c.trigger);
            EXPECT_EQ(Stored(ipr), 0);
        }
    }
}

TEST_F(Mfp, InServiceLevelIsOneAboveTheHighestBit) {
    const struct {
        uint8_t isra, isrb;
        int level;
    } cases[] = {{0, 0, 0},       {0, 0x01, 1},     {0, 0x30, 6}, {0, 0x80, 8},
                 {0x01, 0xFF, 9}, {0x20, 0x10, 14}, {0x80, 0, 16}};
    for (const auto& c : cases) {
        machine.mfp.regs[MfpIsra] = c.isra;
        machine.mfp.regs[MfpIsrb] = c.isrb;
        EXPECT_EQ(InServiceLevel(), c.level) << int(c.isra) << " " << int(c.isrb);
    }
}

TEST_F(Mfp, AutomaticEndOfInterrupt) {
    ResetUnmasked(0x40);
    ASSERT_TRUE(Trigger(5));
    EXPECT_EQ(Stored(MfpIsrb), 0x00);
    EXPECT_EQ(machine.cpu.pendingVector[6], 0x45);
    TakeLevel6();
    // Switching to automatic end empties both in-service registers.
    ResetUnmasked(0x48);
    ASSERT_TRUE(Trigger(7));
    TakeLevel6();
    ASSERT_TRUE(Trigger(13));
    TakeLevel6();
    ASSERT_EQ(Stored(MfpIsra), 0x20);
    ASSERT_EQ(Stored(MfpIsrb), 0x80);
    WriteB(MfpVr, 0x58);  // bit 3 still set: kept
    EXPECT_EQ(Stored(MfpIsra), 0x20);
    WriteB(MfpVr, 0x50);
    EXPECT_EQ(Stored(MfpIsra), 0x00);
    EXPECT_EQ(Stored(MfpIsrb), 0x00);
    EXPECT_EQ(ReadB(MfpVr), 0x50);
}

TEST_F(Mfp, MaskedChannelsAreKeptPending) {
    ResetUnmasked(0x48);
    ASSERT_TRUE(Trigger(4));  // Timer D in service: does not block Timer C
    TakeLevel6();
    WriteB(MfpImrb, 0xDF);  // Timer C masked in the MFP
    ASSERT_FALSE(Trigger(5));
    EXPECT_FALSE(CpuHasLevel6());
    EXPECT_EQ(Stored(MfpIprb), 0x20);
    EXPECT_FALSE(MfpRetryPending(5));
    WriteB(MfpImrb, 0xFF);
    EXPECT_TRUE(MfpRetryPending(5));
    EXPECT_EQ(machine.cpu.pendingVector[6], 0x45);
    EXPECT_EQ(Stored(MfpIsrb), 0x30);
    EXPECT_EQ(Stored(MfpIprb), 0x00);
}

// With the CPU at mask 7 expiring timers only set their pending bits; a
// pending Timer A is dropped at its next retry, the others are requested.
TEST_F(Mfp, CpuMaskSevenDropsOnlyTimerA) {
    ResetUnmasked(0x48);
    CpuSetSr(0x2700);
    for (int channel : {13, 8, 5, 4}) {
        SCOPED_TRACE(channel);
        EXPECT_FALSE(Trigger(channel));
        EXPECT_FALSE(CpuHasLevel6());
    }
    EXPECT_EQ(Stored(MfpIpra), 0x21);
    EXPECT_EQ(Stored(MfpIprb), 0x30);
    EXPECT_EQ(Stored(MfpIsra) | Stored(MfpIsrb), 0);

    // The scheduler's retries in slot order while the mask is still 7.
    EXPECT_FALSE(MfpRetryPending(13));
    EXPECT_EQ(Stored(MfpIpra), 0x01);
    CpuSetSr(0x2500);
    // Mask dropped: Timer B first, then C, then D, one per request.
    int order[3];
    int n = 0;
    for (int round = 0; round < 3; ++round) {
        for (int channel : {8, 13, 5, 4}) {
            if (MfpRetryPending(channel)) {
                order[n++] = channel;
                break;
            }
        }
        ASSERT_TRUE(CpuHasLevel6());
        EXPECT_EQ(machine.cpu.pendingVector[6], 0x40 | order[round]);
        TakeLevel6();
        WriteB(MfpIsra, 0x00);
        WriteB(MfpIsrb, 0x00);
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(order[0], 8);
    EXPECT_EQ(order[1], 5);
    EXPECT_EQ(order[2], 4);
    EXPECT_EQ(Stored(MfpIpra) | Stored(MfpIprb), 0);
    EXPECT_FALSE(MfpRetryPending(13));
    EXPECT_FALSE(CpuHasLevel6());
}

// Signals from the floppy controller and the ACIA ignore the CPU's mask.
TEST_F(Mfp, SignalsIgnoreTheCpuMask) {
    ResetUnmasked(0x48);
    CpuSetSr(0x2700);
    EXPECT_TRUE(MfpSignal(6));
    EXPECT_EQ(machine.cpu.pendingVector[6], 0x46);
    EXPECT_EQ(Stored(MfpIsrb), 0x40);
}

TEST_F(Mfp, TimerBCountsEndOfLineEvents) {
    ResetUnmasked(0x48);
    WriteB(MfpTbdr, 3);
    WriteB(MfpTbcr, 0x08, 0);
    ASSERT_TRUE(MfpTimerBEventMode());
    EXPECT_FALSE(MfpCountEvent());
    EXPECT_FALSE(MfpCountEvent());
    EXPECT_EQ(ReadB(MfpTbdr), 1);
    EXPECT_TRUE(MfpCountEvent());
    EXPECT_EQ(machine.cpu.pendingVector[6], 0x48);
    EXPECT_EQ(machine.mfp.eventCount, 3);
    EXPECT_EQ(Stored(MfpIsra), 0x01);

    // In service: the next count to zero only sets the pending bit.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(MfpCountEvent());
    TakeLevel6();
    EXPECT_FALSE(MfpCountEvent());
    EXPECT_FALSE(CpuHasLevel6());
    EXPECT_EQ(Stored(MfpIpra), 0x01);

    // Data 0 counts 256 events; the counter reloads from TBDR each time.
    MfpPowerOn();
    ResetUnmasked(0x40);
    WriteB(MfpTbdr, 0);
    WriteB(MfpTbcr, 0x08, 0);
    int events = 0;
    do {
        ++events;
    } while (!MfpCountEvent() && events < 1000);
    EXPECT_EQ(events, 256);
    WriteB(MfpTbdr, 1);
    TakeLevel6();
    // Reloaded with 0 at the last expiry: another 256 before the new data.
    events = 0;
    do {
        ++events;
    } while (!MfpCountEvent() && events < 1000);
    EXPECT_EQ(events, 256);
    TakeLevel6();
    EXPECT_TRUE(MfpCountEvent());
}

TEST_F(Mfp, SnapshotStateRoundTrip) {
    MfpReset();
    WriteB(MfpTadr, 100);
    WriteB(MfpTacr, 4, 10);
    WriteB(MfpTbdr, 9);
    WriteB(MfpTbcr, 8, 20);
    WriteB(MfpTcdr, 192);
    WriteB(MfpTcdcr, 0x53, 30);
    WriteB(MfpUdr, 0x77);
    MfpCountEvent();

    const MfpState saved = machine.mfp;
    EXPECT_EQ(saved.regs[MfpUdr], 0x77);
    EXPECT_EQ(saved.regs[0x00], 0xFF);
    EXPECT_EQ(saved.timer[MfpTimerA].expiry, 10 + 16319);
    EXPECT_EQ(saved.timer[MfpTimerA].tick, 163);
    EXPECT_EQ(saved.timer[MfpTimerA].period, 16319);
    EXPECT_EQ(saved.timer[MfpTimerB].expiry, 0);
    EXPECT_EQ(saved.eventCount, 8);
    EXPECT_EQ(saved.timer[MfpTimerC].expiry, 30 + 39936);
    EXPECT_EQ(saved.timer[MfpTimerC].tick, 208);
    EXPECT_EQ(saved.timer[MfpTimerD].period, 52 * 256);

    MfpPowerOn();
    ASSERT_TRUE(MfpLoadState(saved));
    EXPECT_TRUE(machine.mfp == saved);
    EXPECT_EQ(ReadB(MfpTcdr, 30 + 208), 191);

    // A running timer without a period would fire for ever: refused, and
    // nothing changes.
    MfpState broken = saved;
    broken.timer[MfpTimerC].period = 0;
    broken.regs[MfpUdr] = 0x11;
    EXPECT_FALSE(MfpLoadState(broken));
    EXPECT_EQ(Stored(MfpUdr), 0x77);

    // Version 1 has no Timer A event counter or DMA sound line: the counter
    // takes the data register, the line is low.
    MfpState older = saved;
    older.timerAEventCount = 99;
    older.soundActive = true;
    MfpOlderFields(older, 1);
    EXPECT_EQ(older.timerAEventCount, saved.regs[MfpTadr]);
    EXPECT_FALSE(older.soundActive);
    MfpState current = saved;
    current.timerAEventCount = 99;
    MfpOlderFields(current, MfpStateVersion);
    EXPECT_EQ(current.timerAEventCount, 99) << "a current chunk keeps its fields";
}

// ---------------------------------------------------------------------------
// 68000 programs with the MFP's interrupts, run between the scheduler's MFP
// steps in their slot order (Timer B, Timer A, Timer C, Timer D).

class MfpProgram : public Mfp {
protected:
    static constexpr uint32_t Handler = 0x2000;
    static constexpr uint32_t Counters = 0x3000;  // longs, one per channel

    void Place(uint32_t at, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            RamWord(at) = w;
            at += 2;
        }
    }

    // Runs the machine to frame time `until`, one scheduler step per slice.
    void RunUntil(int32_t until) {
        while (machine.cpu.cycleCounter < until) {
            const int32_t now = machine.cpu.cycleCounter;
            int32_t limit = until;
            bool accepted = false;
            const std::pair<int, MfpTimer> slots[] = {
                {8, MfpTimerB}, {13, MfpTimerA}, {5, MfpTimerC}, {4, MfpTimerD}};
            for (auto [channel, timer] : slots) {
                if (MfpRetryPending(channel)) {
                    accepted = true;
                    break;
                }
                if (!MfpTimerRunning(timer) || MfpTimerBEventMode()) continue;
                if (MfpTimerDue(timer, now)) {
                    accepted = true;
                    break;
                }
                limit = std::min(limit, machine.mfp.timer[timer].expiry);
            }
            if (accepted) continue;
            ASSERT_EQ(CpuExecute((limit - now + 3) & ~3), SliceDone);
        }
    }

    uint32_t Count(int channel) const { return RamLong(Counters + 4 * channel); }
};

// The program sets up Timer C as the system tick (prescaler 64, data 192,
// 39936 cycles) and counts its interrupts; the handler ends its interrupt
// in service or not.
TEST_F(MfpProgram, TimerCTickCountsInterrupts) {
    struct Case {
        const char* what;
        uint8_t vr;
        bool handlerEndsInterrupt;
        uint32_t interrupts;
    } const cases[] = {
        {"software end, handler clears ISRB", 0x48, true, 8},
        {"software end, handler forgets", 0x48, false, 1},
        {"automatic end", 0x40, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MfpPowerOn();
        MfpReset();
        ASSERT_EQ(CpuReset(), 0);
        machine.cpu.cycleCounter = 0;
        SetRamLong(Counters + 4 * 5, 0);
        SetRamLong(((c.vr & 0xF0) | 5) * 4, Handler);
        Place(Code, {
                        0x11FC, c.vr, 0xFA17,    // move.b #vr,$fffa17.w
                        0x11FC, 0x00C0, 0xFA23,  // move.b #192,$fffa23.w
                        0x08F8, 0x0005, 0xFA15,  // bset #5,$fffa15.w
                        0x11FC, 0x0050, 0xFA1D,  // move.b #$50,$fffa1d.w
                        0x46FC, 0x2300,          // move #$2300,sr
                        0x5281,                  // loop: addq.l #1,d1
                        0x60FC,                  // bra.s loop
                    });
        Place(Handler, {0x52B8, Counters + 4 * 5});  // addq.l #1,counter.w
        if (c.handlerEndsInterrupt) {
            Place(Handler + 4, {0x08B8, 0x0005, 0xFA11, 0x4E73});  // bclr #5,$fffa11.w; rte
        } else {
            Place(Handler + 4, {0x4E73});  // rte
        }
        // Eight periods and a part of the ninth.
        RunUntil(8 * 39936 + 20000);
        EXPECT_EQ(Count(5), c.interrupts);
        EXPECT_GT(machine.cpu.d[1], 10000u);  // the main loop ran between interrupts
        EXPECT_EQ(Stored(MfpIsrb) & 0x20, (c.vr & 0x08) && !c.handlerEndsInterrupt ? 0x20 : 0);
        if (c.interrupts == 1) {
            EXPECT_EQ(Stored(MfpIprb), 0x20);  // blocked since
        }
    }
}

// The program runs with the CPU's mask at 7 while Timers A and C expire,
// then lowers it: the pending Timer C interrupt is taken at once, Timer A's
// was dropped and comes only at its next expiry.
TEST_F(MfpProgram, MaskSevenThenLowered) {
    MfpReset();
    WriteB(MfpImra, 0xFF);
    WriteB(MfpImrb, 0xFF);
    WriteB(MfpVr, 0x40);
    for (int channel : {13, 5}) {
        SetRamLong((0x40 | channel) * 4, Handler + 16 * channel);
        Place(Handler + 16 * channel, {0x52B8, static_cast<uint16_t>(Counters + 4 * channel),
                                       0x4E73});  // addq.l #1,counter.w; rte
        SetRamLong(Counters + 4 * channel, 0);
    }
    // Timer C every 13 * 100 = 1300 cycles, Timer A every 16319.
    WriteB(MfpTcdr, 100);
    WriteB(MfpTcdcr, 0x10, 0);
    WriteB(MfpTadr, 100);
    WriteB(MfpTacr, 4, 0);
    ASSERT_EQ(CpuReset(), 0);  // mask 7
    machine.cpu.cycleCounter = 0;
    Place(Code, {0x5281, 0x60FC});  // loop: addq.l #1,d1; bra.s loop
    RunUntil(20000);
    EXPECT_EQ(Count(5), 0u);
    EXPECT_EQ(Count(13), 0u);
    // Timer A's pending bit was dropped by the retry; Timer C's request
    // waits in the CPU.
    EXPECT_EQ(Stored(MfpIpra), 0x00);
    EXPECT_TRUE(CpuHasLevel6());
    EXPECT_EQ(machine.cpu.pendingVector[6], 0x45);

    Place(Code, {0x46FC, 0x2300, 0x5281, 0x60FC});  // move #$2300,sr; then the loop
    machine.cpu.pc = Code;
    machine.cpu.usePrefetch = false;
    RunUntil(20100);
    EXPECT_EQ(Count(5), 1u);
    EXPECT_EQ(Count(13), 0u);
    // Timer A's next expiry, at 2 * 16319, is taken (retried by the next
    // scheduler step if a Timer C request holds level 6 at that moment).
    RunUntil(2 * 16319 - 100);
    EXPECT_EQ(Count(13), 0u);
    RunUntil(2 * 16319 + 1400);
    EXPECT_EQ(Count(13), 1u);
    EXPECT_GE(Count(5), 5u);
}

}  // namespace
