// The debugger: its reads and writes of emulated memory, the page's keys,
// mouse and dialogs through its control list, and the debug run mode on an
// assembled program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/ikbd.h"
#include "cpu/cpu.h"
#include "debugger/debugger.h"
#include "debugger/disassembler.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/input.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/settings.h"
#include "snapshot/slots.h"
#include "tests/debug_program.h"
#include "tests/debug_program_symbols.h"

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
        machine.cpu.d[7] = 0;
        if (access == 0) EXPECT_EQ(CpuDebugReadWord(0xFF8A00), 0xFFFF);
        else CpuDebugWriteByte(0xFF8A3C, 0x80);
        EXPECT_FALSE(machine.cpu.busErrorRequested);
        ASSERT_EQ(CpuExecute(40), SliceDone);
        EXPECT_EQ(machine.cpu.d[0] & 0xFFFF, 0x1234u) << access;
        EXPECT_EQ(machine.cpu.d[1], 1u) << access;
        EXPECT_EQ(machine.cpu.d[7], 0u) << "no bus error was taken, access " << access;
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

// ---------------------------------------------------------------------------
// The page and the run mode.

namespace fs = std::filesystem;
using namespace DebugProgram;

constexpr uint32_t VblVector = 0x70;  // level 4 autovector

class Debugger : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              (std::string("tavro_debugger_") + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetProgramFolder(dir.string());
        settings = Settings{};
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        HostSelect(&HeadlessHost);
        HeadlessReset();
        InputInit();
        SetRamLong(0, 0x8000);
        SetRamLong(4, CallSub);
        for (uint32_t v = 2; v < 64; ++v) SetRamLong(v * 4, Spin);
        SetRamLong(VblVector, VblHandler);
        for (size_t i = 0; i + 1 < DebugProgramImageSize; i += 2)
            RamWord(0x10000 + static_cast<uint32_t>(i)) =
                static_cast<uint16_t>(DebugProgramImage[i] << 8 | DebugProgramImage[i + 1]);
        ASSERT_EQ(CpuReset(), 0);
        DebuggerPowerOn();
        RegisterDebuggerPage();
        AppState = AppNone;
        AppStateHandled = AppNone;
        debugMode = true;
        currentPage = 0;
        shownPage = -1;
        SetAppState(AppMenu);
        AppStep();
        ASSERT_NE(ActivePage(), nullptr);
        ASSERT_EQ(ActivePage()->dialogId, DebuggerDialogId);
    }
    void TearDown() override {
        if (ActiveModalDialog()) CloseModalDialog(false);
        SetAppState(AppMenu);
        ShowPage(-1);
        SetProgramFolder(".");
        fs::remove_all(dir);
    }

    Page& ThePage() { return *ActivePage(); }

    void Key(int key, bool ctrl = false) {
        ASSERT_NE(ActivePage(), nullptr);
        SendPageMessage(ThePage(), PageMessage::Notify, NotifyKey,
                        key | (ctrl ? NotifyKeyCtrl : 0));
    }
    void Click(int viewId, int x, int y, bool press = true) {
        SendPageMessage(ThePage(), PageMessage::Notify, viewId, MouseNotifyParam(x, y, press));
    }
    void Answer(const char* title, const std::string& text, bool ok = true) {
        ModalDialog* d = ActiveModalDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->title, title);
        d->text = text;
        CloseModalDialog(ok);
    }

    // Starts at `pc` with interrupts masked unless told, shown on the page.
    void StartAt(uint32_t pc, uint16_t sr = 0x2700) {
        CpuSetSr(sr);
        machine.cpu.pc = pc;
        SendPageMessage(ThePage(), PageMessage::Init);
    }

    // The run mode until it stops (at most `limit` steps); then the menu
    // shows the page again. Returns the steps taken.
    int RunToStop(int limit = 2000000) {
        int steps = 0;
        while (AppState == AppDebugRun && steps < limit) {
            AppStep();
            ++steps;
        }
        EXPECT_EQ(AppState, AppMenu) << "the run stopped";
        AppStep();
        EXPECT_NE(ActivePage(), nullptr);
        return steps;
    }

    // F6 until pc reaches `address` (a step may take an interrupt request
    // instead of an instruction).
    void StepTo(uint32_t address) {
        for (int i = 0; i < 20 && machine.cpu.pc != address; ++i) Key(Vk::F6);
        ASSERT_EQ(machine.cpu.pc, address);
    }

    std::vector<std::string> ListItems() { return FindControl(ThePage(), BreakpointListId)->items; }
};

