#include "host/host_display.h"

#include <algorithm>
#include <cstdio>

namespace {

// The display before start-up chooses one: no graphics system at all.
constexpr HostDisplayOps noDisplay{
    .name = "none",
    .start = [] { return false; },
    .stop = [] {},
    .adapterCount = [] { return int32_t{0}; },
    .adapterInfo = [](int32_t, HostAdapterInfo*) { return false; },
    .modeCount = [](int32_t) { return int32_t{0}; },
    .modeAt = [](int32_t, int32_t, HostDisplayMode*) { return false; },
    .checkDevice = [](int32_t, HostPixelFormat, bool,
                      HostDeviceType) { return HostDeviceType::None; },
    .textureCaps = [](int32_t, HostTextureCaps*) { return false; },
    .createDevice = [](const HostDeviceSetup&) { return false; },
    .destroyDevice = [] {},
    .createTexture = [](int32_t, int32_t, bool) { return false; },
    .lockBackBuffer = [](int32_t*, bool) -> uint16_t* { return nullptr; },
    .unlockBackBuffer = [] {},
    .lockTexture = [](int32_t*, bool) -> uint16_t* { return nullptr; },
    .unlockTexture = [] {},
    .drawTexture = [](const HostQuad&, bool) {},
    .clear = [] {},
    .present = [] { return false; },
    .waitVerticalBlanks = [](int32_t) {},
    .showError = [](const char* caption,
                    const char* text) { std::fprintf(stderr, "%s: %s\n", caption, text); },
};

const HostDisplayOps* selected = &noDisplay;

}  // namespace

const HostDisplayOps& HostDisplay() { return *selected; }
void HostDisplaySelect(const HostDisplayOps* ops) { selected = ops ? ops : &noDisplay; }

HostPictureFit HostFitPicture(int32_t width, int32_t height, int32_t windowWidth,
                              int32_t windowHeight, bool wholeNumbers) {
    if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0) return {0, 0, 0, 0};
    int32_t w = 0, h = 0;
    if (wholeNumbers) {
        const int32_t scale = std::max(1, std::min(windowWidth / width, windowHeight / height));
        w = width * scale;
        h = height * scale;
    } else if (int64_t{windowWidth} * height <= int64_t{windowHeight} * width) {
        w = windowWidth;  // the width decides
        h = static_cast<int32_t>(int64_t{windowWidth} * height / width);
    } else {
        h = windowHeight;
        w = static_cast<int32_t>(int64_t{windowHeight} * width / height);
    }
    return {(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}
