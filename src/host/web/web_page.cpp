#include "host/web/web_page.h"

#ifdef __EMSCRIPTEN__
#include <SDL.h>
#include <emscripten.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/scheduler.h"
#include "floppy/disk_image.h"
#include "host/host_dialogs.h"
#include "host/host_sound.h"
#include "shell/app.h"
#include "shell/frame_driver.h"
#include "snapshot/slots.h"
#include "sound/sound_output.h"

namespace {

constexpr double FrameMs = 1000.0 / 50.05;
constexpr double FastForwardMs = 12;  // of each browser frame (about 16.7 ms)
constexpr int MostFramesPerTurn = 6;  // a late browser frame does not run the machine away
constexpr const char* UnreadableSnapshot = "MemoryShot/DefaultSnapshot-unreadable.Tavro";

struct WebLoop {
    bool (*pass)(void*) = nullptr;
    int (*finish)(void*) = nullptr;
    bool (*saveSettings)(void*) = nullptr;
    void* loop = nullptr;
    double nextFrameMs = 0;
} web;

// Whether the machine's next frame is due in this browser frame, after
// `done` frames of it already ran.
bool FrameDue(double turnStart, int done) {
    if (AppState != AppRunning) {
        web.nextFrameMs = 0;
        return done == 0;
    }
    if (fastForwardActive) {
        web.nextFrameMs = 0;
        return done == 0 || emscripten_get_now() - turnStart < FastForwardMs;
    }
    if (done >= MostFramesPerTurn) return false;
    // While sound plays, its queue paces: the next frame's samples must fit
    // (the writer cannot wait for room here).
    constexpr int32_t FrameBytes = 2 * (SoundFrameSamples + 1);
    const int32_t queued = soundOutput.soundPlaying ? HostSound().queuedBytes() : -1;
    if (queued >= 0) {
        web.nextFrameMs = 0;
        return queued <= SoundBufferBytes - 2 * FrameBytes;
    }
    // No sound (none yet: browsers start it at the first click or key).
    const double now = emscripten_get_now();
    if (web.nextFrameMs == 0 || now - web.nextFrameMs > 5 * FrameMs) web.nextFrameMs = now;
    if (web.nextFrameMs > now) return false;
    web.nextFrameMs += FrameMs;
    return true;
}

void Turn() {
    const double start = emscripten_get_now();
    for (int done = 0; FrameDue(start, done); ++done) {
        if (web.pass(web.loop)) continue;
        emscripten_cancel_main_loop();
        const int code = web.finish(web.loop);
        std::exit(code);
    }
}

}  // namespace

void WebSetAsideUnreadableSnapshot() {
    const std::string file = ProgramFile(DefaultSnapshot);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    const std::string aside = ProgramFile(UnreadableSnapshot);
    std::filesystem::rename(file, aside, ec);
    MessageBox(std::string("The machine saved at your last visit cannot be resumed: its snapshot "
                           "cannot be read. Tavro starts afresh.") +
                   (ec ? "" : " The snapshot is kept as " + std::string(UnreadableSnapshot) + "."),
               "Tavro", MessageIcon::Warning);
}

void WebRunLoop(bool (*pass)(void*), int (*finish)(void*), bool (*saveSettings)(void*),
                void* loop) {
    web.pass = pass;
    web.finish = finish;
    web.saveSettings = saveSettings;
    web.loop = loop;
    // The browser's own frame rate (requestAnimationFrame); the stack is
    // left here, which is why the loop's state lives outside it.
    emscripten_set_main_loop(Turn, 0, 1);
    std::abort();  // not reached: the call above does not return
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
EMSCRIPTEN_KEEPALIVE const char* WebDriveAPath() {
    return machine.driveA.loaded ? machine.driveA.path : "";
}

// Frames the machine has run, for the page's speed measurement.
EMSCRIPTEN_KEEPALIVE int WebFrameCount() { return machine.scheduler.frameCount; }

// The machine saved as Quit saves it, before the page goes away.
EMSCRIPTEN_KEEPALIVE int WebSaveDefaultSnapshot() { return DefaultSnapshotSave() ? 1 : 0; }

// The settings saved as the program's end saves them (the page has none).
EMSCRIPTEN_KEEPALIVE int WebSaveSettings() {
    return web.saveSettings && web.saveSettings(web.loop) ? 1 : 0;
}

// The disk in drive A written back to its file when the machine changed it,
// for the page's download and before the page goes away: 1 when the file
// holds the disk as the machine has it, 0 when it cannot (an image inside a
// zip, a failed write; the file is then as it was).
EMSCRIPTEN_KEEPALIVE int WebFlushDriveA() {
    if (!machine.driveA.loaded) return 0;
    if (machine.driveA.modified && machine.driveA.writable && FlushImage()) machine.driveA.modified = false;
    return machine.driveA.modified ? 0 : 1;
}
}

#else

#include <cstdlib>

void WebSetAsideUnreadableSnapshot() {}

void WebRunLoop(bool (*)(void*), int (*)(void*), bool (*)(void*), void*) { std::abort(); }

#endif
