#include "debugger/debug_script.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "cpu/cpu.h"
#include "debugger/debugger.h"
#include "host/headless/headless.h"
#include "host/input.h"
#include "shell/app.h"
#include "shell/dialog.h"

namespace {

enum class Verb { Key, Answer, Cancel, Break, Irq, Print, Dump, Quit };

struct Command {
    int frame = 0;
    Verb verb = Verb::Print;
    int value = 0;   // key code, address, box id
    int length = 0;  // bytes of a dump
    bool ctrl = false;
    bool on = false;
    std::string text;
};

std::vector<Command> commands;
size_t nextCommand = 0;
int lastState = AppNone;
int stops = 0;
bool f12Held = false;  // F12 pressed for a run, released at its stop

constexpr int F12Key = 0x7B;

int KeyCode(const std::string& name, bool& ctrl) {
    static const struct {
        const char* name;
        int code;
    } keys[] = {{"F5", Vk::F5},       {"F6", Vk::F6},         {"F7", Vk::F7},
                {"F8", Vk::F8},       {"F12", F12Key},        {"Tab", Vk::Tab},
                {"Up", Vk::Up},       {"Down", Vk::Down},     {"Left", Vk::Left},
                {"Right", Vk::Right}, {"PageUp", Vk::PageUp}, {"PageDown", Vk::PageDown},
                {"Home", Vk::Home},   {"Delete", Vk::Delete}, {"Back", Vk::Back}};
    ctrl = false;
    if (name == "Ctrl+Tab") {
        ctrl = true;
        return Vk::Tab;
    }
    for (const auto& k : keys)
        if (name == k.name) return k.code;
    if (name.size() == 1) {
        const char c = name[0];
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'G' || c == 'M' || c == 'T')
            return c;
    }
    return 0;
}

int IrqBox(const std::string& name) {
    static const char* const names[8] = {"Timer-A", "Timer-B", "Timer-C", "Timer-D",
                                         "VBL",     "HBL",     "ACIA",    "FDC"};
    for (int i = 0; i < 8; ++i)
        if (name == names[i]) return IrqBoxFirst + i;
    return 0;
}

bool Parse(const std::string& line, Command& c) {
    std::istringstream in(line);
    std::string verb;
    if (!(in >> c.frame >> verb) || c.frame < 0) return false;
    std::string arg;
    if (verb == "key") {
        if (!(in >> arg)) return false;
        c.verb = Verb::Key;
        c.value = KeyCode(arg, c.ctrl);
        if (!c.value) return false;
    } else if (verb == "answer") {
        c.verb = Verb::Answer;
        in >> c.text;
    } else if (verb == "cancel") {
        c.verb = Verb::Cancel;
    } else if (verb == "break") {
        if (!(in >> arg)) return false;
        char* end = nullptr;
        const unsigned long address = std::strtoul(arg.c_str(), &end, 16);
        if (arg.empty() || *end || address > 0xFFFFFF) return false;
        c.verb = Verb::Break;
        c.value = static_cast<int>(address);
    } else if (verb == "irq") {
        std::string state;
        if (!(in >> arg >> state) || (state != "on" && state != "off")) return false;
        c.verb = Verb::Irq;
        c.value = IrqBox(arg);
        c.on = state == "on";
        if (!c.value) return false;
    } else if (verb == "print") {
        c.verb = Verb::Print;
    } else if (verb == "dump") {
        std::string count;
        if (!(in >> arg >> count)) return false;
        char* end = nullptr;
        const unsigned long address = std::strtoul(arg.c_str(), &end, 16);
        if (arg.empty() || *end || address > 0xFFFFFF) return false;
        const unsigned long length = std::strtoul(count.c_str(), &end, 16);
        if (count.empty() || *end || length == 0 || length > 0x100000) return false;
        c.verb = Verb::Dump;
        c.value = static_cast<int>(address);
        c.length = static_cast<int>(length);
    } else if (verb == "quit") {
        c.verb = Verb::Quit;
    } else {
        return false;
    }
    std::string extra;
    return !(in >> extra);
}