TEST_F(Debugger, StepTakesAJustRequestedInterruptWithoutAnInstruction) {
    StartAt(Spin, 0x2300);  // level 4 (VBL) taken, HBL masked
    bool taken = false;
    for (int i = 0; i < 200000 && !taken; ++i) {
        const uint32_t pc = machine.cpu.pc;
        const uint32_t sp = machine.cpu.a[7];
        const uint32_t d6 = machine.cpu.d[6];
        Key(Vk::F6);
        if (machine.cpu.pc != VblHandler) continue;
        taken = true;
        EXPECT_EQ(machine.cpu.a[7], sp - 6) << "status and pc stacked";
        EXPECT_EQ(RamLong(machine.cpu.a[7] + 2), pc) << "the interrupted instruction was not run";
        EXPECT_EQ(machine.cpu.d[6], d6);
        EXPECT_EQ(CpuGetSr() & 0x0700, 0x0400);
    }
    ASSERT_TRUE(taken);
    // The view follows pc.
    EXPECT_GE(VblHandler, debuggerState.disasmTop);
    EXPECT_LT(VblHandler, debuggerState.disasmBottom);
    Key(Vk::F6);
    EXPECT_EQ(machine.cpu.d[6], 1u) << "the next step runs the handler's first instruction";
}

TEST_F(Debugger, StepOverRunsSubroutinesAndLoopsToTheirEnd) {
    StartAt(CallSub);
    StepTo(CallSub + 2);  // MOVEQ
    Key(Vk::F7);          // over BSR
    EXPECT_EQ(AppState, AppDebugRun);
    EXPECT_EQ(ActivePage(), nullptr) << "the menu is closed while running";
    RunToStop();
    EXPECT_EQ(machine.cpu.pc, AfterCall);
    EXPECT_EQ(machine.cpu.d[0], 6u) << "the whole subroutine ran";

    StartAt(LoopDbra);
    StepTo(LoopDbra + 6);  // MOVEQ, MOVEQ, ADDQ
    DisassembleAt(machine.cpu.pc);
    ASSERT_EQ(disassembler.instructionText.substr(0, 4), "dbra");
    ASSERT_EQ(DisassembleAt(machine.cpu.pc), LoopEnd);
    Key(Vk::F7);
    RunToStop();
    EXPECT_EQ(machine.cpu.pc, LoopEnd);
    EXPECT_EQ(machine.cpu.d[2], 4u) << "stopped only when the loop ended";
}

TEST_F(Debugger, SkipAdvancesPastASixByteInstructionAndChangesNothing) {
    StartAt(SixBytes);
    RamWord(0x4EB8) = 0x1111;
    const CpuContext before = CpuSaveState();
    Key(Vk::F8);
    const CpuContext after = CpuSaveState();
    EXPECT_EQ(machine.cpu.pc, SixBytes + 6);
    EXPECT_EQ(RamWord(0x4EB8), 0x1111);
    EXPECT_TRUE(std::equal(before.d, before.d + 8, after.d));
    EXPECT_TRUE(std::equal(before.a, before.a + 8, after.a));
    EXPECT_EQ(before.sr, after.sr);
    EXPECT_EQ(before.cycleCounter, after.cycleCounter);
}

TEST_F(Debugger, CycleTargetStopsAtTheFirstBoundaryPastIt) {
    StartAt(Spin);
    machine.cpu.cycleCounter = 100;
    Key('T');
    Answer("NOP to reach (decimal)", "1000");
    EXPECT_EQ(debuggerState.cycleTarget, 4000);
    int32_t last = machine.cpu.cycleCounter;
    while (AppState == AppDebugRun) {
        last = machine.cpu.cycleCounter;
        AppStep();
    }
    EXPECT_GE(machine.cpu.cycleCounter, 4000);
    EXPECT_LT(last, 4000) << "no earlier boundary was past the target";
    EXPECT_EQ(debuggerState.cycleTarget, -1);
    AppStep();  // the page again
    // Cancel changes nothing; an empty field reads as 0.
    Key('T');
    Answer("NOP to reach (decimal)", "50", false);
    EXPECT_EQ(debuggerState.cycleTarget, -1);
    EXPECT_EQ(AppState, AppMenu);
}

TEST_F(Debugger, VblBoxStopsAtTheHandlersFirstInstruction) {
    StartAt(Spin, 0x2300);
    SetControlChecked(ThePage(), 1175, true);  // "VBL"
    SendPageMessage(ThePage(), PageMessage::Command, 1175);
    EXPECT_TRUE(debuggerState.breakOnIrq[EventVbl]);
    EXPECT_FALSE(debuggerState.breakOnIrq[EventHbl]);
    Key(Vk::F5);
    RunToStop();
    EXPECT_EQ(machine.cpu.pc, VblHandler);
    EXPECT_EQ(machine.cpu.d[6], 0u);
    EXPECT_TRUE(ControlChecked(ThePage(), 1175)) << "the new page shows the flags";
    EXPECT_FALSE(ControlChecked(ThePage(), 1176));
}

