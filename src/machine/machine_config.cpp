#include "machine/machine_config.h"

MachineConfig machineConfig;
