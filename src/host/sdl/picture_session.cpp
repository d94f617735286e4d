#include "host/sdl/picture_session.h"

#include <cstdio>
#include <vector>

#include "capture/screenshot_png.h"
#include "host/host_dialogs.h"
#include "host/host_display.h"
#include "host/sdl/sdl_display.h"
#include "shell/display.h"
#include "shell/settings.h"
#include "video/osd.h"

namespace {

bool windowed = false;

}  // namespace

bool PictureStart(const PictureSessionOptions& options) {
    windowed = options.windowed;
    if (windowed) {
        HostDisplaySelect(&SdlDisplay);
    } else {
        HostDisplaySelect(&HeadlessDisplay);
        // The program reads the headless screen only after its last frame.
        HeadlessDisplayConfig config = HeadlessDefaultDisplay();
        config.screenIsBackBuffer = true;
        HeadlessConfigureDisplay(config);
    }
    if (options.lineMode >= 0) settings.softwareMode = options.lineMode;
    settings.useTexture = options.useTexture;
    settings.useTextureFiltering = options.filtering;
    settings.profile = options.profile;
    // The fixed slots: floppy activity and the profiling line.
    OsdShow("", -1, false);
    OsdShow("", -1, false);
    if (!settings.fullscreen) return DisplayInit();
    // Full screen that cannot be set up: a window, said once, and the
    // question not asked again.
    displayErrorsQuiet = true;
    const bool full = DisplayInit();
    displayErrorsQuiet = false;
    if (full) return true;
    const char* reason = DisplayErrorText(display.lastError);
    settings.fullscreen = 0;
    settings.askFullscreen = 0;
    std::fprintf(stderr, "Full screen could not be set up: %s Tavro runs in a window.\n", reason);
    MessageBox(std::string("Full screen could not be set up:\n") + reason +
                   "\nTavro runs in a window; the options page can try again.",
               DisplayErrorCaption, MessageIcon::Warning);
    return DisplayInit();
}

void PictureBeforeLastFrame() {
    if (windowed) SdlDisplayReadBackNext();
}

bool PictureSaveScreenshot(const std::string& file) {
    int32_t width = 0, height = 0;
    const uint16_t* pixels = nullptr;
    if (windowed) {
        pixels = SdlDisplayReadBack(&width, &height).data();
    } else {
        pixels = HeadlessScreen(&width, &height);
    }
    if (!pixels || width < PictureWidth || height < ScreenRows) {
        std::fprintf(stderr, "No picture to save in %s.\n", file.c_str());
        return false;
    }
    if (!WritePng565(file, pixels, PictureWidth, ScreenRows, width * 2)) {
        std::fprintf(stderr, "The screenshot %s could not be written.\n", file.c_str());
        return false;
    }
    return true;
}

void PictureStop() {
    DisplayShutdown();
    HostDisplaySelect(nullptr);
}
