// STE DMA sound: the register page at 0xFF8900 and the engine that fetches
// 8-bit samples from emulated RAM. Register writes are logged with their
// cycle times; the engine runs forward to a time on every register read and
// to the frame's end, applying the writes at their times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/machine.h"

// Runs the engine up to a cycle time of the current frame.
void DmaSync(int32_t time);
// The scheduler's step: when the last write or the predicted end of a sound
// frame has come, runs the engine to `now` (raising the end-of-frame signals
// at Timer A and GPIP 7) and predicts the next; returns its frame time, or
// 0x7FFFFFFF when nothing plays.
int32_t DmaSignalStep(int32_t now);
// Frame start: log emptied, time, phase and samples back to 0.
void DmaFrameStart();
// Frame end: the engine runs to the end of the frame.
void DmaFrameEnd();
// Adds the frame's DMA samples, stretched over `count` output samples.
void DmaMix(int32_t* mix, int count);
// The LMC1992 stage of the STE's output: scales a block of YM2149 samples by
// the mix setting, and applies tone and master volume to the whole mix. With
// their start values both leave the samples as they are.
void LmcMixYm(int32_t* block, int count);
void LmcOutput(int32_t* block, int count);

// Machine reset: addresses, control and mode 0, 50 kHz, log emptied.
void DmaReset();

// Version of the DMA sound's field list (DmaSoundState::Fields).
constexpr int32_t DmaStateVersion = 2;
// The record as the chunk holds it: the Microwire's shift end -1 while no
// shift runs.
DmaSoundState DmaSavedState();
// Resets, then takes the listed fields of `saved` (those of version 2 only
// from a chunk of that version; version 1 has the LMC1992's start values).
// False, the engine left reset, for volumes, a frame time or a phase the
// engine cannot have; a period it cannot have takes the mode register's,
// Microwire ends out of reach end the shift, tone filter memory that is not
// a finite level starts afresh.
bool DmaLoadState(const DmaSoundState& saved, int32_t version);

// Start-of-program state and page 0xFF8900 installed (the bus maps it on an
// STE only).
void DmaPowerOn();
