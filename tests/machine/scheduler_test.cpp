// The machine scheduler: slice boundaries, interrupt order, Timer B line
// counting and the frame end.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "tests/frame_program.h"
#include "tests/joypad_program.h"
#include "tests/raster_program.h"
#include "video/renderer.h"
#include "video/shifter.h"

namespace {

constexpr uint32_t CodeStart = 0x1000;
constexpr uint32_t CodeEnd = 0x80000;
constexpr uint16_t Nop = 0x4E71;
constexpr uint16_t Rte = 0x4E73;

void Io(uint32_t address, uint8_t value, int32_t time = 0) {
    IoWriteByte(address, value, MemoryRegion{}, time);
}

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        // Reset vectors in RAM, a long run of NOPs, every vector at an RTE.
        SetRamLong(0, 0x800);
        SetRamLong(4, CodeStart);
        for (uint32_t v = 2; v < 256; ++v) SetRamLong(v * 4, 0x600);
        RamWord(0x600) = Rte;
        for (uint32_t a = CodeStart; a < CodeEnd; a += 2) RamWord(a) = Nop;
        ASSERT_EQ(CpuReset(), 0);
        machine.cpu.cycleCounter = 0;
    }

    // Handler counting interrupts of one vector in D7.
    void CountVector(uint32_t vector) {
        SetRamLong(vector * 4, 0x700);
        RamWord(0x700) = 0x5287;  // ADDQ.L #1,D7
        RamWord(0x702) = Rte;
    }

    // One scheduler step with the CPU run on a positive budget; returns the
    // scheduler's result.
    int32_t Step() {
        const int32_t r = MachineScheduler();
        if (r > 0) {
            EXPECT_EQ(CpuExecute(r), SliceDone);
        }
        return r;
    }
};

TEST_F(Scheduler, QuietFrameEndsSlicesAtEachTimedEvent) {
    std::set<int32_t> calls;
    std::vector<std::pair<int32_t, int32_t>> requests;  // (time, kind) of 0 results
    for (;;) {
        const int32_t now = machine.cpu.cycleCounter;
        calls.insert(now);
        const int32_t r = Step();
        if (r == -1) break;
        if (r == 0) requests.push_back({now, machine.scheduler.eventKind});
    }
    std::set<int32_t> expected = {0, 80, FrameCycles};
    for (int32_t t = 16; t < FrameCycles; t += 512) expected.insert(t);
    for (int32_t k = 1; k < 16; ++k) expected.insert(k * 10016);
    for (int32_t n = 0; n < 313; ++n) {
        const int32_t j = LineJitter[(330 - n) % 33];
        expected.insert(432 + 512 * n + j);
    }
    EXPECT_EQ(calls, expected);
    // With the mask at 7 nothing is taken: the VBL at 80 and the first HBL
    // are requested once; later requests find their level pending.
    const std::vector<std::pair<int32_t, int32_t>> wantRequests = {{16, EventHbl}, {80, EventVbl}};
    EXPECT_EQ(requests, wantRequests);
    EXPECT_EQ(machine.scheduler.lineCount, 0) << "the frame end starts a new frame";
    EXPECT_EQ(machine.scheduler.frameCount, 331);
}

TEST_F(Scheduler, FrameEndRebasesWithTheOvershoot) {
    // DIVU costs 136 cycles: the last instruction overshoots the frame end.
    for (uint32_t a = CodeStart; a < CodeEnd; a += 2) RamWord(a) = 0x80C1;  // DIVU D1,D0
    machine.cpu.d[1] = 3;
    uint32_t status = 0;
    ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    EXPECT_GE(machine.cpu.cycleCounter, 0);
    EXPECT_LT(machine.cpu.cycleCounter, 136);
    EXPECT_EQ(machine.scheduler.hblTime, 16) << "the HBL keeps its phase across the frame end";
    EXPECT_EQ(machine.scheduler.vblTime, 80);
    EXPECT_EQ(machine.scheduler.keyboardTickTime, 0)
        << "the 16th tick falls on the frame end: first thing next frame";
    EXPECT_EQ(machine.scheduler.lineEventTime, 432 + LineJitter[330 % 33]);
}

