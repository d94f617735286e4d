// The headless host's display: adapters and modes from a configuration the
// test sets, the back buffer, texture and presented screen in memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_display.h"

namespace {

// Pixels are 16-bit and packed with no padding, so row y starts at y * width. Make blackens the
// surface and may move its storage, so a pointer taken earlier must not be used after it. An empty
// pixel list means the surface does not exist.
struct Surface {
    std::vector<uint16_t> pixels;
    int32_t width = 0, height = 0;
    void Make(int32_t w, int32_t h) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, 0);
    }
};

struct HeadlessDisplayState {
    HeadlessDisplayConfig config{};
    bool started = false;
    bool device = false;
    Surface backBuffer, texture, screen;
    // The back buffer changed since the last present (it is not the screen).
    bool backChanged = true;
    HeadlessDisplayRecord record{};
};

// Built on first use with the default configuration, so the display works even if no test
// configures it. HeadlessConfigureDisplay overwrites this one object in place.
HeadlessDisplayState& State() {
    static HeadlessDisplayState s = [] {
        HeadlessDisplayState init;
        init.config = HeadlessDefaultDisplay();
        return init;
    }();
    return s;
}

const HeadlessAdapter* Adapter(int32_t index) {
    const HeadlessDisplayConfig& c = State().config;
    return index >= 0 && index < c.adapterCount ? &c.adapters[index] : nullptr;
}

// RGB565 channels as floats 0-1 and back, for bilinear sampling.
uint16_t Mix(uint16_t a, uint16_t b, uint16_t c, uint16_t d, float fx, float fy) {
    // Each channel is mixed apart, since blending whole packed words would carry from one colour
    // into the next. a and b are the upper pair, c and d the lower. With green 63 and 0 in both
    // rows and fx 0.5, both sums are 31.5 and lround gives 32.
    auto ch = [&](int shift, int mask) {
        const float top = ((a >> shift) & mask) * (1 - fx) + ((b >> shift) & mask) * fx;
        const float bottom = ((c >> shift) & mask) * (1 - fx) + ((d >> shift) & mask) * fx;
        return static_cast<uint16_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
    };
    return static_cast<uint16_t>(ch(11, 31) | ch(5, 63) | ch(0, 31));
}

void DrawTexture(const HostQuad& q, bool bilinear) {
    HeadlessDisplayState& s = State();
    // The request is recorded before the check below, so draws also counts calls that paint
    // nothing.
    s.record.lastQuad = q;
    s.record.lastBilinear = bilinear;
    s.record.draws++;
    if (!s.device || s.texture.pixels.empty()) return;
    s.backChanged = true;
    // Only two opposite corners are used, so the quad is taken as an upright rectangle with
    // unrotated texture coordinates.
    const HostQuadVertex& a = q.corner[0];
    const HostQuadVertex& d = q.corner[3];
    const Surface& t = s.texture;
    auto texel = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, t.width - 1);
        y = std::clamp(y, 0, t.height - 1);
        return t.pixels[static_cast<size_t>(y) * t.width + x];
    };
    for (int32_t y = 0; y < s.backBuffer.height; ++y) {
        // The lower edge is excluded, as is the right edge below. An empty quad therefore skips
        // every pixel before the division by its height or width.
        if (y < a.y || y >= d.y) continue;
        const float v = a.v + (d.v - a.v) * ((y - a.y) / (d.y - a.y));
        for (int32_t x = 0; x < s.backBuffer.width; ++x) {
            if (x < a.x || x >= d.x) continue;
            const float u = a.u + (d.u - a.u) * ((x - a.x) / (d.x - a.x));
            const float tx = u * t.width, ty = v * t.height;
            uint16_t p;
            if (bilinear) {
                // Texel centres lie at half coordinates. For tx 0.25, sx is -0.25, floor gives x0
                // -1 and the weight is 0.75; columns -1 and 0 both clamp to 0, so the edge colour
                // holds. A plain cast would give x0 0 and a negative weight.
                const float sx = tx - 0.5f, sy = ty - 0.5f;
                const int32_t x0 = static_cast<int32_t>(std::floor(sx));
                const int32_t y0 = static_cast<int32_t>(std::floor(sy));
                p = Mix(texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1), texel(x0 + 1, y0 + 1),
                        sx - x0, sy - y0);
            } else {
                p = texel(static_cast<int32_t>(std::floor(tx)),
                          static_cast<int32_t>(std::floor(ty)));
            }
            s.backBuffer.pixels[static_cast<size_t>(y) * s.backBuffer.width + x] = p;
        }
    }
}

}  // namespace