TEST_F(Debugger, AddressColumnClicksAddAndRemoveABreakpoint) {
    StartAt(CallSub);
    debuggerState.disasmTop = CallSub;
    Click(DisassemblyViewId, 70, 2 * 16 + 5);  // not the address column
    EXPECT_TRUE(debuggerState.breakpoints.empty());
    Click(DisassemblyViewId, 10, 2 * 16 + 5);  // line 2: AfterCall
    ASSERT_EQ(debuggerState.breakpoints, std::vector<uint32_t>{AfterCall});
    EXPECT_EQ(ListItems(), std::vector<std::string>{"010004"});
    const std::vector<PaintItem> view = DebuggerPaint(DisassemblyViewId);
    EXPECT_EQ(std::count_if(view.begin(), view.end(),
                            [](const PaintItem& p) { return p.circle && p.y == 2 * 16 + 2; }),
              1);
    // A breakpoint stops a run after the instruction before it.
    Key(Vk::F5);
    RunToStop();
    EXPECT_EQ(machine.cpu.pc, AfterCall);
    Click(DisassemblyViewId, 10, 2 * 16 + 5);
    EXPECT_TRUE(debuggerState.breakpoints.empty());
    EXPECT_TRUE(ListItems().empty());
}

TEST_F(Debugger, A257thBreakpointIsRefused) {
    for (uint32_t i = 0; i < MaxBreakpoints; ++i)
        debuggerState.breakpoints.push_back(0x200 + 2 * i);
    StartAt(CallSub);
    Click(DisassemblyViewId, 10, 5);
    EXPECT_EQ(debuggerState.breakpoints.size(), static_cast<size_t>(MaxBreakpoints));
    EXPECT_EQ(
        std::count(debuggerState.breakpoints.begin(), debuggerState.breakpoints.end(), CallSub), 0);
}

TEST_F(Debugger, TypedDigitsEditTheByteUnderTheCaret) {
    Key(Vk::Tab, true);
    EXPECT_EQ(debuggerState.activePane, 1);
    Key('M');
    Answer("Set Memory Address", "3000");
    EXPECT_EQ(debuggerState.dumpTop, 0x3000u);
    EXPECT_EQ(debuggerState.dumpCursor, 0x3000u);
    RamWord(0x3000) = 0xABCD;
    Key('4');
    EXPECT_EQ(RamWord(0x3000), 0x4BCD) << "the low nibble kept";
    int x, y;
    DebuggerCaret(x, y);
    EXPECT_EQ(x, 64 + 8);
    Key(Vk::Numpad0 + 2);
    EXPECT_EQ(RamWord(0x3000), 0x42CD);
    EXPECT_EQ(debuggerState.dumpCursor, 0x3001u);
    DebuggerCaret(x, y);
    EXPECT_EQ(x, 64 + 24);
    EXPECT_EQ(y, 0);
    // Moving the caret off the view scrolls the dump by the same step.
    for (int i = 0; i < 16; ++i) Key(Vk::Down);
    EXPECT_EQ(debuggerState.dumpCursor, 0x3081u);
    EXPECT_EQ(debuggerState.dumpTop, 0x3008u);
    // A click in the dump moves the caret there.
    Click(MemoryDumpViewId, 64 + 24 * 3 + 5, 16 * 2 + 3, false);
    EXPECT_EQ(debuggerState.dumpCursor, 0x3008u + 3 + 16);
}

TEST_F(Debugger, LineUpLandsOnTheStartOfASixByteInstruction) {
    Key('G');
    Answer("Set Memory Address", "10026");
    EXPECT_EQ(debuggerState.disasmTop, AfterSixBytes);
    Key(Vk::Up);
    EXPECT_EQ(debuggerState.disasmTop, SixBytes);
    EXPECT_EQ(debuggerState.disasmBottom, [] {
        SetDisassemblyAddress(SixBytes);
        for (int i = 0; i < 16; ++i) DisassembleNext();
        return GetDisassemblyAddress();
    }());
    Key(Vk::Down);
    EXPECT_EQ(debuggerState.disasmTop, AfterSixBytes);
    // OK on an empty field gives 0.
    Key('G');
    Answer("Set Memory Address", "");
    EXPECT_EQ(debuggerState.disasmTop, 0u);
}

