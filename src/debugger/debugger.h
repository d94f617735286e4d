// The debugger: its state, the debugger page (page 0 of the menu) with its
// keys, mouse and two dialogs, and the debug run mode's one-instruction step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Page;

constexpr uint32_t NoRunToAddress = 0xFFFFFFFFu;
constexpr int MaxBreakpoints = 256;

struct DebuggerState {
    int activePane = 0;  // 0 disassembly, 1 memory dump
    uint32_t disasmTop = 0;
    uint32_t disasmBottom = 0;  // the address after the sixteenth line
    uint32_t dumpTop = 0;
    uint32_t dumpCursor = 0;
    int nibblePending = 0;
    std::vector<uint32_t> breakpoints;  // in the order added, at most MaxBreakpoints
    bool breakOnIrq[8] = {};            // by scheduler event kind 0-7
    uint32_t runToAddress = NoRunToAddress;
    int32_t cycleTarget = -1;  // -1 or 0: none
};

extern DebuggerState debuggerState;

// Back to the start-of-program state.
void DebuggerPowerOn();

// One step of the debug run mode: one instruction, then the stop conditions.
void DebugRunStep();
// Registers the debugger's page and its run step with the application, as
// the menu pages register theirs.
void RegisterDebuggerPage();

// Page 0 of the menu.
Page CreateDebuggerPage();

// Controls of the page.
constexpr int DebuggerDialogId = 135;
constexpr int RegisterViewId = 1128;
constexpr int DisassemblyViewId = 1127;
constexpr int MemoryDumpViewId = 1125;
constexpr int RegisterTitleId = 1131, DisassemblyTitleId = 1129, MemoryDumpTitleId = 1130;
constexpr int BreakpointListId = 1132;
constexpr int TrackFieldId = 1179, SectorFieldId = 1180, DataFieldId = 1186, CommandFieldId = 1181,
              DirectionFieldId = 1182, AddressFieldId = 1183, EnabledFieldId = 1184,
              BlockSizeFieldId = 1185;
// The "Break on Irq" boxes 1171-1178 and the flag each stands for.
constexpr int IrqBoxFirst = 1171, IrqBoxLast = 1178;
int IrqBoxFlag(int boxId);

// The two dialogs.
constexpr int SetAddressDialogId = 142, SetAddressEditId = 1128;
constexpr int NopDialogId = 144, NopEditId = 1180;

// Windows virtual-key codes the page reacts to.
namespace Vk {
constexpr int Back = 0x08, Tab = 0x09, PageUp = 0x21, PageDown = 0x22, Home = 0x24, Left = 0x25,
              Up = 0x26, Right = 0x27, Down = 0x28, Delete = 0x2E, Numpad0 = 0x60, F5 = 0x74,
              F6 = 0x75, F7 = 0x76, F8 = 0x77;
}

// Keys and mouse on the page (what its Notify messages carry).
void DebuggerKey(Page& page, int virtualKey, bool ctrl);
// A point in pixels from the view's corner; press is false for a move with
// the left button held.
void DebuggerMouse(Page& page, int viewId, int x, int y, bool press);

// Moves the disassembly to pc when pc is outside it, as the page does when
// it is shown again after a run.
void DebuggerFollowPc();

// Adds a breakpoint at the address, or removes the one there (as a click on
// its line's address does).
void DebuggerToggleBreakpoint(Page& page, uint32_t address);

// What a view shows: text items at pixel offsets from the view's corner.
struct PaintItem {
    int x = 0, y = 0;
    std::string text;
    uint32_t colour = 0;      // 0xRRGGBB
    uint32_t background = 0;  // 0xRRGGBB
    bool circle = false;      // a red dot from (x, y) to (x + 10, y + 10), no text
};
constexpr uint32_t TextColour = 0xC8C8FF;
constexpr uint32_t ClearFlagColour = 0x424255;
constexpr uint32_t PcLineColour = 0x32327F;
constexpr uint32_t ActiveTitleColour = 0xFF323F;
std::vector<PaintItem> DebuggerPaint(int viewId);
// The edit caret of the memory dump, from the dump's corner.
void DebuggerCaret(int& x, int& y);

// The views as plain text, one line per row, for scripts and reports.
std::string DebuggerRegisterText();
std::string DebuggerDisassemblyText();

// The disassembly one line up from `top`: the start of the instruction that
// ends there, found by trial.
uint32_t DisassemblyLineUp(uint32_t top);
