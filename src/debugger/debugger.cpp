// The debugger page and the debug run mode.
#include "debugger/debugger.h"

#include <algorithm>
#include <cstdio>

#include "board/reset.h"
#include "board/scheduler.h"
#include "cpu/cpu.h"
#include "debugger/disassembler.h"
#include "floppy/fdc.h"
#include "host/input.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/display.h"
#include "shell/pages/page_controls.h"

DebuggerState debuggerState;

namespace {

using page_controls::Make;

constexpr uint32_t AddressMask = 0xFFFFFF;
constexpr int Lines = 16;
constexpr int RowHeight = 16;
constexpr int DumpBytes = 128;

DebuggerState& S = debuggerState;

std::string Hex(const char* format, uint32_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

void RecomputeBottom() {
    SetDisassemblyAddress(S.disasmTop);
    for (int i = 0; i < Lines; ++i) DisassembleNext();
    S.disasmBottom = GetDisassemblyAddress();
}

bool PcInView() { return machine.cpu.pc >= S.disasmTop && machine.cpu.pc < S.disasmBottom; }

void Recentre() {
    RecomputeBottom();
    if (!PcInView()) {
        S.disasmTop = machine.cpu.pc & AddressMask;
        RecomputeBottom();
    }
}

uint8_t ReadByte(uint32_t address) {
    const uint16_t w = CpuDebugReadWord(address & ~1u);
    return static_cast<uint8_t>((address & 1) ? w : w >> 8);
}

// The page's controls that follow the state: the breakpoint list, the boxes
// and the floppy fields.
void RefreshControls(Page& page) {
    if (Control* list = FindControl(page, BreakpointListId)) {
        list->items.clear();
        for (uint32_t b : S.breakpoints) list->items.push_back(Hex("%06X", b & AddressMask));
        if (list->selected >= static_cast<int>(list->items.size())) list->selected = -1;
    }
    SetControlText(page, TrackFieldId, std::to_string(machine.fdc.track));
    SetControlText(page, SectorFieldId, std::to_string(machine.fdc.sector));
    SetControlText(page, DataFieldId, std::to_string(machine.fdc.data));
    SetControlText(page, CommandFieldId, "");
    SetControlText(page, DirectionFieldId, machine.fdc.dmaWrite ? "Write" : "Read");
    SetControlText(page, AddressFieldId,
                   Hex("%08X", static_cast<uint32_t>(machine.fdc.dmaAddress)));
    SetControlText(page, EnabledFieldId, machine.fdc.dmaOff ? "No" : "Yes");
    SetControlText(page, BlockSizeFieldId, std::to_string(machine.fdc.sectorCount));
}

void Run() {
    ClearScreen(true);
    ShowPage(-1);
    SetAppState(AppDebugRun);
}

void Stop() { SetAppState(AppMenu); }

bool ShiftHeld() { return KeyDown(DikLeftShift) || KeyDown(DikRightShift); }

void ToggleBreakpoint(uint32_t address) {
    address &= AddressMask;
    auto it = std::find(S.breakpoints.begin(), S.breakpoints.end(), address);
    if (it != S.breakpoints.end()) S.breakpoints.erase(it);
    else if (static_cast<int>(S.breakpoints.size()) < MaxBreakpoints)
        S.breakpoints.push_back(address);
}

void MoveCursor(int32_t step) {
    S.nibblePending = 0;
    S.dumpCursor = (S.dumpCursor + step) & AddressMask;
    if (((S.dumpCursor - S.dumpTop) & AddressMask) >= DumpBytes)
        S.dumpTop = (S.dumpTop + step) & AddressMask;
}

void EditNibble(int digit) {
    const uint8_t byte = ReadByte(S.dumpCursor);
    if (!S.nibblePending) {
        CpuDebugWriteByte(S.dumpCursor, static_cast<uint8_t>((digit << 4) | (byte & 0x0F)));
        S.nibblePending = 1;
    } else {
        CpuDebugWriteByte(S.dumpCursor, static_cast<uint8_t>((byte & 0xF0) | digit));
        MoveCursor(1);
    }
    RecomputeBottom();  // the code may have changed
}

int DigitOf(int key) {
    if (key >= '0' && key <= '9') return key - '0';
    if (key >= 'A' && key <= 'F') return key - 'A' + 10;
    if (key >= Vk::Numpad0 && key <= Vk::Numpad0 + 9) return key - Vk::Numpad0;
    return -1;
}

// Reads a dialog's text as "%x" or "%d"; an empty or unreadable field is 0.
uint32_t ParseField(const std::string& text, bool hex) {
    unsigned value = 0;
    int signedValue = 0;
    if (hex) {
        if (std::sscanf(text.c_str(), "%x", &value) != 1) value = 0;
        return value;
    }
    if (std::sscanf(text.c_str(), "%d", &signedValue) != 1) signedValue = 0;
    return static_cast<uint32_t>(signedValue);
}

void AskAddress(bool forDump) {
    OpenModalDialog(SetAddressDialogId, "Set Memory Address", SetAddressEditId,
                    [forDump](bool ok, const std::string& text) {
                        if (!ok) return;
                        const uint32_t value = ParseField(text, true) & AddressMask;
                        if (forDump) {
                            S.dumpTop = S.dumpCursor = value;
                            S.nibblePending = 0;
                        } else {
                            S.disasmTop = value;
                            RecomputeBottom();
                        }
                    });
}

void AskCycles() {
    OpenModalDialog(NopDialogId, "NOP to reach (decimal)", NopEditId,
                    [](bool ok, const std::string& text) {
                        if (!ok) return;
                        S.cycleTarget = static_cast<int32_t>(ParseField(text, false) * 4u);
                        S.runToAddress = NoRunToAddress;
                        Run();
                    });
}

void DisassemblyKey(int key) {
    switch (key) {
        case Vk::Up:
            S.disasmTop = DisassemblyLineUp(S.disasmTop);
            break;
        case Vk::Down:
            S.disasmTop = DisassembleAt(S.disasmTop);
            break;
        case Vk::PageUp:
            for (int i = 0; i < Lines; ++i) S.disasmTop = DisassemblyLineUp(S.disasmTop);
            break;
        case Vk::PageDown:
            for (int i = 0; i < Lines; ++i) S.disasmTop = DisassembleAt(S.disasmTop);
            break;
        case Vk::Home:
            if (!PcInView()) S.disasmTop = machine.cpu.pc & AddressMask;
            break;
        default:
            return;
    }
    RecomputeBottom();
}

void MemoryKey(int key) {
    switch (key) {
        case Vk::Left:
            if (S.nibblePending) S.nibblePending = 0;
            else MoveCursor(-1);
            return;
        case Vk::Right:
            MoveCursor(1);
            return;
        case Vk::Up:
            MoveCursor(-8);
            return;
        case Vk::Down:
            MoveCursor(8);
            return;
        case Vk::PageUp:
        case Vk::PageDown: {
            const int32_t step = key == Vk::PageUp ? -DumpBytes : DumpBytes;
            S.nibblePending = 0;
            S.dumpCursor = (S.dumpCursor + step) & AddressMask;
            S.dumpTop = (S.dumpTop + step) & AddressMask;
            return;
        }
        case Vk::Delete:
        case Vk::Back:
            S.nibblePending = 0;
            return;
        default:
            break;
    }
    const int digit = DigitOf(key);
    if (digit >= 0) EditNibble(digit);
}

void DebuggerPageProcedure(Page& page, PageMessage message, int controlId, int param) {
    switch (message) {
        case PageMessage::Init:
            for (int id = IrqBoxFirst; id <= IrqBoxLast; ++id)
                SetControlChecked(page, id, S.breakOnIrq[IrqBoxFlag(id)]);
            Recentre();
            RefreshControls(page);
            break;
        case PageMessage::Command:
            if (controlId >= IrqBoxFirst && controlId <= IrqBoxLast)
                for (int id = IrqBoxFirst; id <= IrqBoxLast; ++id)
                    S.breakOnIrq[IrqBoxFlag(id)] = ControlChecked(page, id);
            break;
        case PageMessage::Notify:
            if (controlId == NotifyKey) {
                DebuggerKey(page, param & 0xFFFF, (param & NotifyKeyCtrl) != 0);
            } else {
                DebuggerMouse(page, controlId, param & 0xFFF, (param >> 12) & 0xFFF,
                              (param & NotifyMousePress) != 0);
            }
            break;
        case PageMessage::Paint:
            RefreshControls(page);
            break;
        case PageMessage::Destroy:
            break;
    }
}

// Items of memory shown beside an address register: a byte first at an odd
// address, then words.
std::string MemoryItems(uint32_t address) {
    std::string s;
    address &= AddressMask;
    int items = 5;
    if (address & 1) {
        s += Hex(" %02X", ReadByte(address));
        ++address;
        --items;
    }
    for (int i = 0; i < items; ++i, address += 2) s += Hex(" %04X", CpuDebugReadWord(address));
    return s;
}

void Add(std::vector<PaintItem>& items, int x, int y, std::string text,
         uint32_t colour = TextColour, uint32_t background = 0) {
    items.push_back({x, y, std::move(text), colour, background, false});
}

// The bus or address error frame the running handler has on its stack: the
// last one the CPU stacked, while it is still there unchanged.
bool Group0FrameStacked(const Group0Frame& f) {
    if (f.vector == 0) return false;
    const uint32_t ssp = (CpuGetSr() & 0x2000) ? machine.cpu.a[7] : machine.cpu.otherSp;
    if ((ssp & AddressMask) > (f.stackAddress & AddressMask)) return false;
    const uint32_t at = f.stackAddress;
    return CpuDebugReadWord(at) == f.accessWord && CpuDebugReadWord(at + 2) == (f.address >> 16) &&
           CpuDebugReadWord(at + 4) == (f.address & 0xFFFF) &&
           CpuDebugReadWord(at + 6) == f.instructionWord && CpuDebugReadWord(at + 8) == f.sr &&
           CpuDebugReadWord(at + 10) == (f.pc >> 16) &&
           CpuDebugReadWord(at + 12) == (f.pc & 0xFFFF);
}

// Three rows describing a stacked bus or address error frame: the kind of
// error, the access (read or write, function code), the access address, the
// instruction register, and the stacked status register and pc.
void AddGroup0Frame(std::vector<PaintItem>& items, const Group0Frame& f, int x, int row) {
    char text[40];
    std::snprintf(
        text, sizeof text, "%s %s FC%d", f.vector == 2 ? "Bus error    " : "Address error",
        (f.accessWord & AccessRead) ? "read " : "write", f.accessWord & AccessFunctionCode);
    Add(items, x, row * RowHeight, text);
    std::snprintf(text, sizeof text, "Adr $%08X IR $%04X", f.address, f.instructionWord);
    Add(items, x, (row + 1) * RowHeight, text);
    std::snprintf(text, sizeof text, "SR $%04X PC $%08X", f.sr, f.pc);
    Add(items, x, (row + 2) * RowHeight, text);
}

std::vector<PaintItem> PaintRegisters() {
    std::vector<PaintItem> items;
    for (int i = 0; i < 8; ++i) {
        const int y = i * RowHeight;
        char text[32];
        std::snprintf(text, sizeof text, "D%d %08X", i, machine.cpu.d[i]);
        Add(items, 0, y, text);
        std::snprintf(text, sizeof text, "A%d %08X", i, machine.cpu.a[i]);
        Add(items, 104, y, text);
        Add(items, 200, y, MemoryItems(machine.cpu.a[i]));
    }
    const uint16_t sr = CpuGetSr();
    Add(items, 0, 8 * RowHeight, Hex("SR %04X", sr));
    Add(items, 104, 8 * RowHeight, Hex("A7'%08X", machine.cpu.otherSp));
    Add(items, 200, 8 * RowHeight, MemoryItems(machine.cpu.otherSp));
    Add(items, 104, 9 * RowHeight, Hex("PC %08X", machine.cpu.pc));
    const char* const letters = "CVZNX        S T";
    int x = 24;
    for (int bit = 15; bit >= 0; --bit) {
        if (letters[bit] == ' ') continue;
        Add(items, x, 9 * RowHeight, std::string(1, letters[bit]),
            (sr >> bit) & 1 ? TextColour : ClearFlagColour);
        x += 8;
    }
    Add(items, 104, 10 * RowHeight,
        Hex("CS %08X", static_cast<uint32_t>(machine.cpu.cycleCounter)));
    char video[32];
    std::snprintf(video, sizeof video, "Video:%02X%02X%02X", CpuDebugReadWord(0xFF8204) & 0xFF,
                  CpuDebugReadWord(0xFF8206) & 0xFF, CpuDebugReadWord(0xFF8208) & 0xFF);
    Add(items, 104, 11 * RowHeight, video);
    if (Group0FrameStacked(machine.cpu.lastGroup0))
        AddGroup0Frame(items, machine.cpu.lastGroup0, 208, 9);
    return items;
}

std::vector<PaintItem> PaintDisassembly() {
    std::vector<PaintItem> items;
    uint32_t address = S.disasmTop;
    for (int i = 0; i < Lines; ++i) {
        const int y = i * RowHeight;
        const uint32_t next = DisassembleAt(address);
        std::string text = disassembler.instructionText;
        text.resize(std::max<size_t>(text.size(), 44), ' ');
        const bool atPc = address == machine.cpu.pc;
        const uint32_t colour = atPc ? 0xFFFFFF : TextColour;
        const uint32_t background = atPc ? PcLineColour : 0;
        Add(items, 0, y, Hex("%06X  ", address), colour, background);
        Add(items, 64, y, text, colour, background);
        if (std::find(S.breakpoints.begin(), S.breakpoints.end(), address & AddressMask) !=
            S.breakpoints.end())
            items.push_back({51, y + 2, std::string(), 0xFF0000, 0, true});
        address = next;
    }
    return items;
}

std::vector<PaintItem> PaintDump() {
    std::vector<PaintItem> items;
    for (int row = 0; row < Lines; ++row) {
        const int y = row * RowHeight;
        const uint32_t start = (S.dumpTop + row * 8) & AddressMask;
        Add(items, 0, y, Hex("%06X", start));
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = ReadByte((start + i) & AddressMask);
            Add(items, 64 + 24 * i, y, Hex("%02X", b));
            // Characters below 0x20, and those the font lacks, show as ".".
            Add(items, 264 + 8 * i, y, std::string(1, b < 0x20 || b > 0x7E ? '.' : char(b)));
        }
    }
    return items;
}

// Rows of text from paint items, each item at column x / 8.
std::string AsText(const std::vector<PaintItem>& items, bool flags) {
    std::vector<std::string> rows;
    for (const PaintItem& item : items) {
        if (item.circle) continue;
        const size_t row = static_cast<size_t>(item.y / RowHeight);
        if (rows.size() <= row) rows.resize(row + 1);
        std::string& line = rows[row];
        const size_t column = static_cast<size_t>(item.x / 8);
        const std::string& text =
            flags && item.colour == ClearFlagColour ? std::string("-") : item.text;
        if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
        for (size_t i = 0; i < text.size(); ++i) line[column + i] = text[i];
    }
    std::string out;
    for (std::string& line : rows) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace

int IrqBoxFlag(int boxId) {
    // Timer A-D, VBL, HBL, ACIA, FDC boxes against the scheduler's kinds.
    static const int flags[8] = {2, 3, 4, 5, 0, 1, 6, 7};
    return flags[(boxId - IrqBoxFirst) & 7];
}

void DebuggerPowerOn() { S = DebuggerState{}; }

void DebugRunStep() {
    const int32_t r = MachineScheduler();
    if (r == -1) return;
    if (r == 0) {
        CpuServiceInterrupts();
        if (machine.scheduler.eventKind >= 0 && machine.scheduler.eventKind < 8 &&
            S.breakOnIrq[machine.scheduler.eventKind]) {
            Stop();
            return;
        }
        MachineScheduler();
    }
    if (CpuExecute(4) != SliceDone) {
        MachineReset(true);  // no crash log under the debugger
        return;
    }
    if (KeyDown(DikF12) || machine.cpu.pc == S.runToAddress) {
        Stop();
        return;
    }
    if (KeyDown(DikF11)) {
        MachineReset(ShiftHeld());
        ClearScreen(true);
        SetAppState(AppDebugResetHeld);
        return;
    }
    if (S.cycleTarget > 0 && machine.cpu.cycleCounter >= S.cycleTarget) {
        S.cycleTarget = -1;
        Stop();
        return;
    }
    if (std::find(S.breakpoints.begin(), S.breakpoints.end(), machine.cpu.pc & AddressMask) !=
        S.breakpoints.end())
        Stop();
}

Page CreateDebuggerPage() {
    std::vector<Control> controls = {
        Make(RegisterTitleId, ControlKind::Label, "  Registers :  ", 8, 4, 120, 16),
        Make(RegisterViewId, ControlKind::OwnerDraw, "", 8, 24, 400, 192),
        Make(DisassemblyTitleId, ControlKind::Label, "  Disassemlbly :  ", 8, 222, 140, 16),
        Make(DisassemblyViewId, ControlKind::OwnerDraw, "", 8, 242, 424, 256),
        Make(MemoryDumpTitleId, ControlKind::Label, "  Memory Dump :  ", 444, 222, 140, 16),
        Make(MemoryDumpViewId, ControlKind::OwnerDraw, "", 444, 242, 336, 256),
        Make(0, ControlKind::Label, "  Breakpoints :  ", 414, 4, 120, 16),
        Make(BreakpointListId, ControlKind::ListBox, "", 420, 24, 100, 192),
        Make(0, ControlKind::Label, "Break on Irq :", 530, 4, 110, 16),
    };
    for (auto& c : controls)
        if (c.id == RegisterTitleId || c.id == DisassemblyTitleId || c.id == MemoryDumpTitleId)
            c.visible = false;  // anchors: the page draws the titles there
    const char* const boxes[8] = {"Timer A", "Timer B", "Timer C", "Timer D",
                                  "VBL",     "HBL",     "ACIA",    "FDC"};
    for (int i = 0; i < 8; ++i)
        controls.push_back(
            Make(IrqBoxFirst + i, ControlKind::CheckBox, boxes[i], 530, 24 + 24.0f * i, 100, 20));
    struct Field {
        const char* label;
        int id;
        float y;
    };
    const Field fields[] = {{"WD1772 :", 0, 4},
                            {"Track :", TrackFieldId, 22},
                            {"Sector :", SectorFieldId, 40},
                            {"Data :", DataFieldId, 58},
                            {"Command :", CommandFieldId, 76},
                            {"DMA :", 0, 100},
                            {"Direction :", DirectionFieldId, 118},
                            {"Address :", AddressFieldId, 136},
                            {"Enabled :", EnabledFieldId, 154},
                            {"Block Size :", BlockSizeFieldId, 172}};
    for (const Field& f : fields) {
        controls.push_back(Make(0, ControlKind::Label, f.label, 645, f.y, 90, 16));
        if (f.id) controls.push_back(Make(f.id, ControlKind::Label, "", 735, f.y, 60, 16));
    }
    return CreatePage(DebuggerDialogId, std::move(controls), DebuggerPageProcedure);
}

void DebuggerKey(Page& page, int key, bool ctrl) {
    switch (key) {
        case Vk::F5:
            S.runToAddress = NoRunToAddress;
            Run();
            return;
        case Vk::F6:
            if (MachineScheduler() == 0) CpuServiceInterrupts();
            else CpuExecute(4);
            Recentre();
            break;
        case Vk::F7:
            S.runToAddress = DisassembleAt(machine.cpu.pc);
            Run();
            return;
        case Vk::F8:
            machine.cpu.pc = DisassembleAt(machine.cpu.pc);
            Recentre();
            break;
        case 'G':
            AskAddress(false);
            break;
        case 'M':
            AskAddress(true);
            break;
        case 'T':
            AskCycles();
            break;
        case Vk::Tab:
            if (ctrl) S.activePane ^= 1;
            break;
        default:
            if (S.activePane == 0) DisassemblyKey(key);
            else MemoryKey(key);
            break;
    }
    RefreshControls(page);
}

void DebuggerMouse(Page& page, int viewId, int x, int y, bool press) {
    if (x < 0 || y < 0) return;
    if (viewId == MemoryDumpViewId) {
        if (x < 64 || x >= 256 || y >= 256) return;
        S.nibblePending = 0;
        S.dumpCursor = (S.dumpTop + (x - 64) / 24 + (y / RowHeight) * 8) & AddressMask;
        S.activePane = 1;
    } else if (viewId == DisassemblyViewId) {
        if (!press || x >= 64 || y >= Lines * RowHeight) return;
        SetDisassemblyAddress(S.disasmTop);
        for (int i = 0; i < y / RowHeight; ++i) DisassembleNext();
        ToggleBreakpoint(GetDisassemblyAddress());
        S.activePane = 0;
    }
    RefreshControls(page);
}

void DebuggerFollowPc() { Recentre(); }

void DebuggerToggleBreakpoint(Page& page, uint32_t address) {
    ToggleBreakpoint(address);
    RefreshControls(page);
}

std::vector<PaintItem> DebuggerPaint(int viewId) {
    switch (viewId) {
        case RegisterViewId:
            return PaintRegisters();
        case DisassemblyViewId:
            return PaintDisassembly();
        case MemoryDumpViewId:
            return PaintDump();
        default:
            return {};
    }
}

void DebuggerCaret(int& x, int& y) {
    const uint32_t offset = (S.dumpCursor - S.dumpTop) & AddressMask;
    x = 64 + 24 * static_cast<int>(offset % 8) + (S.nibblePending ? 8 : 0);
    y = static_cast<int>(offset / 8) * RowHeight;
}

std::string DebuggerRegisterText() { return AsText(PaintRegisters(), true); }

std::string DebuggerDisassemblyText() {
    std::vector<PaintItem> items = PaintDisassembly();
    // The pc line and breakpoints marked in the text as the view marks them
    // with colours.
    std::vector<PaintItem> marked;
    for (const PaintItem& item : items) {
        if (item.circle) {
            marked.push_back({48, item.y - 2, "*", TextColour, 0, false});
            continue;
        }
        marked.push_back(item);
        if (item.x == 0 && item.background == PcLineColour)
            marked.push_back({56, item.y, ">", TextColour, 0, false});
    }
    return AsText(marked, false);
}

uint32_t DisassemblyLineUp(uint32_t top) {
    top &= AddressMask;
    for (uint32_t k = 2; k <= 40; k += 2) {
        if (k > top) break;
        uint32_t address = top - k;
        uint32_t last = address;
        // At most k / 2 instructions fit before the top.
        for (uint32_t n = 0; n <= k / 2 && address < top; ++n) {
            last = address;
            address = DisassembleAt(address);
        }
        if (address == top) return last;
    }
    return (top - 2) & AddressMask;
}

void RegisterDebuggerPage() {
    pageFactories[MenuBarDebugger] = CreateDebuggerPage;
    debugRunStep = DebugRunStep;
}
