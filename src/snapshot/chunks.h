// The machine's snapshot chunks, registered in their file order.
#pragma once

#include <cstdint>

#include "snapshot/preview.h"

// Registers every chunk in file order ("MAIN" ... "DAC!"), once.
void RegisterSnapshotChunks();