void PrintViews(std::FILE* out, const char* what, int frame) {
    // A stop shows pc, as the page does when it comes back after a run.
    if (std::string(what) == "stop") DebuggerFollowPc();
    std::fprintf(out, "-- %s %d at frame %d, pc $%06X\n", what, stops, frame,
                 machine.cpu.pc & 0xFFFFFF);
    std::fputs(DebuggerRegisterText().c_str(), out);
    std::fputs("\n", out);
    std::fputs(DebuggerDisassemblyText().c_str(), out);
    std::fflush(out);
}

// Memory as the CPU reads it, sixteen bytes a line (I/O registers read
// without side effects, as the page's dump reads them).
void PrintDump(std::FILE* out, uint32_t address, int length) {
    for (int i = 0; i < length; i += 16) {
        std::fprintf(out, "%06X ", (address + i) & 0xFFFFFF);
        for (int j = i; j < length && j < i + 16; ++j) {
            const uint32_t a = (address + j) & 0xFFFFFF;
            const uint16_t w = CpuDebugReadWord(a & ~1u);
            std::fprintf(out, " %02X", (a & 1) ? w & 0xFF : w >> 8);
        }
        std::fputs("\n", out);
    }
    std::fflush(out);
}

// Runs one command; false for quit.
bool Run(const Command& c, int frame, std::FILE* out) {
    Page* page = ActivePage();
    switch (c.verb) {
        case Verb::Key:
            if (c.value == F12Key) {
                HeadlessPressKey(DikF12);
                KeyboardPoll();
                f12Held = true;
            } else if (page) {
                SendPageMessage(*page, PageMessage::Notify, NotifyKey,
                                c.value | (c.ctrl ? NotifyKeyCtrl : 0));
                if ((c.value == Vk::F6 || c.value == Vk::F8) && AppState == AppMenu) {
                    ++stops;
                    PrintViews(out, "step", frame);
                }
            }
            break;
        case Verb::Answer:
        case Verb::Cancel:
            if (ModalDialog* d = ActiveModalDialog()) {
                d->text = c.text;
                CloseModalDialog(c.verb == Verb::Answer);
            }
            break;
        case Verb::Break:
            if (page) DebuggerToggleBreakpoint(*page, static_cast<uint32_t>(c.value));
            break;
        case Verb::Irq:
            if (page) {
                SetControlChecked(*page, c.value, c.on);
                SendPageMessage(*page, PageMessage::Command, c.value);
            }
            break;
        case Verb::Print:
            PrintViews(out, "view", frame);
            break;
        case Verb::Dump:
            PrintDump(out, static_cast<uint32_t>(c.value), c.length);
            break;
        case Verb::Quit:
            return false;
    }
    return true;
}

}  // namespace

int DebugScriptLoad(const std::string& text) {
    std::vector<Command> parsed;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        Command c;
        if (!Parse(line, c)) return number;
        parsed.push_back(c);
    }
    commands = std::move(parsed);
    nextCommand = 0;
    lastState = AppNone;
    stops = 0;
    f12Held = false;
    return 0;
}

bool DebugScriptStep(int frame, std::FILE* out) {
    if (lastState == AppDebugRun && AppState == AppMenu) {
        ++stops;
        PrintViews(out, "stop", frame);
        if (f12Held) {
            HeadlessReleaseKey(DikF12);
            KeyboardPoll();
            f12Held = false;
        }
    }
    lastState = AppState;
    if (nextCommand >= commands.size()) return AppState != AppMenu;
    const Command& c = commands[nextCommand];
    bool ready = false;
    if (AppState == AppMenu) {
        // Standing in the debugger: the next command runs whatever its frame.
        ready = ActivePage() != nullptr || ActiveModalDialog() != nullptr;
    } else if (AppState == AppDebugRun) {
        // While running only a key (F12, to stop) can act, from its frame on.
        ready = c.verb == Verb::Key && c.value == F12Key && c.frame <= frame && !f12Held;
    }
    if (!ready) return true;
    ++nextCommand;
    const bool goOn = Run(c, frame, out);
    lastState = AppState;
    return goOn;
}
