// The machine: one record that owns every chip's record and every value that
// carries from one frame to the next, and its one instance. Each member's
// type lives in a small header of this folder that includes only the field
// visitors (and the host's input types), so every layer from the CPU up sees
// the same record; the instance is static, so each field is a fixed address.
#pragma once

#include <cstdint>
#include <string>

#include "records/chips.h"
#include "records/cpu.h"
#include "records/floppy.h"
#include "records/frame.h"
#include "records/machine_config.h"
#include "records/scheduler.h"
#include "records/sound.h"
#include "records/video.h"

struct Machine {
    // Out of line, so the instance starts in zeroed storage and is filled in
    // at start-up rather than stored whole in the program's data.
    Machine();

    // The 68000 and the region lists its accesses walk (supervisor, user).
    CpuContext cpu{};
    RegionSet supervisorRegions{};
    RegionSet userRegions{};

    // The memory map: the block holding RAM, ROM and cartridge (null until
    // MemoryInit succeeds), the model, RAM size (0-3: 512 KB, 1 MB, 2 MB,
    // 4 MB, the last behaving as 2 MB), highest readable RAM address, where
    // the ROM is mapped and the byte last written to FF8001 (it does not
    // change the map).
    uint16_t* memory = nullptr;
    MachineType model = MachineType::Stfm;
    int ramSizeIndex = 2;
    uint32_t ramTop = 0x1FFFFF;
    uint32_t romBase = 0xFC0000;  // the default ROM range until an image is loaded
    uint8_t mmuConfig = 0;
    bool romLoaded = false;
    std::string romPath;

    // The I/O bus: the sound page's wait-cycle counter (shared by the four
    // access kinds) and the STE Blitter's register file in 68000 byte order
    // (element n is the byte at 0xFF8A00 + n).
    int soundWaitCounter = 0;
    uint8_t blitterRegisters[256] = {};

    // The frame being run: its geometry (chosen at each frame start), the
    // monitor plugged in (GPIP bit 7 reads 0 with it) and the flags cleared
    // at every frame start.
    FrameGeometry currentFrame = FrameGeometries[0];
    bool monochromeMonitor = false;
    bool displayEnable = false;
    bool topBorderOpen = false;
    bool bottomBorderOpen = false;

    SchedulerState scheduler{};
    MfpState mfp{};
    AciaCells acia{};
    IkbdState ikbd{};
    IkbdWorkState ikbdWork{};
    IkbdByteQueue ikbdQueue{};

    // The Blitter's transfer under way, and when the scheduler next calls
    // BlitterStep (NoEventTime while no transfer waits for the bus).
    BlitterProgress blitter{};
    int32_t blitterEventTime = NoEventTime;

    // The Shifter: register page, screen base for the next frame (FF8201,
    // FF8203, FF820D as bits 23-16, 15-8, 7-0) and the video address at the
    // start of the current frame, the frame's display positions per line,
    // whether the sync register last selected 60 Hz (latched at each frame
    // start; power-on leaves 50 Hz) and the frame's event log.
    ShifterState shifter{};
    uint32_t screenBase = 0;
    uint32_t videoCounterBase = 0;
    LineBorder lineBorders[FrameLines] = {};
    bool shifterSelects60Hz = false;
    VideoEventLogState videoEventLog{};
    // The renderer's start state, and its copy of the 64 KB of screen memory
    // taken at the frame start, in the memory's word layout.
    RendererState renderer{};
    uint16_t screenCopy[0x8000] = {};

    // The YM2149: register number last selected (the whole byte), raw values
    // last written (14 port A, 15 port B), the frame's write log and the
    // generator.
    uint8_t ymSelect = 0;
    uint8_t ymRegisters[16] = {};
    YmWriteLogT ymWriteLog{};
    YmGenerator ym{};
    // The STE's DMA sound and Microwire, and when the scheduler next calls
    // DmaSignalStep (INT32_MIN, at once, after a register write or at a frame
    // start).
    DmaSoundState dma{};
    int32_t dmaSoundEventTime = NoEventTime;
    SoundMixState soundMix{};

    FdcState fdc = FdcPowerOnState();
    DiskImage driveA{};

    // The user's options the chips act on (not saved: a resumed run uses the
    // options in force).
    MachineConfig config{};
};

// The machine being run.
extern Machine machine;  // the one record of the machine's state, every layer's
