#include "shell/display.h"

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "records/machine.h"
#include "shell/settings.h"
#include "sound/sound_output.h"
#include "video/osd.h"
#include "video/renderer.h"

DisplayState display;

namespace {

constexpr int32_t TextureWidth = 800;
constexpr int32_t TextureHeight = 300;
constexpr int32_t LargeTextureWidth = 1024;
constexpr int32_t LargeTextureHeight = 512;
constexpr int32_t MaxRefreshRates = 32;

// Screen modes tried in full screen without the desktop resolution.
constexpr HostDisplayMode FullScreenCandidates[] = {
    {800, 600, 0, HostPixelFormat::Rgb565},
    {1024, 768, 0, HostPixelFormat::Rgb565},
    {800, 600, 0, HostPixelFormat::Xrgb8888},
    {1024, 768, 0, HostPixelFormat::Xrgb8888},
};

const HostDisplayOps& Ops() { return HostDisplay(); }

int32_t BytesPerPixel(HostPixelFormat f) { return f == HostPixelFormat::Rgb565 ? 2 : 4; }

// One candidate mode of an adapter: device check, texture caps, refresh
// rates. True when the record qualifies.
bool TryCandidate(int32_t ordinal, const HostDisplayMode& mode, DisplayAdapter& a) {
    const bool fullScreen = settings.fullscreen;
    a.mode = mode;
    a.isRgb565Mode = mode.format == HostPixelFormat::Rgb565;
    a.canTexture = a.hasDynamicTextures = false;
    a.deviceType = Ops().checkDevice(ordinal, mode.format, fullScreen, HostDeviceType::Hardware);
    if (a.deviceType != HostDeviceType::Hardware) {
        a.deviceType = Ops().checkDevice(ordinal, mode.format, fullScreen,
                                         HostDeviceType::Software) == HostDeviceType::None
                           ? HostDeviceType::None
                           : HostDeviceType::Software;
    }
    if (a.deviceType == HostDeviceType::None) return false;
    HostTextureCaps caps{};
    if (a.deviceType == HostDeviceType::Hardware && Ops().textureCaps(ordinal, &caps) &&
        caps.rgb565) {
        a.hasDynamicTextures = caps.dynamic;
        a.canTexture = caps.maxWidth >= LargeTextureWidth && caps.maxHeight >= LargeTextureHeight;
    }
    a.refreshCount = 0;
    const int32_t modes = Ops().modeCount(ordinal);
    for (int32_t i = 0; i < modes && a.refreshCount < MaxRefreshRates; ++i) {
        HostDisplayMode m{};
        if (!Ops().modeAt(ordinal, i, &m)) continue;
        if (m.width == mode.width && m.height == mode.height && m.format == mode.format)
            a.refreshRates[a.refreshCount++] = m.refreshHz;
    }
    return a.refreshCount > 0;
}

void EnumerateAdapters() {
    display.adapterCount = 0;
    const int32_t count = Ops().adapterCount();
    for (int32_t ordinal = 0; ordinal < count; ++ordinal) {
        if (display.adapterCount == static_cast<int32_t>(std::size(display.adapters))) break;
        DisplayAdapter a{};
        a.ordinal = ordinal;
        if (!Ops().adapterInfo(ordinal, &a.identifier)) continue;
        a.desktopWidth = a.identifier.desktop.width;
        a.desktopHeight = a.identifier.desktop.height;
        const bool desktopOnly = !settings.fullscreen || settings.forceDesktop;
        HostDisplayMode desktop = a.identifier.desktop;
        desktop.refreshHz = 0;
        // The mode list when chosen, then the desktop's mode: a screen with
        // none of the listed modes still runs in full screen.
        std::vector<HostDisplayMode> candidates;
        if (!desktopOnly)
            candidates.assign(std::begin(FullScreenCandidates), std::end(FullScreenCandidates));
        candidates.push_back(desktop);
        const size_t candidateCount = candidates.size();
        for (size_t c = 0; c < candidateCount; ++c) {
            if (candidates[c].format == HostPixelFormat::None) continue;
            if (TryCandidate(ordinal, candidates[c], a)) {
                display.adapters[display.adapterCount++] = a;
                break;
            }
        }
    }
}

bool Fail(int32_t code) {
    Ops().destroyDevice();
    Ops().stop();
    display.lastError = code;
    display.ready = false;
    if (!displayErrorsQuiet) Ops().showError(DisplayErrorCaption, DisplayErrorText(code));
    return false;
}

void CreateTextureSet(const DisplayAdapter& a) {
    display.gpuReady = false;
    if (!a.canTexture) return;
    // A dynamic texture first, else one the CPU fills and the host uploads;
    // each in the exact size, else the next power-of-two size.
    auto create = [](bool dynamic) {
        for (const auto& [w, h] : {std::pair{TextureWidth, TextureHeight},
                                   std::pair{LargeTextureWidth, LargeTextureHeight}}) {
            if (Ops().createTexture(w, h, dynamic)) {
                display.textureWidth = w;
                display.textureHeight = h;
                display.gpuReady = true;
                return true;
            }
        }
        return false;
    };
    if (a.hasDynamicTextures && create(true)) return;
    create(false);
}

// The quad covering 800 x 600: the window's canvas, or its centre in a full
// screen mode (the host scales it with its aspect kept); the half-texel
// offset h (from the width) moves both coordinates.
HostQuad MakeQuad() {
    float x0 = 0, y0 = 0;
    if (settings.fullscreen && display.current) {
        x0 = static_cast<float>((display.current->mode.width - PictureWidth) / 2);
        y0 = static_cast<float>((display.current->mode.height - ScreenRows) / 2);
    }
    const float x1 = x0 + PictureWidth, y1 = y0 + ScreenRows;
    const float tw = static_cast<float>(display.textureWidth);
    const float th = static_cast<float>(display.textureHeight);
    const float h = 0.5f / tw;
    const float u1 = PictureWidth / tw + h, v1 = PictureLines / th + h;
    return HostQuad{{{x0, y0, h, h}, {x1, y0, u1, h}, {x0, y1, h, v1}, {x1, y1, u1, v1}}};
}

}  // namespace