// The dump reads I/O registers through their word handlers. The keyboard
// ACIA answers byte accesses only, so its word reads show 0xFF and leave its
// byte waiting.
TEST_F(Debugger, DumpReadsIoRegistersThroughTheirHandlers) {
    machine.mmuConfig = 0x0A;
    IkbdQueueClear();
    ASSERT_TRUE(IkbdQueuePush(0x39));
    AciaDeliver();
    ASSERT_EQ(machine.acia.keyboardStatus & 1, 1) << "a byte waits in the ACIA";
    Key(Vk::Tab, true);
    auto byteAt = [](int column) {
        const std::vector<PaintItem> dump = DebuggerPaint(MemoryDumpViewId);
        const auto item = std::find_if(dump.begin(), dump.end(), [column](const PaintItem& p) {
            return p.y == 0 && p.x == 64 + 24 * column;
        });
        return item == dump.end() ? std::string("none") : item->text;
    };
    Key('M');
    Answer("Set Memory Address", "FF8000");
    EXPECT_EQ(byteAt(0), "FF");
    EXPECT_EQ(byteAt(1), "0A") << "the memory configuration register";
    Key('M');
    Answer("Set Memory Address", "FFFC00");
    EXPECT_EQ(byteAt(2), "FF");
    EXPECT_EQ(machine.acia.keyboardStatus & 1, 1);
}

TEST_F(Debugger, PageKeysAndHomeMoveTheDisassembly) {
    StartAt(Spin);
    debuggerState.disasmTop = CallSub;
    Key(Vk::Home);
    EXPECT_EQ(debuggerState.disasmTop, CallSub) << "pc is in the view: it stays";
    const uint32_t bottom = debuggerState.disasmBottom;
    Key(Vk::PageDown);
    EXPECT_EQ(debuggerState.disasmTop, bottom);
    Key(Vk::Home);
    EXPECT_EQ(debuggerState.disasmTop, Spin) << "pc out of the view: back to pc";
}

TEST_F(Debugger, F11InTheRunResetsAndWaitsForItsRelease) {
    StartAt(Spin);
    Key(Vk::F5);
    AppStep();
    HeadlessPressKey(DikF11);
    KeyboardPoll();
    AppStep();
    EXPECT_EQ(AppState, AppDebugResetHeld);
    AppStep();
    EXPECT_EQ(AppState, AppDebugResetHeld) << "held: the machine waits";
    HeadlessReleaseKey(DikF11);
    AppStep();
    EXPECT_EQ(AppState, AppDebugRun) << "released: the debug run goes on";
    EXPECT_EQ(machine.cpu.pc, CallSub) << "the machine was reset";
    HeadlessPressKey(DikF12);
    KeyboardPoll();
    RunToStop(10);
    HeadlessReleaseKey(DikF12);
    KeyboardPoll();
}

TEST_F(Debugger, CpuFailureInTheRunColdResetsWithoutACrashLog) {
    StartAt(Crash);
    Key(Vk::F5);
    for (int i = 0; i < 10; ++i) AppStep();
    EXPECT_EQ(AppState, AppDebugRun) << "the run goes on";
    EXPECT_FALSE(fs::exists(dir / "crashLog.txt"));
    EXPECT_EQ(RamWord(Crash), 0) << "RAM cleared by the cold reset";
    HeadlessPressKey(DikF12);
    KeyboardPoll();
    RunToStop(10);
    HeadlessReleaseKey(DikF12);
    KeyboardPoll();
}

TEST_F(Debugger, RegisterViewShowsRegistersMemoryAndFlags) {
    machine.cpu.d[3] = 0x12345678;
    machine.cpu.a[2] = 0x3001;
    RamWord(0x3000) = 0x00AB;
    RamWord(0x3002) = 0x1234;
    CpuSetSr(0x2015);  // S, X, Z, C
    machine.cpu.pc = Spin;
    debuggerState.disasmTop = Spin;
    const std::string text = DebuggerRegisterText();
    EXPECT_NE(text.find("D3 12345678"), std::string::npos) << text;
    EXPECT_NE(text.find("A2 00003001"), std::string::npos) << text;
    EXPECT_NE(text.find(" AB 1234 0000 0000 0000"), std::string::npos) << text;
    EXPECT_NE(text.find("   -SX-Z-C   PC 00010028"), std::string::npos) << text;
    const std::string lines = DebuggerDisassemblyText();
    EXPECT_NE(lines.find("010028 >nop"), std::string::npos) << lines;
}

// A step that raises an address error stops in the handler with the frame
// shown beside the registers, until the handler takes it off the stack.
TEST_F(Debugger, RegisterViewShowsTheStackedAddressErrorFrame) {
    RamWord(0x4000) = 0x3080;  // MOVE.W D0,(A0)
    machine.cpu.a[0] = 0x3001;
    StartAt(0x4000);
    StepTo(Spin);
    std::string text = DebuggerRegisterText();
    EXPECT_NE(text.find("Address error write FC5"), std::string::npos) << text;
    EXPECT_NE(text.find("Adr $00003001 IR $3080"), std::string::npos) << text;
    // The move has set Z (D0 is 0) before its write.
    EXPECT_NE(text.find("SR $2704 PC $00004004"), std::string::npos) << text;
    machine.cpu.a[7] += 14;  // the handler has dropped the frame
    text = DebuggerRegisterText();
    EXPECT_EQ(text.find("Address error"), std::string::npos) << text;
}

}  // namespace
