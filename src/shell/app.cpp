#include "shell/app.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "board/reset.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "capture/recording.h"
#include "capture/screenshot.h"
#include "cpu/cpu.h"
#include "host/host_dialogs.h"
#include "host/host_sound.h"
#include "host/input.h"
#include "platform/platform.h"
#include "shell/dialog.h"
#include "shell/display.h"
#include "shell/frame_driver.h"
#include "shell/movie.h"
#include "shell/settings.h"
#include "snapshot/rewind.h"
#include "snapshot/slots.h"
#include "sound/sound_output.h"
#include "video/osd.h"

int AppState = AppNone;
int AppStateHandled = AppNone;
bool debugMode = false;
int currentPage = 1;
int shownPage = -1;
int hoveredButton = -1;
PageFactory pageFactories[4] = {nullptr, nullptr, nullptr, nullptr};
void (*debugRunStep)() = nullptr;
bool runGivenUp = false;
bool fastForwardToggle = false;
bool menuRewindHeld = false;

const MenuBarButton menuBarButtons[MenuBarButtons] = {{1038, 1039}, {1031, 1030}, {1033, 1032},
                                                      {1041, 1042}, {1035, 1034}, {1036, 1037}};

namespace {

bool quitRequested = false;
bool crashedSinceFrame = false;  // a crash reset with no completed frame since
Page activePage;
bool hasActivePage = false;

void DestroyActivePage() {
    if (hasActivePage) DestroyPage(activePage);
    hasActivePage = false;
}

bool IsRunningState(int s) { return s == AppRunning || s == AppDebugRun; }

bool ShiftHeld() { return KeyDown(DikLeftShift) || KeyDown(DikRightShift); }

// The picture of a state stepped back to: one frame run from it, muted and
// kept out of a sound recording (the state is loaded again afterwards).
void ShowRewoundPicture() {
    SoundRecorder* const recorder = soundRecorder;
    soundRecorder = nullptr;
    fastForwardActive = true;  // no sound queued
    frameOutsideRecordings = true;
    uint32_t status = SliceDone;
    FrameLoop(&status);
    FrameDriverShowLastFrame();
    frameOutsideRecordings = false;
    fastForwardActive = false;
    soundRecorder = recorder;
}

void ApplyRewindSettings() {
    RewindConfigure(settings.rewind != 0, settings.rewindSeconds,
                    static_cast<size_t>(settings.rewindMegabytes) << 20);
}

// While rewind is held: one state back every RewindStepTime (faster than
// the states were kept), resting in between.
void StepRewind() {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point lastStep{};
    const Clock::time_point now = Clock::now();
    if (now - lastStep < RewindStepTime) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return;
    }
    lastStep = now;
    RewindStepBack(ShowRewoundPicture);
}

// The screenshot key: the picture now shown as a PNG in the home folder's shot/.
void SaveScreenshotKey() {
    std::string path;
    const bool saved = SaveScreenshotPng(path);
    const std::string text = saved ? path + " saved." : "ERROR: Unable to create " + path + " !";
    OsdShow(text.c_str(), 3000, false);
    if (!saved) std::fprintf(stderr, "%s\n", text.c_str());
}

void StepRunning() {
    if (AppStateHandled != AppRunning) {
        ClearScreen(true);
        AppStateHandled = AppRunning;
        ApplyRewindSettings();  // the options may have changed in the menu
    }
    // The emulator's own keys, also when tapped within the frame just run.
    const bool reset = TakeKeyPress(DikF11) || KeyDown(DikF11);
    const bool menu = TakeKeyPress(DikF12) || KeyDown(DikF12);
    if (TakeKeyPress(DikPrintScreen)) SaveScreenshotKey();
    if (reset) {
        MovieNoteReset(ShiftHeld());
        MachineReset(ShiftHeld());
        ClearScreen(true);
        SetAppState(AppResetHeld);
    } else if (menu) {
        FrameDriverShowLastFrame();  // the preview is the last frame, fast-forward or not
        CaptureScreen();
        SetAppState(AppMenu);
    } else if (RewindEnabled() && HostSound().realTime && KeyDown(DikRewind)) {
        // Only where a person holds the key: a script that held it would
        // step back for ever.
        KeyboardPoll();  // no frame runs to see the key let go
        StepRewind();
    } else {
        fastForwardActive = fastForwardToggle || KeyDown(DikNumLock);
        uint32_t status = SliceDone;
        if (FrameLoop(&status) == FrameResult::Completed) {
            crashedSinceFrame = false;
            RewindRecordFrame(fastForwardActive);
        } else {
            WriteCrashLog();
            MachineReset(true);
            if (crashedSinceFrame) {
                // Stopped again before one frame after its crash reset: it
                // would only crash and reset for ever.
                crashedSinceFrame = false;
                runGivenUp = true;
                SetAppState(AppMenu);
                MessageBox(CrashLoopMessage, "Can't run...", MessageIcon::Warning);
            } else {
                crashedSinceFrame = true;
            }
        }
    }
}