TEST_F(Scheduler, FrameEndCopiesTheScreenAndWrapsAtTheTopOfRam) {
    // The copy is the 64 KB at the screen base; a base near the top of the
    // 4 MB area continues at address 0.
    machine.screenBase = 0x3FF000;
    RamWord(0x3FF000) = 0x1234;
    RamWord(0x3FFFFE) = 0x5678;
    RamWord(0x000000) = 0x9ABC;
    RamWord(0x00EFFE) = 0x7EF0;  // MOVEQ #-16,D7: the CPU runs through this word
    uint32_t status = 0;
    ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    EXPECT_EQ(machine.screenCopy[0], 0x1234);
    EXPECT_EQ(machine.screenCopy[0x7FF], 0x5678);
    EXPECT_EQ(machine.screenCopy[0x800], 0x9ABC);
    EXPECT_EQ(machine.screenCopy[0x7FFF], 0x7EF0);
    EXPECT_EQ(machine.videoCounterBase, 0x3FF000u) << "the counter restarts at the base";
}

TEST_F(Scheduler, TimerBCountsTwoHundredDisplayLines) {
    CountVector(0x48);
    Io(0xFFFA17, 0x40);  // VR: vectors from 0x40, automatic end of interrupt
    Io(0xFFFA21, 1);     // TBDR
    Io(0xFFFA07, 0x01);  // IERA: Timer B
    Io(0xFFFA13, 0x01);  // IMRA
    Io(0xFFFA1B, 0x08);  // TBCR: event count
    machine.cpu.sr = 0x2300;
    for (int frame = 0; frame < 3; ++frame) {
        machine.cpu.d[7] = 0;
        uint32_t status = 0;
        ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
        EXPECT_EQ(machine.cpu.d[7], 200u) << "frame " << frame;
    }
}

TEST_F(Scheduler, OpenTopBorderStartsCountingAtTheNextLine) {
    CountVector(0x48);
    Io(0xFFFA17, 0x40);
    Io(0xFFFA21, 1);
    Io(0xFFFA07, 0x01);
    Io(0xFFFA13, 0x01);
    Io(0xFFFA1B, 0x08);
    machine.cpu.sr = 0x2300;
    while (machine.cpu.cycleCounter < 17184) Step();
    ASSERT_LE(machine.cpu.cycleCounter, 17424);
    ASSERT_EQ(machine.scheduler.lineCount, 33);
    // 60 Hz inside the top-border window, then back to 50 Hz.
    Io(0xFF820A, 0, machine.cpu.cycleCounter);
    Io(0xFF820A, 2, machine.cpu.cycleCounter + 8);
    EXPECT_TRUE(machine.topBorderOpen);
    uint32_t status = 0;
    ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    EXPECT_EQ(machine.cpu.d[7], 230u) << "end-of-line events 34 to 263";
}

TEST_F(Scheduler, EventsDueTogetherFollowTheSlotOrder) {
    // Timer B and Timer A in delay mode with the same period expire at the
    // same cycle: Timer B's slot comes first, Timer A's request waits.
    Io(0xFFFA17, 0x40);
    Io(0xFFFA1F, 10);    // TADR
    Io(0xFFFA21, 10);    // TBDR
    Io(0xFFFA07, 0x21);  // IERA
    Io(0xFFFA13, 0x21);  // IMRA
    Io(0xFFFA19, 0x01, 0);
    Io(0xFFFA1B, 0x01, 0);
    machine.cpu.sr = 0x2300;
    std::vector<int32_t> mfpKinds;
    while (mfpKinds.size() < 4) {
        const int32_t r = Step();
        if (r == 0 && (machine.scheduler.eventKind == EventTimerA ||
                       machine.scheduler.eventKind == EventTimerB))
            mfpKinds.push_back(machine.scheduler.eventKind);
        ASSERT_NE(r, -1);
    }
    const std::vector<int32_t> want = {EventTimerB, EventTimerA, EventTimerB, EventTimerA};
    EXPECT_EQ(mfpKinds, want);
}

