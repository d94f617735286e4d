// The application: its states, the menu bar, the page switching and the one
// loop that runs the menu, the machine or the debugger step by step.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// AppState values (1 and 2 are never set).
constexpr int AppNone = -1;
constexpr int AppMenu = 0;
constexpr int AppRunning = 3;
constexpr int AppResetHeld = 4;
constexpr int AppDebugResetHeld = 5;
constexpr int AppDebugRun = 6;

extern int AppState;
extern int AppStateHandled;
extern bool debugMode;
extern int currentPage;  // 0 debugger, 1 disk, 2 options, 3 snapshots
extern int shownPage;    // -1 when no page is shown
extern int hoveredButton;

// Menu bar buttons: plain and highlighted bitmap controls of dialog 125.
struct MenuBarButton {
    int plainId;
    int highlightedId;
};
constexpr int MenuBarButtons = 6;
constexpr int MenuBarDebugger = 0, MenuBarDisk = 1, MenuBarOptions = 2, MenuBarSnapshots = 3,
              MenuBarRun = 4, MenuBarQuit = 5;
extern const MenuBarButton menuBarButtons[MenuBarButtons];

// The page dialogs by index (0 debugger, 1 disk, 2 options, 3 snapshots):
// each makes its page's controls and procedure. A menu bar button shows only
// for a page that exists (the debugger's only with -debug).
struct Page;
using PageFactory = Page (*)();
extern PageFactory pageFactories[4];
// The debug run mode's step, registered with the debugger's page.
extern void (*debugRunStep)();
// The menu bar shows with any page.
bool MenuBarShown();
// The page shown now, or null.
Page* ActivePage();
bool MenuBarButtonVisible(int index);
// Whether the button shows its highlighted bitmap (current page or hovered).
bool MenuBarButtonHighlighted(int index);

void SetAppState(int state);
void ShowPage(int index);

// Mouse over the menu bar: the button under the pointer (-1 none), and a
// left-button release there.
void MenuBarMouseMove(int button);
void MenuBarClick();

// Takes every pending host event; true when the program should quit.
bool PumpMessages();
void RequestQuit();

// One iteration of the application loop after the message pump.
void AppStep();

// True when the command line holds the word "-debug" (words split at spaces).
bool CommandLineHasDebug(int argc, char** argv);

// "crashLog.txt" in the program's folder with the CPU state; false when it
// cannot be written.
bool WriteCrashLog();

// Set when the running state gave up on a machine that stopped again before
// completing one frame after its crash reset (the menu is shown instead).
extern bool runGivenUp;
// The menu's "Fast forward" toggle (or --warp): the machine runs unpaced as
// while the fast-forward key is held.
extern bool fastForwardToggle;
constexpr const char* FastForwardHelp = "Hold Num Lock to fast-forward";
// Holding the rewind key (or the menu bar's Rewind control) steps back
// through the kept states, one every RewindStepTime; the run resumes from
// the state shown.
constexpr int DikRewind = 0xB8;  // Right Alt: the ST keyboard has no such key
constexpr std::chrono::milliseconds RewindStepTime{50};
extern bool menuRewindHeld;
constexpr const char* RewindHelp = "Hold Right Alt to rewind";
constexpr const char* CrashLoopMessage =
    "The machine stops again at once after every reset!\nPlease select a working TOS ROM in "
    "the options.";