const char* DisplayErrorText(int32_t code) {
    switch (code) {
        case DisplayErrorNoInterface:
            return "Unable to create an SDL video interface. (Maybe not installed)";
        case DisplayErrorNoDevice:
            return "Unable to create an OpenGL context.\nCheck your OpenGL install or your "
                   "hardware video card support.";
        case DisplayErrorNoTexture:
            return "Your hardware does not support R5G6B5 textures.\nPlease use fullscreen or "
                   "set a 16bits windowed screen mode.";
        case DisplayErrorNoAdapter:
            return "Could not find any Video Adapter Tavro compatible.";
        default:
            return "Unknown graphics error.";
    }
}

bool displayErrorsQuiet = false;

bool DisplayInit() {
    display = DisplayState{};
    if (!Ops().start()) return Fail(DisplayErrorNoInterface);
    EnumerateAdapters();

    // Adapter: the saved one if it qualifies, else the first that does.
    auto qualifies = [](const DisplayAdapter& a) { return a.isRgb565Mode || a.canTexture; };
    int32_t chosen = settings.videoAdapter;
    if (chosen < 0 || chosen >= display.adapterCount || !qualifies(display.adapters[chosen])) {
        chosen = -1;
        for (int32_t i = 0; i < display.adapterCount && chosen < 0; ++i)
            if (qualifies(display.adapters[i])) chosen = i;
        if (chosen < 0) return Fail(DisplayErrorNoAdapter);
        settings.videoAdapter = chosen;
    }
    const DisplayAdapter& a = display.adapters[chosen];
    display.current = &a;
    display.refreshRate = a.refreshRates[0];
    bool savedRateListed = false;
    for (int32_t i = 0; i < a.refreshCount; ++i)
        if (a.refreshRates[i] == settings.videoRefresh) savedRateListed = true;
    if (savedRateListed) display.refreshRate = settings.videoRefresh;
    else settings.videoRefresh = display.refreshRate;

    HostDeviceSetup setup{};
    setup.adapter = a.ordinal;
    setup.type = a.deviceType;
    setup.fullScreen = settings.fullscreen;
    setup.mode = a.mode;
    if (setup.fullScreen) {
        setup.mode.refreshHz = display.refreshRate;
    } else {
        setup.mode.width = PictureWidth;
        setup.mode.height = ScreenRows;
    }
    if (!Ops().createDevice(setup)) return Fail(DisplayErrorNoDevice);

    CreateTextureSet(a);
    if (settings.useTexture && !display.gpuReady) settings.useTexture = false;
    if (!a.isRgb565Mode) {
        if (!display.gpuReady) return Fail(DisplayErrorNoTexture);
        settings.useTexture = true;
    }
    display.ready = true;
    display.quad = MakeQuad();
    ClearScreen(true);
    BuildColourTables();
    return true;
}

