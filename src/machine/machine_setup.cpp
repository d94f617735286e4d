#include "machine/machine_setup.h"

#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/fdc.h"
#include "machine/io_bus.h"
#include "machine/reset.h"
#include "machine/scheduler.h"
#include "snapshot/chunks.h"
#include "sound/sound_output.h"
#include "video/display.h"
#include "video/osd.h"
#include "video/renderer.h"
#include "video/shifter.h"

bool BuildMachine(const MachineConfig& config) {
    if (!MemoryInit()) return false;
    MachineModel = config.model;
    MonochromeMonitor = config.monochrome;
    MfpPowerOn();
    IkbdPowerOn();
    ShifterPowerOn();
    BlitterPowerOn();
    SchedulerPowerOn();
    FdcPowerOn();
    RendererPowerOn();
    DisplayPowerOn();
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
