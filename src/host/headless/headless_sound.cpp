// The headless host's sound device: takes every block at once (nothing
// paces the run) and counts the bytes it was given.
#include "host/host_sound.h"

namespace {

uint64_t taken = 0;
bool opened = false;

}  // namespace

const HostSoundOps HeadlessSound{
    .name = "headless",
    .realTime = false,
    .open =
        [](bool) {
            opened = true;
            taken = 0;
            return static_cast<int>(SoundOpened);
        },
    .close = [] { opened = false; },
    .start = [] { return opened; },
    .stop = [] {},
    .queuedBytes = [] { return int32_t{0}; },
    .queue =
        [](const int16_t*, int32_t bytes) {
            if (!opened || bytes < 0) return false;
            taken += static_cast<uint64_t>(bytes);
            return true;
        },
    .sleepShort = [] {},
};

uint64_t HeadlessSoundBytes() { return taken; }
