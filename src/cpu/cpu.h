// The 68000 core: register file, run state, region lists and the run loop.
#pragma once

#include <cstdint>

#include "records/machine.h"

// Derives the direct ranges of a set from its lists. Whoever changes a list
// calls it again; a set assigned afresh has no direct ranges and every
// access walks the lists.
void DeriveDirectRanges(RegionSet& set);

// Halted after a double fault: stopped with an odd pc until a reset.
inline bool CpuHalted() { return (machine.cpu.pendingLevels & 1) && (machine.cpu.pc & 1); }

// Called by TRAP #n before the exception is taken. Returning true means the
// call was carried out outside the machine and the TRAP ends without its
// exception; the hook may also change registers and memory, pc included,
// before letting the exception go ahead.
extern bool (*CpuTrapHook)(int number);  // hook: the host drive sits above the CPU

// What an instruction hands back to the run loop: pc and the remaining cycles
// of the slice, kept in registers between instructions. The handler has also
// stored both in `cpu`, which is always up to date when it returns.
// Two 64-bit members, so the pair comes back in two registers unpacked.
struct HotState {
    uint64_t pc;
    int64_t remainingCycles;
};
// Called with pc past the opcode word and the slice's remaining cycles. A
// handler may go on to run the following instructions itself, up to `chain`
// of them in all, while the slice lasts and nothing needs the run loop.
using OpcodeHandler = HotState (*)(uint32_t opcode, uint32_t pc, int32_t remainingCycles,
                                   uint32_t chain);
extern OpcodeHandler OpcodeTable[65536];  // constant table, filled once by CpuInit

int CpuInit();
int CpuReset();
uint32_t CpuExecute(int32_t budget);
int CpuRequestInterrupt(int level, int vector);
void CpuServiceInterrupts();
void EndTimeSlice();
void AddWaitCycles(int32_t n);
void BusError();
uint16_t CpuDebugReadWord(uint32_t address);
void CpuDebugWriteByte(uint32_t address, uint8_t value);

// Runs exactly one instruction at pc with no interrupt or trace check, for
// tests and tools that compare single instructions. Returns SliceDone, or
// FetchFault when pc lies in no fetch region.
uint32_t CpuRunOneInstruction();

// The status register with the condition codes packed, valid at any time.
uint16_t CpuGetSr();
// Sets the whole status register, with the mode switch.
void CpuSetSr(uint16_t value);

// The CPU as its chunk holds it: a copy of `cpu` with the status register
// packed. Loading takes the listed fields of such a copy (the others are
// kept), masks sr, unpacks the flags and sets the regions and fetch from pc
// and sr.
CpuContext CpuSaveState();
void CpuLoadState(const CpuContext& state);
