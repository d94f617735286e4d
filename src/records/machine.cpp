#include "records/machine.h"

Machine::Machine() = default;

Machine machine;
