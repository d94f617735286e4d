// Building the emulated machine in its start-up order.
#pragma once

#include <cstdint>

#include "bus/machine_config.h"

// Memory and region lists, chip power-on, the CPU's opcode table and reset
// callback, RAM size and model; `config` becomes machineConfig. Returns
// false when memory cannot be had.
bool BuildMachine(const MachineConfig& config);
