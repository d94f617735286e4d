#include "host/host_display.h"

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
