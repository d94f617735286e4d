// The STE Blitter: whole rectangle transfers run inside the write that
// starts them.
#pragma once

#include <cstdint>

// Installs BlitterRun as the bus's transfer hook. The register file itself
// (BlitterRegisters, src/machine/io_bus.h) is kept by the bus.
void BlitterPowerOn();

// A write at `time` left the busy bit set: starts the transfer the registers
// describe, or gives the bus back at once to one waiting for it. In HOG mode
// (bit 6 of FF8A3C) the transfer runs to its end; otherwise it takes turns
// with the processor, 64 bus accesses each. The Blitter's turn is charged to
// the writing instruction.
void BlitterRun(int32_t time);
// The scheduler's step: a transfer waiting for the bus takes its next turn
// when its time has come (the processor's clock moves on by the turn);
// returns the frame time of the next turn, or BlitterIdle.
constexpr int32_t BlitterIdle = 0x7FFFFFFF;
int32_t BlitterStep(int32_t now);
void BlitterRebase(int32_t frameCycles);

// Snapshot chunk contents: version, the 256 register bytes, then from
// version 2 the transfer under way: whether there is one, the time of its
// next turn, the words done in its line and its source buffer.
constexpr uint32_t BlitterStateVersion = 2;
struct BlitterSnapshot {
    uint32_t version;
    uint8_t regs[256];
    int32_t active;
    int32_t resumeTime;
    uint32_t x;
    uint32_t buffer;
};
BlitterSnapshot BlitterSaveState();
// False for an unknown version or a turn the clock cannot reach.
bool BlitterLoadState(const BlitterSnapshot& state);
