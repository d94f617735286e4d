#include "board/machine_setup.h"

#include "board/reset.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/fdc.h"
#include "snapshot/chunks.h"
#include "sound/sound_mix.h"
#include "video/osd.h"
#include "video/renderer.h"
#include "video/shifter.h"

bool BuildMachine(const MachineConfig& config) {
    if (!MemoryInit()) return false;
    machine.config = config;
    machine.model = config.model;
    machine.monochromeMonitor = config.monochrome;
    MfpPowerOn();
    IkbdPowerOn();
    ShifterPowerOn();
    BlitterPowerOn();
    SchedulerPowerOn();
    FdcPowerOn();
    RendererPowerOn();
    OsdPowerOn();
    SoundPowerOn();
    machine.cpu = CpuContext{};
    machine.cpu.activeRegions = &machine.supervisorRegions;
    machine.cpu.ResetDevices = IoReset;
    CpuInit();
    RegisterSnapshotChunks();
    SetRamSize(config.ramSizeIndex);
    ClearCartridge();
    return true;
}
