// Input scripts of headless runs: loaded, then their first frames applied and
// read by the keyboard processor through the host input.
#include <string>

#include "board/machine_setup.h"
#include "chips/ikbd.h"
#include "fuzz/fuzz_support.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/input.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!BuildMachine(MachineConfig{})) std::abort();
    settings = Settings{};
    HostSelect(&HeadlessHost);
    HeadlessReset();
    if (!InputInit()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (HeadlessLoadScript(text.c_str()) == 0) {
        for (int frame = 0; frame < 16; ++frame) {
            HeadlessScriptFrame(frame);
            IkbdPoll();
        }
    }
    return 0;
}
