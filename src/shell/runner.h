// The headless runner: the machine without window or devices, for tests,
// benchmarks and batch runs.
#pragma once

#include <string>

#include "board/machine_setup.h"

struct RunnerOptions {
    bool headless = false;
    bool debug = false;  // "-debug": the debugger's menu button
    bool run = false;    // start the machine at once, as Run does
    bool help = false;
    int frames = 500;
    std::string romFile;       // empty: the ROM list's active TOS, else the default one
    std::string home;          // empty: the current folder with Tavro.ini, else the XDG folder
    std::string inputScript;   // scripted keys, mouse, joystick and clock for the run
    std::string debugScript;   // scripted debugger session (headless); stops printed
    std::string loadSnapshot;  // loaded after the start-up reset
    std::string saveSnapshot;  // saved when the run ends
    std::string recordVideo;   // the run's pictures and sound as a video file
    bool videoLossless = false;
    std::string recordMovie;   // the run's input recorded as a movie from its first frame
    std::string playMovie;     // a movie replayed from its starting state
    std::string disk;          // inserted into drive A for this run, written back at exit
    bool diskToRun = false;    // a disk image given as a plain argument: run it from a cold start
    std::string hostDrive;     // host folder shown as drive C: for this run
    bool fastDisk = false;     // floppy commands finish at once
    std::string wav;           // the run's mixed sound recorded into this WAV file
    bool framesGiven = false;  // --frames given; a window otherwise runs until closed
    std::string screenshot;    // PNG of the picture shown last, written at exit
    std::string dumpMemory;    // the machine's RAM, written at exit
    int lineMode = -1;         // display line mode 0-3 for this run; -1 the default
    bool useTexture = false;   // the texture path
    bool profile = false;      // the profiling line and floppy texts drawn into the picture
    bool warp = false;         // fast-forward the whole run
    bool rewind = false;       // a headless run keeps rewind states too
    MachineConfig machine;
    bool machineGiven = false;
    bool ramGiven = false;
    bool monitorGiven = false;
};

// Parses the command line (argv[1..]); returns false with a message on a bad
// option.
bool ParseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error);

// The program: start-up, the application loop and the shutdown, headless
// (the machine runs at once, no window, device or menu) or in a window with
// the menu. Returns the process exit code.
// noexcept: nothing escapes it (main does not catch), and the web build
// suspends the program inside it, which calls that may throw cannot carry.
int RunProgram(const RunnerOptions& options) noexcept;

// The options, one line each, for --help.
extern const char* const ProgramHelp;
