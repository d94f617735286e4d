// TOS ROM files: loaded, and an accepted one reset into and run for a frame.
#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "cpu/cpu.h"
#include "fuzz/fuzz_support.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!BuildMachine(MachineConfig{})) std::abort();
    settings = Settings{};
    HostSelect(&HeadlessHost);
    HeadlessReset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (LoadRom(fuzz::PutInput("tos.img", data, size)) > 0) {
        MachineReset(true);
        uint32_t status = SliceDone;
        FrameLoop(&status);
    }
    return 0;
}
