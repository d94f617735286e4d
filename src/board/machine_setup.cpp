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
    machineConfig = config;
    MachineModel = config.model;
    MonochromeMonitor = config.monochrome;
    MfpPowerOn();
    IkbdPowerOn();
    ShifterPowerOn();
    BlitterPowerOn();
    SchedulerPowerOn();
    FdcPowerOn();
    RendererPowerOn();
    OsdPowerOn();
    SoundPowerOn();
    cpu = CpuContext{};
    cpu.activeRegions = &supervisorRegions;
    cpu.ResetDevices = IoReset;
    CpuInit();
    RegisterSnapshotChunks();
    SetRamSize(config.ramSizeIndex);
    ClearCartridge();
    return true;
}
