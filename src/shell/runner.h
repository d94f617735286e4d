// The headless runner: the machine without window or devices, for tests,
// benchmarks and batch runs.
#pragma once

#include <string>

#include "machine/machine_setup.h"

struct RunnerOptions {
    bool headless = false;
    int frames = 500;
    std::string romFile;  // empty: "TavroDefault.ROM" in the home folder
    std::string home = ".";
    std::string inputScript;  // scripted keys, mouse, joystick and clock for the run
    std::string loadSnapshot;  // loaded after the start-up reset
    std::string saveSnapshot;  // saved when the run ends
    MachineConfig machine;
};

// Parses the command line (argv[1..]); returns false with a message on a bad
// option.
bool ParseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error);

// Writes "crashLog.txt" into folder with the CPU state. Returns false when
// the file cannot be written.
bool WriteCrashLog(const std::string& folder);

// Builds the machine, loads the ROM, cold-resets and runs the frames.
// Returns the process exit code.
int RunHeadless(const RunnerOptions& options);
