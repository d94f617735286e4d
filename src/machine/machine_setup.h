// Building the emulated machine in its start-up order.
#pragma once

#include <cstdint>

#include "machine/memory.h"

struct MachineConfig {
    MachineType model = MachineType::Stfm;
    int ramSizeIndex = 2;     // 0: 512 KB, 1: 1 MB, 2: 2 MB
    bool monochrome = false;  // the monochrome monitor instead of a colour one
};

// Memory and region lists, chip power-on, the CPU's opcode table and reset
// callback, RAM size and model. Returns false when memory cannot be had.
bool BuildMachine(const MachineConfig& config);
