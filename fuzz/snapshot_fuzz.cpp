// Snapshots: loaded over a machine running the built-in boot ROM, then 20
// frames run whatever the load did (a stopped CPU is reset as the program
// does). Each execution starts from the same machine.
#include <string>

#include "cpu/cpu.h"
#include "fuzz/fuzz_support.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "machine/machine_setup.h"
#include "machine/reset.h"
#include "machine/scheduler.h"
#include "rom/boot_rom_image.h"
#include "shell/settings.h"
#include "snapshot/chunks.h"
#include "snapshot/snapshot.h"

namespace {

std::string baseline;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!BuildMachine(MachineConfig{})) std::abort();
    settings = Settings{};
    HostSelect(&HeadlessHost);
    HeadlessReset();
    const std::string rom = fuzz::PutInput("TavroDefault.ROM", BootRomImage, BootRomImageSize);
    if (LoadRom(rom) <= 0) std::abort();
    MachineReset(true);
    for (int frame = 0; frame < 5; ++frame) FrameLoop(nullptr);
    // Disks named by a snapshot are not inserted: a fuzzed path could name
    // any file of this computer, and a written disk is written back.
    snapshotHooks.insertDriveA = [](const std::string&) {};
    baseline = (fuzz::Folder() / "baseline.Tavro").string();
    if (!SnapshotSave(baseline)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SnapshotLoad(baseline)) std::abort();
    SnapshotLoad(fuzz::PutInput("input.Tavro", data, size));
    for (int frame = 0; frame < 20; ++frame) {
        uint32_t status = SliceDone;
        if (FrameLoop(&status) == FrameResult::Stopped) MachineReset(true);
    }
    return 0;
}