void DisplayShutdown() {
    if (!display.ready) return;
    display.rowsKept = false;
    UnlockFrame();
    Ops().destroyDevice();
    Ops().stop();
    display.ready = false;
    display.gpuReady = false;
}

// The monochrome picture needs all 600 rows: it always takes the CPU path.
bool DisplayUsesTexture() {
    return settings.useTexture && display.gpuReady && !machine.monochromeMonitor;
}

namespace {

uint16_t* Lock(int32_t* frameStep, bool readOnly) {
    if (!display.ready) return nullptr;
    int32_t pitch = 0;
    if (DisplayUsesTexture()) {
        uint16_t* bits = Ops().lockTexture(&pitch, readOnly);
        if (!bits) return nullptr;
        display.textureLocked = true;
        *frameStep = pitch / 2;
        return bits;
    }
    uint16_t* bits = Ops().lockBackBuffer(&pitch, readOnly);
    if (!bits) return nullptr;
    display.backBufferLocked = true;
    *frameStep = pitch;
    if (settings.fullscreen) {
        const HostDisplayMode& m = display.current->mode;
        const int32_t offset = BytesPerPixel(m.format) * ((m.width - PictureWidth) / 2) +
                               pitch * ((m.height - ScreenRows) / 2);
        bits = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(bits) + offset);
    }
    return bits;
}

}  // namespace

uint16_t* LockFrame(int32_t* frameStep) { return Lock(frameStep, false); }
uint16_t* LockFrameReadOnly(int32_t* frameStep) { return Lock(frameStep, true); }

void UnlockFrame() {
    if (display.textureLocked) {
        Ops().unlockTexture();
        display.textureLocked = false;
    }
    if (display.backBufferLocked) {
        Ops().unlockBackBuffer();
        display.backBufferLocked = false;
    }
}

void FinishFrame() {
    if (!display.ready) return;
    UnlockFrame();
    if (DisplayUsesTexture()) {
        display.quad = MakeQuad();
        Ops().drawTexture(display.quad, settings.useTextureFiltering);
    }
}

bool RefreshMatchesFrameRate(int32_t refreshHz, int32_t blanks, int32_t frameCycles) {
    if (refreshHz <= 0 || blanks <= 0 || frameCycles <= 0) return false;
    // |refresh / blanks - clock / cycles| <= 1 % of clock / cycles, in integers.
    const int64_t shown = int64_t{refreshHz} * frameCycles * 100;
    const int64_t run = int64_t{CpuClockHz} * blanks * 100;
    const int64_t slack = int64_t{CpuClockHz} * blanks;
    return shown >= run - slack && shown <= run + slack;
}

bool VblSyncPaces() {
    if (!settings.fullscreen || !settings.forceVblSync || settings.frameSkip <= 0) return false;
    // The full screen mode's refresh rate.
    return RefreshMatchesFrameRate(display.refreshRate, settings.frameSkip,
                                   machine.currentFrame.frameCycles);
}

void PresentFrame() {
    if (!display.ready) return;
    if (!Ops().present()) return;
    display.presentParity ^= 1;
    if (VblSyncPaces()) Ops().waitVerticalBlanks(settings.frameSkip);
}

void ClearScreen(bool twice) {
    if (!display.ready) return;
    display.rowsKept = false;
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
        Ops().clear();
        PresentFrame();
    }
}

void FlipToFirstBuffer() {
    if (!display.ready) return;
    for (int i = 0; i < 2 && display.presentParity != 0; ++i) PresentFrame();
}

void RenderAndPresent() {
    int32_t step = 0;
    uint16_t* pixels = LockFrame(&step);
    if (pixels) {
        if (machine.config.lineMode == LineModeInterlace && !DisplayUsesTexture() &&
            machine.currentFrame.kind != FrameKind::Mono) {
            if (display.interlaceOdd)
                pixels = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pixels) + step);
            display.interlaceOdd = !display.interlaceOdd;
        }
        RenderFrame(pixels, machine.screenCopy, step, display.rowsKept, DisplayUsesTexture());
        // Drawing over the picture leaves rows the renderer did not draw: the
        // sound view's all over the picture, the messages' in their bands.
        display.rowsKept = !settings.soundDebug;
        if (settings.soundDebug) DrawSoundView(pixels, step, machine.soundMix.lastBlockCount);
        if (settings.profile) {
            OsdDraw(pixels, step / 2);
            RendererForgetLines(0, OsdLines);
        }
        FinishFrame();
    }
    PresentFrame();
}