HeadlessDisplayConfig HeadlessDefaultDisplay() {
    HeadlessDisplayConfig c{};
    c.starts = true;
    c.adapterCount = 1;
    HeadlessAdapter& a = c.adapters[0];
    std::snprintf(a.info.description, sizeof a.info.description, "Headless display");
    a.info.desktop = {800, 600, 60, HostPixelFormat::Rgb565};
    a.modes[0] = {800, 600, 60, HostPixelFormat::Rgb565};
    a.modes[1] = {1024, 768, 60, HostPixelFormat::Rgb565};
    a.modes[2] = {800, 600, 60, HostPixelFormat::Xrgb8888};
    a.modes[3] = {1024, 768, 60, HostPixelFormat::Xrgb8888};
    // Must match the entries filled above, because modeAt hands out any index below it.
    a.modeCount = 4;
    a.identifies = true;
    a.hardware = HostDeviceType::Hardware;
    a.caps = {true, 2048, 2048, true};
    return c;
}

void HeadlessConfigureDisplay(const HeadlessDisplayConfig& config) {
    HeadlessDisplayState& s = State();
    // Everything goes, including the started flag, the device, the surfaces and the record, so the
    // caller must start and create a device again.
    s = HeadlessDisplayState{};
    s.config = config;
}

const HeadlessDisplayRecord& HeadlessDisplayRecorded() { return State().record; }

const uint16_t* HeadlessScreen(int32_t* width, int32_t* height) {
    HeadlessDisplayState& s = State();
    if (!s.device) return nullptr;
    const Surface& shown = s.config.screenIsBackBuffer ? s.backBuffer : s.screen;
    // In this mode there is no copy to show, so the picture is readable only between a present and
    // the next change to the back buffer. On null, width and height are left unset.
    if (s.config.screenIsBackBuffer && s.backChanged) return nullptr;
    *width = shown.width;
    *height = shown.height;
    return shown.pixels.data();
}

