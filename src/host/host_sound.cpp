#include "host/host_sound.h"

namespace {

// Before a device is chosen: nothing can be opened.
constexpr HostSoundOps noSound{
    .name = "none",
    .realTime = false,
    .open = [](bool) { return static_cast<int>(SoundNoDevice); },
    .close = [] {},
    .start = [] { return false; },
    .stop = [] {},
    .queuedBytes = [] { return int32_t{-1}; },
    .queue = [](const int16_t*, int32_t) { return false; },
    .sleepShort = [] {},
};

const HostSoundOps* selectedSound = &noSound;

}  // namespace

const HostSoundOps& HostSound() { return *selectedSound; }

void HostSoundSelect(const HostSoundOps* ops) { selectedSound = ops ? ops : &noSound; }