TEST_F(Scheduler, VblWhileLevelFourPendingIsLost) {
    uint32_t status = 0;
    ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    ASSERT_TRUE(machine.cpu.pendingLevels & (1 << 4)) << "mask 7: the first VBL stays pending";
    bool vblRequested = false;
    while (machine.cpu.cycleCounter < 200) {
        if (Step() == 0 && machine.scheduler.eventKind == EventVbl) vblRequested = true;
    }
    EXPECT_FALSE(vblRequested);
    EXPECT_EQ(machine.scheduler.vblTime, 80 + FrameCycles)
        << "the lost VBL still moves on by a frame";
}

TEST_F(Scheduler, AssembledProgramSeesTwoHundredTimerBLinesPerFrame) {
    // The program sets up the MFP itself and counts in its handlers.
    for (size_t i = 0; i < RasterProgramSize; ++i) RamByte(0x10000 + i) = RasterProgram[i];
    SetRamLong(4, 0x10000);
    ASSERT_EQ(CpuReset(), 0);
    for (int frame = 0; frame < 5; ++frame) {
        uint32_t status = 0;
        ASSERT_EQ(FrameLoop(&status), FrameResult::Completed) << std::hex << status;
    }
    EXPECT_EQ(machine.cpu.d[5], 5u) << "one VBL per frame";
    EXPECT_EQ(machine.cpu.d[6], 200u) << "Timer B lines of the last whole frame";
}

TEST_F(Scheduler, AssembledProgramFindsTheJoypadPortsOnlyOnTheSte) {
    // With nothing plugged in every port reads as released or all ones; the
    // STFM has no ports and the first read takes a bus error.
    struct Case {
        MachineType model;
        uint32_t found, fire, directions, paddle, lightPen;
    };
    const Case cases[] = {
        {MachineType::Ste, 1, 0xFFFF, 0xFFFF, 0xFF, 0xFFFF},
        {MachineType::Stfm, 0xFFFFFFFF, 0, 0, 0, 0},  // only d7 is checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model == MachineType::Ste ? "STE" : "STFM");
        ASSERT_TRUE(BuildMachine(MachineConfig{c.model}));
        for (size_t i = 0; i < JoypadProgramSize; ++i) RamByte(0x10000 + i) = JoypadProgram[i];
        SetRamLong(0, 0x800);
        SetRamLong(4, 0x10000);
        ASSERT_EQ(CpuReset(), 0);
        ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
        EXPECT_EQ(machine.cpu.d[7], c.found);
        if (c.found != 1) continue;  // what the aborted read left in d0 is the CPU's matter
        EXPECT_EQ(machine.cpu.d[0], c.fire);
        EXPECT_EQ(machine.cpu.d[1], c.directions);
        EXPECT_EQ(machine.cpu.d[2], c.paddle);
        EXPECT_EQ(machine.cpu.d[3], c.lightPen);
    }
}

TEST_F(Scheduler, TimerBCountingLinesKeepsItsExpiryOverLongRuns) {
    // loop: STOP #$2700; BRA.S loop (woken by every request, idle again).
    RamWord(CodeStart) = 0x4E72;
    RamWord(CodeStart + 2) = 0x2700;
    RamWord(CodeStart + 4) = 0x60FA;
    Io(0xFFFA07, 0x01);  // IERA: Timer B
    Io(0xFFFA21, 100);   // TBDR
    Io(0xFFFA1B, 0x08);  // TBCR: event-count mode
    ASSERT_TRUE(MfpTimerBEventMode());
    const int32_t expiry = machine.mfp.timer[MfpTimerB].expiry;
    // 20,000 frames: far past the point where a rebased expiry would leave
    // the 32-bit range.
    for (int frame = 0; frame < 20000; ++frame)
        ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed) << frame;
    EXPECT_EQ(machine.mfp.timer[MfpTimerB].expiry, expiry) << "nothing on the clock to rebase";
    EXPECT_TRUE(MfpTimerBEventMode());
    EXPECT_NE(machine.mfp.regs[0x0B] & 0x01, 0) << "its line counts still end in Timer B signals";
}

struct FrameCase {
    const char* name;
    bool monochrome;
    uint8_t sync;  // written by the program in its first frame
    int32_t frameCycles;
    uint32_t lines;        // horizontal blanks from one VBL to the next
    uint32_t timerBLines;  // display lines
    uint8_t gpip7;
};