void StepResetHeld(int backTo) {
    KeyboardPoll();
    if (!KeyDown(DikF11)) SetAppState(backTo);
}

}  // namespace

void SetAppState(int state) {
    if (state == AppState) return;
    if (state == AppRunning) crashedSinceFrame = runGivenUp = false;
    fastForwardActive = false;  // the running state sets it again for each frame
    if (state == AppRunning || state == AppResetHeld || state == AppDebugRun) {
        SoundStart();
        InputAcquire();
    } else if (IsRunningState(AppState)) {
        SoundStop();
        InputUnacquire();
    }
    AppState = state;
    AppStateHandled = AppNone;
}

void ShowPage(int index) {
    if (index == shownPage) return;
    shownPage = index;
    if (index < 0) {
        KeyboardPoll();
        DestroyActivePage();
        return;
    }
    FlipToFirstBuffer();
    DestroyActivePage();
    if (index < 4 && pageFactories[index]) {
        activePage = pageFactories[index]();
        hasActivePage = true;
    }
}

bool MenuBarShown() { return shownPage >= 0; }

Page* ActivePage() { return hasActivePage ? &activePage : nullptr; }

bool MenuBarButtonVisible(int index) {
    if (index == MenuBarDebugger) return debugMode && pageFactories[0];
    if (index >= MenuBarDisk && index <= MenuBarSnapshots) return pageFactories[index] != nullptr;
    return index == MenuBarRun || index == MenuBarQuit;
}

bool MenuBarButtonHighlighted(int index) {
    return index == hoveredButton || (index <= MenuBarSnapshots && index == currentPage);
}

void MenuBarMouseMove(int button) {
    hoveredButton =
        (button >= 0 && button < MenuBarButtons && MenuBarButtonVisible(button)) ? button : -1;
}

void MenuBarClick() {
    const int button = hoveredButton;
    if (button >= MenuBarDebugger && button <= MenuBarSnapshots) {
        currentPage = button;
        ShowPage(button);
    } else if (button == MenuBarRun) {
        if (machine.romLoaded) {
            ShowPage(-1);
            SetAppState(AppRunning);
        } else {
            MessageBox(
                "Unable to run, no TOS ROM selected!\nPlease select a TOS ROM in the options.",
                "Can't run...", MessageIcon::Warning);
        }
    } else if (button == MenuBarQuit) {
        if (!settings.confirmQuit ||
            MessageBox("Do you really want to quit Tavro?", "Quit...", MessageIcon::Question,
                       MessageButtons::YesNo) == MessageAnswer::Yes)
            RequestQuit();
    }
    MenuBarMouseMove(button);
}

void RequestQuit() { quitRequested = true; }

bool PumpMessages() {
    const HostDialogOps& host = HostDialogs();
    if (host.pumpEvents && host.pumpEvents()) quitRequested = true;
    if (PlatformTerminationRequested()) quitRequested = true;  // as Quit, without asking
    const bool quit = quitRequested;
    quitRequested = false;
    return quit;
}

void AppStep() {
    // Options changed in the menu act from the next frame on.
    ApplyMachineSettings();
    switch (AppState) {
        case AppMenu:
            if (AppStateHandled != AppMenu) {
                ClearScreen(true);
                ShowPage(currentPage);
                AppStateHandled = AppMenu;
            }
            if (menuRewindHeld) {
                ApplyRewindSettings();
                if (RewindEnabled()) StepRewind();
            }
            break;
        case AppRunning:
            StepRunning();
            break;
        case AppResetHeld:
            StepResetHeld(AppRunning);
            break;
        case AppDebugResetHeld:
            StepResetHeld(AppDebugRun);
            break;
        case AppDebugRun:
            if (debugRunStep) debugRunStep();
            break;
        default:
            break;
    }
}

bool CommandLineHasDebug(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::istringstream words(argv[i]);
        std::string word;
        while (words >> word)
            if (word == "-debug") return true;
    }
    return false;
}

bool WriteCrashLog() {
    std::FILE* f = std::fopen(ProgramFile("crashLog.txt").c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "PC: $%08x  SR: $%04x\n", machine.cpu.pc, CpuGetSr());
    for (int i = 0; i < 8; ++i)
        std::fprintf(f, "D%d: $%08x  A%d: $%08x\n", i, machine.cpu.d[i], i, machine.cpu.a[i]);
    std::fprintf(f, "ASP: $%08x\n", machine.cpu.otherSp);
    std::fprintf(f, "Odometer: $%08x\n", static_cast<uint32_t>(machine.cpu.cycleCounter));
    std::fprintf(f, "$466 = $%08x\n", RamLong(0x466));
    return std::fclose(f) == 0;
}
