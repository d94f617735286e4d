// The machine's snapshot chunks, registered in their file order, and the
// machine as they save it.
#pragma once

#include <cstdint>

#include "board/scheduler.h"
#include "bus/memory.h"
#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/fdc.h"
#include "records/machine.h"
#include "snapshot/preview.h"
#include "sound/dma_sound.h"
#include "sound/ym2149.h"
#include "video/shifter.h"

// Registers every chunk in file order ("MAIN" ... "DAC!"), once.
void RegisterSnapshotChunks();

// Every record the chunks save, each as its chunk holds it, described by
// its field list: the chunks write these, and the determinism tests hash and
// compare them. The RAM is named, not copied (hashed as it is when visited).
struct SavedMachine {
    MachineType model;
    CpuContext cpu;
    MfpState mfp;
    SchedulerState scheduler;
    FrameKind frameKind;
    bool monochrome;
    int64_t soundRemainder;
    FdcState fdc;
    ShifterSnapshot shifter;
    IkbdSnapshotState keyboard;
    YmSnapshot sound;
    MemorySnapshot memory;
    uint8_t blitterRegisters[256];
    BlitterProgress blitter;
    DmaSoundState dma;
    template <class V>
    void Fields(V& v) {
        v("model", model);
        v("cpu", cpu);
        v("mfp", mfp);
        v("scheduler", scheduler);
        v("frameKind", frameKind);
        v("monochrome", monochrome);
        v("soundRemainder", soundRemainder);
        v("fdc", fdc);
        v("shifter", shifter);
        v("keyboard", keyboard);
        v("sound", sound);
        v("memory", memory);
        v("blitterRegisters", blitterRegisters);
        v("blitter", blitter);
        v("dma", dma);
    }
};
// Fills `into` (large: keep it static or on the heap).
void TakeSavedMachine(SavedMachine& into);