const HostDisplayOps HeadlessDisplay{
    .name = "headless",
    .start =
        [] {
            State().started = State().config.starts;
            return State().started;
        },
    .stop = [] { State().started = false; },
    .adapterCount = [] { return State().config.adapterCount; },
    .adapterInfo =
        [](int32_t index, HostAdapterInfo* info) {
            const HeadlessAdapter* a = Adapter(index);
            if (!a || !a->identifies) return false;
            *info = a->info;
            return true;
        },
    .modeCount =
        [](int32_t index) {
            const HeadlessAdapter* a = Adapter(index);
            return a ? a->modeCount : 0;
        },
    .modeAt =
        [](int32_t index, int32_t mode, HostDisplayMode* out) {
            const HeadlessAdapter* a = Adapter(index);
            if (!a || mode < 0 || mode >= a->modeCount) return false;
            *out = a->modes[mode];
            return true;
        },
    .checkDevice =
        [](int32_t index, HostPixelFormat, bool, HostDeviceType wanted) {
            const HeadlessAdapter* a = Adapter(index);
            if (!a || a->hardware == HostDeviceType::None) return HostDeviceType::None;
            // A hardware adapter also runs the software device.
            if (wanted == HostDeviceType::Hardware && a->hardware != HostDeviceType::Hardware)
                return HostDeviceType::None;
            return wanted;
        },
    .textureCaps =
        [](int32_t index, HostTextureCaps* caps) {
            const HeadlessAdapter* a = Adapter(index);
            if (!a) return false;
            *caps = a->caps;
            return true;
        },
    .createDevice =
        [](const HostDeviceSetup& setup) {
            HeadlessDisplayState& s = State();
            // Refusal comes before any change, so a failed call leaves an earlier device and its
            // surfaces as they were.
            if (s.config.deviceFails || !s.started) return false;
            s.device = true;
            s.record.setup = setup;
            s.backBuffer.Make(setup.mode.width, setup.mode.height);
            s.backChanged = true;
            if (s.config.screenIsBackBuffer) s.screen = Surface{};
            else s.screen.Make(setup.mode.width, setup.mode.height);
            return true;
        },
    .destroyDevice =
        [] {
            HeadlessDisplayState& s = State();
            s.device = false;
            // Dropping the texture makes draws and texture locks refuse until createTexture runs
            // again. The back buffer keeps its pixels, but the device flag bars locks on it.
            s.texture = Surface{};
        },
    .createTexture =
        [](int32_t w, int32_t h, bool dynamic) {
            HeadlessDisplayState& s = State();
            // dynamicTextureFails refuses only dynamic requests, so a second request for a static
            // texture can still succeed.
            if (!s.device || (dynamic && s.config.dynamicTextureFails)) return false;
            s.texture.Make(w, h);
            s.record.textureWidth = w;
            s.record.textureHeight = h;
            s.record.textureDynamic = dynamic;
            return true;
        },
    .lockBackBuffer = [](int32_t* pitch, bool readOnly) -> uint16_t* {
        HeadlessDisplayState& s = State();
        if (!s.device || s.config.lockFails) return nullptr;
        // Writes through the returned pointer cannot be seen, so a writable lock counts as a
        // change at once. The pitch is in bytes: 800 pixels give 1600.
        if (!readOnly) s.backChanged = true;
        *pitch = s.backBuffer.width * 2;
        return s.backBuffer.pixels.data();
    },
    .unlockBackBuffer = [] {},
    .lockTexture = [](int32_t* pitch, bool) -> uint16_t* {
        HeadlessDisplayState& s = State();
        // Locking does not mark the back buffer changed, because texture pixels reach it only
        // through a draw.
        if (!s.device || s.config.lockFails || s.texture.pixels.empty()) return nullptr;
        *pitch = s.texture.width * 2;
        return s.texture.pixels.data();
    },
    .unlockTexture = [] {},
    .drawTexture = DrawTexture,
    .clear =
        [] {
            HeadlessDisplayState& s = State();
            std::fill(s.backBuffer.pixels.begin(), s.backBuffer.pixels.end(), 0);
            s.backChanged = true;
            s.record.clears++;
        },
    .present =
        [] {
            HeadlessDisplayState& s = State();
            // Only pixels are copied below; createDevice gave both surfaces the same size, so the
            // screen's width and height still fit.
            if (!s.device) return false;
            // Without a copy the back buffer stays the screen until it is next
            // changed.
            if (!s.config.screenIsBackBuffer) s.screen.pixels = s.backBuffer.pixels;
            s.backChanged = false;
            s.record.presents++;
            return true;
        },
    .waitVerticalBlanks = [](int32_t count) { State().record.verticalBlanksWaited += count; },
    .showError =
        [](const char* caption, const char* text) {
            HeadlessDisplayRecord& r = State().record;
            // snprintf cuts long text to the record's buffers and still ends it with a null;
            // stderr gets the full message.
            std::snprintf(r.lastErrorCaption, sizeof r.lastErrorCaption, "%s", caption);
            std::snprintf(r.lastErrorText, sizeof r.lastErrorText, "%s", text);
            r.errors++;
            std::fprintf(stderr, "%s: %s\n", caption, text);
        },
};
