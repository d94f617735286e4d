#include "bus/machine_config.h"

MachineConfig machineConfig;
