// Snapshots: loaded over a machine running the built-in boot ROM, then 20
// frames run whatever the load did (a stopped CPU is reset as the program
// does). Each execution starts from the same machine.
#include <string>

#include "board/reset.h"
#include "board/scheduler.h"
#include "cpu/cpu.h"
#include "fuzz/fuzz_support.h"
#include "snapshot/snapshot.h"

namespace {

std::string baseline;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    baseline = fuzz::BootRomBaseline("baseline.Tavro");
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
