// The STE Blitter: whole rectangle transfers run inside the write that
// starts them.
#pragma once

#include <cstdint>

// Installs BlitterRun as the bus's transfer hook. The register file itself
// (BlitterRegisters, src/machine/io_bus.h) is kept by the bus.
void BlitterPowerOn();

// Runs the transfer the registers describe to completion and charges its
// cycles to the instruction that started it.
void BlitterRun();

// Snapshot chunk contents: version, then the 256 register bytes.
constexpr uint32_t BlitterStateVersion = 1;
struct BlitterSnapshot {
    uint32_t version;
    uint8_t regs[256];
};
BlitterSnapshot BlitterSaveState();
bool BlitterLoadState(const BlitterSnapshot& state);  // false for an unknown version
