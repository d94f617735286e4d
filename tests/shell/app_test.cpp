// The application's states: reset keys, the menu key, Run and Quit, CPU
// stops, the command line and the single instance.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/host_dialogs.h"
#include "host/input.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/settings.h"
#include "snapshot/slots.h"

namespace {

namespace fs = std::filesystem;

class App : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              (std::string("tavro_app_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetProgramFolder(dir.string());
        settings = Settings{};
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        HostSelect(&HeadlessHost);
        HeadlessReset();
        HeadlessClearMessages();
        InputInit();
        AppState = AppNone;
        AppStateHandled = AppNone;
        currentPage = 1;
        shownPage = -1;
        hoveredButton = -1;
        debugMode = false;
        machine.romLoaded = false;
    }
    void TearDown() override {
        SetProgramFolder(".");
        fs::remove_all(dir);
    }

    // A ROM whose program loops forever, or jumps nowhere.
    void LoadProgram(bool crash) {
        std::vector<uint8_t> rom(1024, 0xFF);
        const uint8_t header[12] = {0x60, 0x2E, 0, 1, 0, 0xFC, 0, 0x30, 0, 0xFC, 0, 0};
        std::copy(std::begin(header), std::end(header), rom.begin());
        const uint8_t loop[] = {0x60, 0xFE};                          // BRA.S *
        const uint8_t jump[] = {0x4E, 0xF9, 0x00, 0xF0, 0x00, 0x00};  // JMP $F00000
        if (crash) std::copy(std::begin(jump), std::end(jump), rom.begin() + 0x30);
        else std::copy(std::begin(loop), std::end(loop), rom.begin() + 0x30);
        const fs::path p = dir / "program.img";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), 1024);
        ASSERT_GT(LoadRom(p.string()), 0);
        MachineReset(true);
    }

    void Key(int dik, bool down) {
        if (down) HeadlessPressKey(dik);
        else HeadlessReleaseKey(dik);
        KeyboardPoll();
    }
};

TEST_F(App, F11HeldFreezesTheMachineUntilReleased) {
    LoadProgram(false);
    SetAppState(AppRunning);
    RamWord(0x10000) = 0x1234;
    Key(DikF11, true);
    AppStep();
    EXPECT_EQ(AppState, AppResetHeld);
    EXPECT_EQ(RamWord(0x10000), 0x1234) << "F11 alone is a warm reset";
    AppStep();
    AppStep();
    EXPECT_EQ(AppState, AppResetHeld) << "frozen while F11 is held";
    Key(DikF11, false);
    AppStep();
    EXPECT_EQ(AppState, AppRunning);
}

TEST_F(App, ShiftF11ClearsRam) {
    LoadProgram(false);
    SetAppState(AppRunning);
    RamWord(0x10000) = 0x1234;
    Key(DikLeftShift, true);
    Key(DikF11, true);
    AppStep();
    EXPECT_EQ(AppState, AppResetHeld);
    EXPECT_EQ(RamWord(0x10000), 0);
}

TEST_F(App, F12OpensTheMenuOnTheLastPage) {
    LoadProgram(false);
    currentPage = 2;
    SetAppState(AppRunning);
    AppStep();  // one frame
    Key(DikF12, true);
    AppStep();
    EXPECT_EQ(AppState, AppMenu);
    AppStep();
    EXPECT_EQ(shownPage, 2);
    EXPECT_TRUE(MenuBarShown());
}

TEST_F(App, KeysTappedWithinAFrameStillAct) {
    // F12 and F11 pressed and released between two frames: the frame's key
    // polls see the press and the release; the keys act after the frame.
    LoadProgram(false);
    SetAppState(AppRunning);
    AppStep();
    HeadlessPressKey(DikF12);
    HeadlessReleaseKey(DikF12);
    AppStep();  // the frame that saw both
    AppStep();
    EXPECT_EQ(AppState, AppMenu);
    SetAppState(AppRunning);
    AppStep();
    SetRamLong(0x10000, 0x1234);
    HeadlessPressKey(DikF11);
    HeadlessReleaseKey(DikF11);
    AppStep();
    AppStep();
    EXPECT_EQ(AppState, AppResetHeld);
    AppStep();
    EXPECT_EQ(AppState, AppRunning) << "released already: the machine runs on";
}

TEST_F(App, RunNeedsARom) {
    SetAppState(AppMenu);
    AppStep();
    MenuBarMouseMove(MenuBarRun);
    MenuBarClick();
    EXPECT_EQ(AppState, AppMenu);
    ASSERT_EQ(HeadlessShownMessages().size(), 1u);
    EXPECT_EQ(HeadlessShownMessages()[0].caption, "Can't run...");
    EXPECT_EQ(HeadlessShownMessages()[0].text,
              "Unable to run, no TOS ROM selected!\nPlease select a TOS ROM in the options.");
    LoadProgram(false);
    MenuBarClick();
    EXPECT_EQ(AppState, AppRunning);
    EXPECT_EQ(shownPage, -1);
    EXPECT_FALSE(MenuBarShown());
}

TEST_F(App, QuitAsksUnlessConfirmationIsOff) {
    MenuBarMouseMove(MenuBarQuit);
    HeadlessQueueAnswer(MessageAnswer::No);
    MenuBarClick();
    EXPECT_FALSE(PumpMessages());
    EXPECT_EQ(HeadlessShownMessages().back().text, "Do you really want to quit Tavro?");
    MenuBarClick();  // default answer: Yes
    EXPECT_TRUE(PumpMessages());
    settings.confirmQuit = 0;
    const size_t shown = HeadlessShownMessages().size();
    MenuBarClick();
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(HeadlessShownMessages().size(), shown) << "no question when confirmation is off";
}

