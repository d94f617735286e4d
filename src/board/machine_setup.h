// Building the emulated machine in its start-up order.
#pragma once

#include <cstdint>

#include "records/machine.h"

// Memory and region lists, chip power-on, the CPU's opcode table and reset
// callback, RAM size and model; `config` becomes machine.config. Returns
// false when memory cannot be had.
bool BuildMachine(const MachineConfig& config);
