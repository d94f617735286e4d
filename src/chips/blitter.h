// The STE Blitter: whole rectangle transfers run inside the write that
// starts them.
#pragma once

#include <cstdint>

#include "records/machine.h"

// Installs BlitterRun as the bus's transfer hook. The register file itself
// (machine.blitterRegisters, src/bus/io_bus.h) is kept by the bus.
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

constexpr int32_t BlitterStateVersion = 2;
// Puts the register file and the transfer in place; false (nothing
// changed) for a turn the clock cannot reach. An inactive transfer loads
// as no transfer at all.
bool BlitterLoadState(const uint8_t regs[256], const BlitterProgress& state);
