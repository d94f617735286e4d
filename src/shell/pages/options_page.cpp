// The options page: machine, graphics, sound, input and start-up settings,
// and the list of TOS ROM and cartridge images.
#include <algorithm>

#include "board/reset.h"
#include "board/rom_list.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "host/host_dialogs.h"
#include "host/input.h"
#include "shell/display.h"
#include "shell/frame_driver.h"
#include "shell/pages/menu_pages.h"
#include "shell/pages/page_controls.h"
#include "shell/settings.h"
#include "snapshot/rewind.h"

using namespace page_controls;
using namespace OptionsPageIds;

namespace {

constexpr const char* RestartText = "You must restart Tavro to validate that change.";
constexpr const char* RamSizeMessage =
    "The new memory size takes effect at the next cold reset (Shift+F11).\nReset the machine now?";
constexpr const char* MessageTitle = "Tavro Message";

const char* const CountryNames[17] = {"USA",
                                      "Germany",
                                      "France",
                                      "United Kingdom",
                                      "Spain",
                                      "Italy",
                                      "Sweden",
                                      "Switzerland - French)",
                                      "Switzerland - German)",
                                      "Turkey",
                                      "Finland",
                                      "Norway",
                                      "Denmark",
                                      "Saudi Arabia",
                                      "Holland",
                                      "Czechoslovakia",
                                      "Hungary"};

// Radio groups.
enum { GroupMachine = 1, GroupRam, GroupDisk, GroupRendering, GroupLineMode, GroupMonitor };

void RestartMessage() { MessageBox(RestartText, MessageTitle, MessageIcon::Warning); }

// The check boxes that stand for one setting each; some changes wait for the
// next start.
struct SwitchRow {
    int id;
    int Settings::*value;
    bool restart;
};
constexpr SwitchRow Switches[] = {
    {Bilinear, &Settings::useTextureFiltering, false},
    {WholeScaling, &Settings::wholeNumberScaling, false},
    {VblSync, &Settings::forceVblSync, false},
    {Fullscreen, &Settings::fullscreen, true},
    {AskFullscreen, &Settings::askFullscreen, false},
    {DesktopResolution, &Settings::forceDesktop, true},
    {DefaultMemRun, &Settings::defaultMemRun, false},
    {ConfirmQuit, &Settings::confirmQuit, false},
    {YmSound, &Settings::ymSound, false},
    {DacSound, &Settings::dacSound, false},
    {DiskSound, &Settings::diskSound, false},
    {LowPass, &Settings::lowPass, false},
    {StickyFocus, &Settings::soundStickyFocus, true},
    {ArrowJoystick, &Settings::arrowForJoystick, false},
    {UseJoystick, &Settings::useJoystick, false},
    {Profile, &Settings::profile, false},
    {SoundDebug, &Settings::soundDebug, false},
    {Rewind, &Settings::rewind, false},
};

const DisplayAdapter* CurrentAdapter() {
    if (display.current) return display.current;
    return display.adapterCount > 0 ? &display.adapters[0] : nullptr;
}

// The cells of a ROM list row after the file name: Type, Base, Ver, Date,
// Country, Active.
std::string RomRowCells(int32_t id) {
    const uint8_t* h = RomListHeader(id);
    if (!h) return "";
    const int32_t kind = RomListKind(id);
    std::string cells = FileNameOf(RomListPath(id));
    const std::string active = RomListIsActive(id) ? "Yes" : "";
    if (kind != RomKindTos) {
        cells += kind == RomKindDiagnostic ? "\tDiagnostic" : "\tApplication";
        return cells + "\t$FA0000\t\t\t\t" + active;
    }
    const uint32_t base = static_cast<uint32_t>(h[8]) << 24 | h[9] << 16 | h[10] << 8 | h[11];
    const unsigned config = static_cast<unsigned>(h[28] << 8 | h[29]);
    const unsigned country = config >> 1;
    const char* standard = (config & 1) ? "PAL" : "NTSC";
    cells += "\tTOS ROM";
    cells += Format("\t$%X", base);
    cells += Format("\t%X.%X", h[2], h[3]);
    cells += Format("\t%X/%X/%X%X", h[25], h[24], h[26], h[27]);
    // A code beyond the table shows its number.
    cells += country < 17 ? Format("\t%s (%s)", CountryNames[country], standard)
                          : Format("\t%u (%s)", country, standard);
    return cells + "\t" + active;
}

void FillRomList(Page& page) {
    Control* list = FindControl(page, RomList);
    const int selectedId =
        list->selected >= 0 && list->selected < static_cast<int>(list->itemData.size())
            ? list->itemData[list->selected]
            : -1;
    ListViewClear(*list);
    for (int32_t pos = RomListCount() - 1; pos >= 0; --pos) {
        const int32_t id = RomListIdAt(pos);
        const int row = ListViewInsertSorted(*list, RomRowCells(id), id);
        if (id == selectedId) list->selected = row;
    }
}

int SelectedRomId(const Page& page) {
    const Control* list = FindControl(page, RomList);
    if (list->selected < 0 || list->selected >= static_cast<int>(list->itemData.size())) return -1;
    return list->itemData[list->selected];
}

void ShowRenderingRadios(Page& page) {
    const DisplayAdapter* a = CurrentAdapter();
    const bool texture = settings.useTexture != 0;
    SetControlChecked(page, CpuRendering, !texture);
    SetControlChecked(page, GpuRendering, texture);
    SetControlChecked(page, Bilinear, settings.useTextureFiltering);
    for (int i = 0; i < 4; ++i) {
        SetControlChecked(page, LineNormal + i, settings.softwareMode == i);
        SetControlEnabled(page, LineNormal + i, !texture);
    }
    SetControlEnabled(page, CpuRendering, a && a->isRgb565Mode);
    SetControlEnabled(page, GpuRendering, a && a->canTexture);
    SetControlEnabled(page, Bilinear, texture);
}

void ShowFrameSkip(Page& page) {
    const bool both = settings.fullscreen && settings.forceVblSync;
    SetControlEnabled(page, FrameSkip, both);
    SetControlEnabled(page, FrameSkipSpin, both);
    SetControlText(page, FrameSkip,
                   settings.forceVblSync ? Format("%d", settings.frameSkip) : std::string());
}

void FillDisplayChoices(Page& page) {
    Control* adapters = FindControl(page, Adapter);
    adapters->items.clear();
    for (int i = 0; i < display.adapterCount; ++i)
        adapters->items.push_back(display.adapters[i].identifier.description);
    adapters->selected = settings.videoAdapter < display.adapterCount ? settings.videoAdapter : -1;
    Control* rates = FindControl(page, Refresh);
    rates->items.clear();
    rates->itemData.clear();
    rates->selected = -1;
    if (const DisplayAdapter* a = CurrentAdapter()) {
        for (int i = 0; i < a->refreshCount && i < 32; ++i) {
            rates->items.push_back(Format("%d Hz", a->refreshRates[i]));
            rates->itemData.push_back(a->refreshRates[i]);
            if (a->refreshRates[i] == settings.videoRefresh) rates->selected = i;
        }
        if (rates->selected < 0 && !rates->items.empty()) rates->selected = 0;
        if (rates->selected >= 0) settings.videoRefresh = rates->itemData[rates->selected];
    }
}

void InitOptions(Page& page) {
    FindControl(page, RomList)->columns = {{"Filename", 100}, {"Type", 80}, {"Base", 60},
                                           {"Ver", 40},       {"Date", 70}, {"Country", 100},
                                           {"Active", 60}};
    FillDisplayChoices(page);
    FillRomList(page);
    SetControlChecked(page, settings.machine ? Ste : Stfm, true);
    SetControlChecked(page, settings.monitor == 1 ? MonitorMono : MonitorColour, true);
    SetControlChecked(page, Ram512 + std::clamp(settings.ramSize, 0, 3), true);
    SetControlChecked(page, settings.fastDisk ? UltraFast : RealTime, true);
    for (const SwitchRow& row : Switches) SetControlChecked(page, row.id, settings.*row.value);
    const DisplayAdapter* a = CurrentAdapter();
    SetControlText(
        page, TextureInfo,
        a && a->hasDynamicTextures ? "(Dynamic-Texture supported)" : "(No Dynamic-Texture)");
    SetControlText(page, DesktopSize,
                   Format("( %d*%d )", a ? a->desktopWidth : 0, a ? a->desktopHeight : 0));
    SetControlEnabled(page, DacSound, settings.machine == 1);
    SetControlEnabled(page, UseJoystick, joystickPresent);
    SetControlEnabled(page, VblSync, settings.fullscreen);
    SetControlEnabled(page, Refresh, settings.fullscreen);
    SetControlEnabled(page, DesktopResolution, settings.fullscreen);
    ShowFrameSkip(page);
    ShowRenderingRadios(page);
    SetControlText(page, RewindSeconds, Format("%d", settings.rewindSeconds));
}

void AddRoms(Page& page, const std::vector<std::string>& files) {
    for (const std::string& path : files) {
        const int32_t id = RomListAdd(path);
        if (id < 0) continue;  // refused without a word
        ListViewInsertSorted(*FindControl(page, RomList), RomRowCells(id), id);
        const uint8_t* h = RomListHeader(id);
        if (!(h[2] == 0x01 && h[3] == 0x00))
            MessageBox(
                "Tavro prefer TOS 1.00 version. If you encounter problems, please use a TOS "
                "1.00 instead.",
                "TOS Warning !", MessageIcon::Warning);
        MessageBox("Don't forget to activate the new ROM by clicking on the Set-Active button",
                   "Note", MessageIcon::Warning);
    }
}

void ActivateSelectedRom(Page& page) {
    const int32_t id = SelectedRomId(page);
    if (id < 0) {
        MessageBox("Please select a line in the ROM-List before clicking on the SET-Active button.",
                   "Note", MessageIcon::Warning);
        return;
    }
    ActivateRom(id);
    FillRomList(page);
}

// A check box of the table: its setting, what follows from it, and the
// restart message where the change waits for the next start.
bool SwitchCommand(Page& page, int id) {
    const SwitchRow* row = nullptr;
    for (const SwitchRow& r : Switches)
        if (r.id == id) row = &r;
    if (!row) return false;
    const bool on = ControlChecked(page, id);
    settings.*row->value = on;
    if (id == VblSync) ShowFrameSkip(page);
    if (id == DesktopResolution && on)
        MessageBox(
            "The screen will be streched to the desktop resolution only in GPU mode. (not CPU)",
            MessageTitle, MessageIcon::Information);
    if (id == ArrowJoystick) {
        inputOptions.arrowForJoystick = on;
        ApplyArrowKeySetting();
    }
    if (id == UseJoystick) inputOptions.useJoystick = on;
    if (row->restart) RestartMessage();
    return true;
}

void Command(Page& page, int id) {
    if (SwitchCommand(page, id)) return;
    switch (id) {
        case Stfm:
            settings.machine = 0;
            machine.model = machine.config.model = MachineType::Stfm;
            SetControlEnabled(page, DacSound, false);
            break;
        case Ste:
            MessageBox(
                "Tavro STE mode is far to be perfect. Use STFM mode with TOS 1.0 if you encounter "
                "compatibility problem.",
                "Warning !", MessageIcon::Warning);
            settings.machine = 1;
            machine.model = machine.config.model = MachineType::Ste;
            SetControlEnabled(page, DacSound, true);
            break;
        case MonitorColour:
        case MonitorMono:
            // Like the model, the monitor is swapped in the running machine:
            // the monitor-detect bit follows at once, the frame's timing from
            // the next frame start.
            settings.monitor = id == MonitorMono ? 1 : 0;
            machine.monochromeMonitor = machine.config.monochrome = settings.monitor == 1;
            break;
        case Ram512:
        case Ram1M:
        case Ram2M:
        case Ram4M:
            // The running system keeps its memory: the new size comes with
            // the next cold reset, now if the user wants.
            settings.ramSize = id - Ram512;
            RequestRamSize(std::min(settings.ramSize, 2));
            if (PendingRamSize() >= 0 &&
                MessageBox(RamSizeMessage, "Memory size", MessageIcon::Question,
                           MessageButtons::YesNo) == MessageAnswer::Yes)
                MachineReset(true);
            break;
        case RealTime:
        case UltraFast:
            settings.fastDisk = id == UltraFast;
            break;
        case CpuRendering:
            settings.useTexture = 0;
            ShowRenderingRadios(page);
            break;
        case GpuRendering:
            if (display.gpuReady) settings.useTexture = 1;
            ShowRenderingRadios(page);
            break;
        case LineNormal:
        case LineHalf:
        case LineInterlace:
        case LineBlend:
            settings.softwareMode = id - LineNormal;
            break;
        case Adapter: {
            const int chosen = FindControl(page, Adapter)->selected;
            if (chosen >= 0 && chosen != settings.videoAdapter) {
                settings.videoAdapter = chosen;
                RestartMessage();
            }
            break;
        }
        case Refresh: {
            const Control* rates = FindControl(page, Refresh);
            if (rates->selected >= 0 &&
                rates->selected < static_cast<int>(rates->itemData.size()) &&
                rates->itemData[rates->selected] != settings.videoRefresh) {
                settings.videoRefresh = rates->itemData[rates->selected];
                RestartMessage();
            }
            break;
        }
        case Add: {
            FileDialogRequest request;
            request.title = "Add a TOS ROM or cartridge image";
            request.multiSelect = true;
            OpenFileDialog(page, Add, request);
            break;
        }
        case Delete: {
            const int32_t rom = SelectedRomId(page);
            if (rom >= 0) {
                RomListDelete(rom);
                Control* list = FindControl(page, RomList);
                list->items.erase(list->items.begin() + list->selected);
                list->itemData.erase(list->itemData.begin() + list->selected);
                list->selected = -1;
            }
            break;
        }
        case SetActive:
            ActivateSelectedRom(page);
            break;
        default:
            break;
    }
}

void OptionsPageProc(Page& page, PageMessage message, int id, int param) {
    switch (message) {
        case PageMessage::Init:
            InitOptions(page);
            break;
        case PageMessage::Command:
            Command(page, id);
            ApplyMachineSettings();  // the chips act on a changed option at once
            break;
        case PageMessage::Notify:
            if (id == FrameSkipSpin && NotifyCodeOf(param) == SpinDelta) {
                settings.frameSkip = std::clamp(settings.frameSkip - NotifyItemOf(param), 0, 9);
                SetControlText(page, FrameSkip, Format("%d", settings.frameSkip));
            } else if (id == RewindSecondsSpin && NotifyCodeOf(param) == SpinDelta) {
                // Five seconds a click, back onto the steps of five.
                const int seconds = (settings.rewindSeconds + 4) / 5 * 5;
                settings.rewindSeconds =
                    std::clamp(seconds - 5 * NotifyItemOf(param), 5, RewindMaxSeconds);
                SetControlText(page, RewindSeconds, Format("%d", settings.rewindSeconds));
            } else if (id == Add && NotifyCodeOf(param) == FileDialogDone) {
                AddRoms(page, page.fileDialog.result);
            }
            break;
        default:
            break;
    }
}

}  // namespace