TEST_F(App, CpuStopWritesTheCrashLogAndColdResets) {
    LoadProgram(true);
    SetAppState(AppRunning);
    AppStep();
    std::ifstream log(dir / "crashLog.txt");
    ASSERT_TRUE(log.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0].substr(0, 14), "PC: $00f00000 ");
    EXPECT_EQ(lines[1].substr(0, 4), "D0: ");
    EXPECT_NE(lines[1].find("  A0: $"), std::string::npos);
    EXPECT_EQ(lines[9].substr(0, 6), "ASP: $");
    EXPECT_EQ(lines[10].substr(0, 11), "Odometer: $");
    EXPECT_EQ(lines[11].substr(0, 9), "$466 = $0");
    EXPECT_EQ(AppState, AppRunning) << "the machine restarts and goes on";
    EXPECT_EQ(machine.cpu.pc, 0xFC0030u);
}

TEST_F(App, MachineStoppingAgainAfterItsCrashResetStopsRunning) {
    LoadProgram(true);
    SetAppState(AppRunning);
    AppStep();
    ASSERT_EQ(AppState, AppRunning);
    EXPECT_FALSE(runGivenUp);
    AppStep();  // the reset machine crashes again before one frame
    EXPECT_EQ(AppState, AppMenu);
    EXPECT_TRUE(runGivenUp);
    ASSERT_EQ(HeadlessShownMessages().size(), 1u);
    EXPECT_EQ(HeadlessShownMessages()[0].caption, "Can't run...");
    EXPECT_EQ(HeadlessShownMessages()[0].text, CrashLoopMessage);
    // Run again: the machine gets its chance anew.
    SetAppState(AppRunning);
    EXPECT_FALSE(runGivenUp);
    AppStep();
    EXPECT_EQ(AppState, AppRunning);
}

TEST_F(App, MenuBarHighlightsAndHidesButtons) {
    const PageFactory emptyPage = [] { return Page{}; };
    pageFactories[1] = pageFactories[2] = emptyPage;
    EXPECT_FALSE(MenuBarButtonVisible(MenuBarDebugger));
    EXPECT_FALSE(MenuBarButtonVisible(MenuBarSnapshots)) << "no page yet, no button";
    EXPECT_TRUE(MenuBarButtonVisible(MenuBarRun));
    MenuBarMouseMove(MenuBarDebugger);
    EXPECT_EQ(hoveredButton, -1) << "the debugger button needs -debug";
    currentPage = 1;
    MenuBarMouseMove(MenuBarOptions);
    EXPECT_TRUE(MenuBarButtonHighlighted(MenuBarDisk)) << "the current page";
    EXPECT_TRUE(MenuBarButtonHighlighted(MenuBarOptions)) << "under the mouse";
    EXPECT_FALSE(MenuBarButtonHighlighted(MenuBarQuit));
    MenuBarClick();
    EXPECT_EQ(currentPage, MenuBarOptions);
    EXPECT_EQ(shownPage, MenuBarOptions);
    pageFactories[1] = pageFactories[2] = nullptr;
}

TEST_F(App, PagesAreMadeWhenShownAndDestroyedWhenLeft) {
    static int inits, destroys;
    inits = destroys = 0;
    pageFactories[2] = [] {
        Control done;
        done.id = 1007;
        done.kind = ControlKind::Button;
        return CreatePage(134, {done}, [](Page&, PageMessage m, int, int) {
            if (m == PageMessage::Init) ++inits;
            if (m == PageMessage::Destroy) ++destroys;
        });
    };
    EXPECT_TRUE(MenuBarButtonVisible(MenuBarOptions)) << "the page exists: its button shows";
    currentPage = 2;
    SetAppState(AppMenu);
    AppStep();
    ASSERT_NE(ActivePage(), nullptr);
    EXPECT_EQ(ActivePage()->dialogId, 134);
    EXPECT_EQ(inits, 1);
    ShowPage(2);
    EXPECT_EQ(inits, 1) << "showing the shown page again does nothing";
    ShowPage(-1);
    EXPECT_EQ(ActivePage(), nullptr);
    EXPECT_EQ(destroys, 1);
    pageFactories[2] = nullptr;
}

TEST(AppCommandLine, DebugIsAWholeWord) {
    struct Case {
        std::vector<std::string> words;
        bool debug;
    };
    const Case cases[] = {{{"tavro", "-debug"}, true},     {{"tavro", "--run", "-debug"}, true},
                          {{"tavro", "a -debug b"}, true}, {{"tavro", "-debugger"}, false},
                          {{"tavro", "x-debug"}, false},   {{"tavro"}, false}};
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const std::string& w : c.words) argv.push_back(const_cast<char*>(w.c_str()));
        EXPECT_EQ(CommandLineHasDebug(static_cast<int>(argv.size()), argv.data()), c.debug)
            << c.words.back();
    }
}

TEST(AppInstance, SecondInstanceIsRefused) {
    const std::string name = "Tavro lock test " + std::to_string(::getpid());
    ASSERT_TRUE(AcquireInstanceLock(name));
    const pid_t child = ::fork();
    if (child == 0) {
        ReleaseInstanceLock();  // forget the parent's copy: this is another process
        _exit(AcquireInstanceLock(name) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process is refused";
    ReleaseInstanceLock();
    const pid_t again = ::fork();
    if (again == 0) _exit(AcquireInstanceLock(name) ? 0 : 1);
    ::waitpid(again, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "free again after release";
}

}  // namespace