TEST_F(Scheduler, AssembledProgramMeasuresEachKindOfFrame) {
    // 50 Hz colour 313 x 512, 60 Hz colour 263 x 508, monochrome 501 x 224.
    const FrameCase cases[] = {
        {"50 Hz", false, 2, 160256, 313, 200, 0x80},
        {"60 Hz", false, 0, 133604, 263, 200, 0x80},
        {"monochrome", true, 2, 112224, 501, 400, 0x00},
        {"monochrome ignores 60 Hz", true, 0, 112224, 501, 400, 0x00},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineConfig config;
        config.monochrome = c.monochrome;
        ASSERT_TRUE(BuildMachine(config));
        for (size_t i = 0; i < FrameProgramSize; ++i) RamByte(0x10000 + i) = FrameProgram[i];
        RamByte(0x400) = c.sync;
        SetRamLong(0, 0x8000);
        SetRamLong(4, 0x10000);
        ASSERT_EQ(CpuReset(), 0);
        machine.cpu.cycleCounter = 0;
        EXPECT_EQ(IoReadByte(0xFFFA01, MemoryRegion{}, 0) & 0x80, c.gpip7) << "monitor detect";

        // VBL requests on one time line across frame ends.
        std::vector<int64_t> vbl;
        int64_t base = 0;
        while (vbl.size() < 6) {
            const int32_t length = machine.currentFrame.frameCycles;
            const int32_t now = machine.cpu.cycleCounter;
            const int32_t r = Step();
            if (r == -1) base += length;
            if (r == 0 && machine.scheduler.eventKind == EventVbl) vbl.push_back(base + now);
        }
        for (size_t i = 2; i < vbl.size(); ++i)
            EXPECT_EQ(vbl[i] - vbl[i - 1], c.frameCycles) << "VBL " << i;
        // The keyboard processor runs on its own clock: its ticks stay 10,016
        // cycles apart on the same time line whatever the frames' lengths.
        const int64_t nextTick = base + machine.scheduler.keyboardTickTime;
        const int64_t now = base + machine.cpu.cycleCounter;
        EXPECT_EQ(nextTick % KeyboardTickCycles, 0) << "next tick at " << nextTick;
        EXPECT_GT(nextTick, now - 1000) << "no tick is left behind";
        EXPECT_LE(nextTick, now + KeyboardTickCycles) << "none runs ahead";
        EXPECT_EQ(machine.cpu.d[5], 5u) << "the sixth VBL is requested, its handler not yet run";
        EXPECT_EQ(machine.cpu.d[6], c.lines) << "HBLs per frame";
        EXPECT_EQ(machine.cpu.d[3], c.timerBLines) << "Timer B display lines per frame";
        // The counter has fetched the whole screen by the end of the display.
        const FrameGeometry& g = machine.currentFrame;
        EXPECT_EQ(ReadVideoCounter((g.firstDisplayLine + g.displayLines) * g.lineCycles),
                  machine.videoCounterBase + 32000);
    }
    ASSERT_TRUE(BuildMachine(MachineConfig{}));
}

TEST_F(Scheduler, SwitchingBackTo50HzRestoresTheFrame) {
    for (size_t i = 0; i < FrameProgramSize; ++i) RamByte(0x10000 + i) = FrameProgram[i];
    RamByte(0x400) = 0;
    SetRamLong(0, 0x8000);
    SetRamLong(4, 0x10000);
    ASSERT_EQ(CpuReset(), 0);
    uint32_t status = 0;
    ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    EXPECT_EQ(machine.currentFrame.kind, FrameKind::Colour60) << "latched at the frame start";
    ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    Io(0xFFFF820A, 2, machine.cpu.cycleCounter);
    ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    EXPECT_EQ(machine.currentFrame.kind, FrameKind::Colour50);
    EXPECT_EQ(machine.scheduler.hblTime, 16) << "the HBL keeps its phase";
    for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    EXPECT_EQ(machine.cpu.d[6], 313u);
    EXPECT_EQ(machine.cpu.d[3], 200u);
}

}  // namespace
