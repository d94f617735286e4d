// The page's sound device: the page's script (tavroAudio in tavro-page.js)
// plays the samples through an AudioWorklet at 44,100 Hz. The browser starts
// it at the first click or key; until then the device cannot say what it
// played and drops what it is given, and the page's loop paces the machine by
// the clock.
#include <emscripten.h>

#include "host/host_sound.h"
#include "host/web/web_page.h"

namespace {

// clang-format off
int Open(bool stickyFocus) {
    (void)stickyFocus;  // the page plays while it is open
    return EM_ASM_INT({
        return typeof window != 'undefined' && window.tavroAudio && window.tavroAudio.open() ? 1 : 0;
    }) ? SoundOpened : SoundNoDevice;
}

void Close() {
    EM_ASM({ if (typeof window != 'undefined' && window.tavroAudio) window.tavroAudio.close(); });
}

bool Start() {
    return EM_ASM_INT({
        return typeof window != 'undefined' && window.tavroAudio && window.tavroAudio.start() ? 1 : 0;
    }) != 0;
}

void Stop() {
    EM_ASM({ if (typeof window != 'undefined' && window.tavroAudio) window.tavroAudio.stop(); });
}

int32_t QueuedBytes() {
    return EM_ASM_INT({
        return typeof window != 'undefined' && window.tavroAudio ? window.tavroAudio.queuedBytes() : -1;
    });
}

bool Queue(const int16_t* samples, int32_t bytes) {
    if (bytes < 0) return false;
    return EM_ASM_INT({
        if (typeof window == 'undefined' || !window.tavroAudio) return 0;
        return window.tavroAudio.queue(HEAP16.subarray($0 >> 1, ($0 + $1) >> 1)) ? 1 : 0;
    }, samples, bytes) != 0;
}
// clang-format on

}  // namespace

const HostSoundOps WebSound{
    .name = "web",
    .realTime = true,
    .open = Open,
    .close = Close,
    .start = Start,
    .stop = Stop,
    .queuedBytes = QueuedBytes,
    .queue = Queue,
    .sleepShort = [] {},  // the page's loop runs a frame only when there is room
};
