#include "host/web/web_page.h"

#ifdef __EMSCRIPTEN__
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>

#include "board/scheduler.h"
#include "floppy/disk_image.h"
#include "host/host_sound.h"
#include "shell/app.h"
#include "shell/frame_driver.h"
#include "snapshot/slots.h"
#include "sound/sound_output.h"

namespace {

constexpr double FrameMs = 1000.0 / 50.05;
double nextFrameMs = 0;
double lastTurnMs = 0;

}  // namespace

void WebLoopTurn() noexcept {
    const double now = emscripten_get_now();
    if (AppState != AppRunning) {
        nextFrameMs = 0;
        return;
    }
    if (fastForwardActive) {
        // Unpaced, but the page still draws and takes input about 60 times a second.
        if (now - lastTurnMs >= 16) {
            emscripten_sleep(0);
            lastTurnMs = emscripten_get_now();
        }
        nextFrameMs = 0;
        return;
    }
    // While sound plays, its queue paces: the next frame's samples must fit.
    constexpr int32_t FrameBytes = 2 * (SoundFrameSamples + 1);
    if (soundOutput.soundPlaying && HostSound().queuedBytes() >= 0) {
        while (HostSound().queuedBytes() > SoundBufferBytes - FrameBytes && AppState == AppRunning)
            emscripten_sleep(2);
        nextFrameMs = 0;
        emscripten_sleep(0);
    } else {
        // No sound (none yet: browsers start it at the first click or key).
        if (nextFrameMs == 0 || now - nextFrameMs > 5 * FrameMs) nextFrameMs = now;
        nextFrameMs += FrameMs;
        emscripten_sleep(static_cast<unsigned>(std::max(0.0, nextFrameMs - now)));
    }
    lastTurnMs = emscripten_get_now();
}

extern "C" {

// A file the page put into the file system (picked or dropped): opened as a
// file dropped onto the window is.
EMSCRIPTEN_KEEPALIVE int WebDropFile(const char* path) {
    SDL_Event event{};
    event.type = SDL_DROPFILE;
    event.drop.file = SDL_strdup(path);
    if (SDL_PushEvent(&event) == 1) return 1;
    SDL_free(event.drop.file);
    return 0;
}

// The image in drive A (empty: none), for the page's download.
EMSCRIPTEN_KEEPALIVE const char* WebDriveAPath() { return driveA.loaded ? driveA.path : ""; }

// Frames the machine has run, for the page's speed measurement.
EMSCRIPTEN_KEEPALIVE int WebFrameCount() { return schedulerState.frameCount; }

// The machine saved as Quit saves it, before the page goes away.
EMSCRIPTEN_KEEPALIVE int WebSaveDefaultSnapshot() { return DefaultSnapshotSave() ? 1 : 0; }
}

#else

void WebLoopTurn() noexcept {}

#endif