Page MakeOptionsPage() {
    using K = ControlKind;
    std::vector<Control> c = {
        // Machine
        Label("Machine :", 10, 6),
        Make(Stfm, K::Radio, "STFM", 10, 26, 55, 20, GroupMachine),
        Make(Ste, K::Radio, "STE", 70, 26, 50, 20, GroupMachine),
        Make(MonitorColour, K::Radio, "Colour", 125, 26, 65, 20, GroupMonitor),
        Make(MonitorMono, K::Radio, "Monochrome", 195, 26, 100, 20, GroupMonitor),
        Label("RAM :", 10, 52),
        Make(Ram512, K::Radio, "512K", 10, 72, 60, 20, GroupRam),
        Make(Ram1M, K::Radio, "1MB", 75, 72, 55, 20, GroupRam),
        Make(Ram2M, K::Radio, "2MB", 135, 72, 55, 20, GroupRam),
        Make(Ram4M, K::Radio, "4MB", 195, 72, 55, 20, GroupRam),
        Label("Disk Drive :", 10, 98),
        Make(RealTime, K::Radio, "Real Time", 10, 118, 100, 20, GroupDisk),
        Make(UltraFast, K::Radio, "Ultra Fast", 115, 118, 100, 20, GroupDisk),
        // Sound
        Label("Sound :", 10, 146),
        Make(YmSound, K::CheckBox, "YM2149", 10, 166, 120, 20),
        Make(DacSound, K::CheckBox, "STE DAC", 135, 166, 120, 20),
        Make(DiskSound, K::CheckBox, "Disk Dive", 10, 190, 120, 20),
        Make(LowPass, K::CheckBox, "Low Pass filter", 135, 190, 140, 20),
        Label("Sound Quality", 10, 214),
        Label("Loose focus:", 10, 236),
        Make(StickyFocus, K::CheckBox, "Keep playing sound", 110, 234, 180, 20),
        // Input and debugging
        Make(ArrowJoystick, K::CheckBox, "Use arrow keys as joystick", 10, 262, 260, 20),
        Make(UseJoystick, K::CheckBox, "Use PC Joystick", 10, 286, 260, 20),
        Make(Profile, K::CheckBox, "Display profiling infos", 10, 310, 260, 20),
        Make(SoundDebug, K::CheckBox, "Display sound engine output", 10, 334, 260, 20),
        Make(Rewind, K::CheckBox, "Rewind (hold Right Alt)", 10, 358, 260, 20),
        Label("Seconds of history", 10, 384),
        Make(RewindSeconds, K::Label, "", 160, 384, 30, 18),
        Make(RewindSecondsSpin, K::UpDown, "", 195, 380, 50, 22),
        // Graphics
        Label("Graphics :", 300, 6),
        Make(CpuRendering, K::Radio, "CPU Rendering", 300, 26, 130, 20, GroupRendering),
        Make(GpuRendering, K::Radio, "GPU (Texture)", 440, 26, 130, 20, GroupRendering),
        Make(TextureInfo, K::Label, "", 580, 28, 200, 18),
        Make(LineNormal, K::Radio, "Normal", 300, 50, 80, 20, GroupLineMode),
        Make(LineHalf, K::Radio, "Half (fastest)", 385, 50, 120, 20, GroupLineMode),
        Make(LineInterlace, K::Radio, "Interlace", 510, 50, 90, 20, GroupLineMode),
        Make(LineBlend, K::Radio, "Blend", 605, 50, 80, 20, GroupLineMode),
        Make(Bilinear, K::CheckBox, "Bilinear Filtering", 300, 74, 200, 20),
        Make(WholeScaling, K::CheckBox, "Whole-number scaling", 510, 74, 200, 20),
        Make(Adapter, K::Combo, "", 300, 100, 280, 22),
        Label("Refresh Rate", 590, 102),
        Make(Refresh, K::Combo, "", 690, 100, 100, 22),
        Make(Fullscreen, K::CheckBox, "Run Tavro in fullscreen", 300, 128, 240, 20),
        Make(AskFullscreen, K::CheckBox, "Ask fullscreen-mode at startup", 540, 128, 250, 20),
        Make(VblSync, K::CheckBox, "Force PC Video sync.", 300, 152, 200, 20),
        Label("Frame Skip", 510, 154),
        Make(FrameSkip, K::Label, "", 600, 154, 30, 18),
        Make(FrameSkipSpin, K::UpDown, "", 630, 150, 50, 22),
        Make(DesktopResolution, K::CheckBox, "Use Desktop resolution ( PC laptop )", 300, 176, 300,
             20),
        Make(DesktopSize, K::Label, "", 610, 178, 150, 18),
        Make(DefaultMemRun, K::CheckBox, "Run default memory snapshot at startup", 300, 200, 320,
             20),
        Make(ConfirmQuit, K::CheckBox, "Confirm Quit", 300, 224, 200, 20),
        // ROM list
        Label("TOS ROM and cartridge images :", 300, 256),
        Make(RomList, K::ListView, "", 300, 276, 490, 190),
        Make(Add, K::Button, "&Add", 300, 474, 100, 26),
        Make(Delete, K::Button, "&Delete", 410, 474, 100, 26),
        Make(SetActive, K::Button, "&Set Active", 520, 474, 120, 26),
    };
    for (Control& k : c)
        if (k.id == Ram4M) k.enabled = false;  // no such machine
    return CreatePage(134, std::move(c), OptionsPageProc);
}
