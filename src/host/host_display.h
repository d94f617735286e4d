// Display devices of the host: graphics adapters (the host's video displays)
// with their screen modes, one device (a window with its back buffer), the
// frame texture and the present with its vertical-blank waits. The display
// output (shell/display.h) makes every choice; a host only answers and draws.
//
// Coordinates follow one convention on every host: pixel centres lie on whole
// numbers (pixel x covers x - 0.5 to x + 0.5), y grows downwards.
#pragma once

#include <cstdint>

enum class HostPixelFormat : int32_t { None = 0, Rgb565 = 1, Xrgb8888 = 2 };

struct HostDisplayMode {
    int32_t width;
    int32_t height;
    int32_t refreshHz;
    HostPixelFormat format;
    bool operator==(const HostDisplayMode&) const = default;
};

struct HostAdapterInfo {
    char description[128];
    HostDisplayMode desktop;  // the adapter's current mode
};

// How a device could drive an adapter in a format.
enum class HostDeviceType : int32_t { None = 0, Hardware = 1, Software = 2 };

struct HostTextureCaps {
    bool rgb565;  // 16-bit RGB565 textures can be made
    int32_t maxWidth;
    int32_t maxHeight;
    bool dynamic;  // textures the CPU rewrites every frame
};

struct HostDeviceSetup {
    int32_t adapter;
    HostDeviceType type;
    bool fullScreen;
    // Full screen: the screen mode. Windowed: the client area (800 x 600) in
    // the desktop's format.
    HostDisplayMode mode;
};

// The picture quad: four corners in screen pixels, each with its texture
// coordinates (0 = left or top edge of the texture, 1 = right or bottom).
struct HostQuadVertex {
    float x, y, u, v;
};
struct HostQuad {
    HostQuadVertex corner[4];  // top left, top right, bottom left, bottom right
};

// Where a picture area of `width` x `height` picture pixels goes in a window
// of `windowWidth` x `windowHeight`: as large as fits with its aspect kept, or
// scaled by the largest whole number that fits (at least 1), centred.
struct HostPictureFit {
    int32_t x, y, width, height;
    bool operator==(const HostPictureFit&) const = default;
};
HostPictureFit HostFitPicture(int32_t width, int32_t height, int32_t windowWidth,
                              int32_t windowHeight, bool wholeNumbers);

// Every entry is set in every implementation.
struct HostDisplayOps {
    const char* name;

    // The graphics system: false when it cannot be started at all.
    bool (*start)();
    void (*stop)();

    // Adapters and their modes. adapterInfo fails for an adapter that cannot
    // be identified (it is skipped).
    int32_t (*adapterCount)();
    bool (*adapterInfo)(int32_t adapter, HostAdapterInfo* info);
    int32_t (*modeCount)(int32_t adapter);
    bool (*modeAt)(int32_t adapter, int32_t index, HostDisplayMode* mode);
    HostDeviceType (*checkDevice)(int32_t adapter, HostPixelFormat format, bool fullScreen,
                                  HostDeviceType wanted);
    bool (*textureCaps)(int32_t adapter, HostTextureCaps* caps);

    // The device: window, drawing context, a lockable RGB565 back buffer of
    // the mode's (full screen) or client area's (windowed) size.
    bool (*createDevice)(const HostDeviceSetup& setup);
    void (*destroyDevice)();
    // The frame texture, RGB565.
    bool (*createTexture)(int32_t width, int32_t height, bool dynamic);

    // Locks give the pixels and the pitch in bytes; null on failure.
    uint16_t* (*lockBackBuffer)(int32_t* pitch, bool readOnly);
    void (*unlockBackBuffer)();
    uint16_t* (*lockTexture)(int32_t* pitch, bool readOnly);
    void (*unlockTexture)();

    // Draws the frame texture over the back buffer as a quad, point or
    // bilinear sampled.
    void (*drawTexture)(const HostQuad& quad, bool bilinear);
    // Clears the back buffer to black.
    void (*clear)();
    // Shows the back buffer; false when it failed.
    bool (*present)();
    // Waits for the end of `count` vertical blanks.
    void (*waitVerticalBlanks)(int32_t count);

    // A modal message box with one OK button.
    void (*showError)(const char* caption, const char* text);
};

const HostDisplayOps& HostDisplay();
void HostDisplaySelect(const HostDisplayOps* ops);  // null: the host with no display

// The display of the headless host: adapters and modes as configured below,
// the back buffer and texture kept in memory.
extern const HostDisplayOps HeadlessDisplay;

struct HeadlessAdapter {
    HostAdapterInfo info;
    HostDisplayMode modes[16];
    int32_t modeCount;
    bool identifies;          // adapterInfo succeeds
    HostDeviceType hardware;  // what checkDevice gives for every format
    HostTextureCaps caps;
};

struct HeadlessDisplayConfig {
    bool starts;  // start() succeeds
    HeadlessAdapter adapters[4];
    int32_t adapterCount;
    bool deviceFails;
    bool dynamicTextureFails;  // creating a dynamic texture fails
    bool lockFails;
    // The screen is read from the back buffer instead of a copy made at each
    // present: for runs that look at the picture only between frames.
    bool screenIsBackBuffer;
};

// One 800 x 600 RGB565 desktop adapter with 800 x 600 and 1024 x 768 modes in
// both formats at 60 Hz, hardware device, 2048-texel dynamic textures.
HeadlessDisplayConfig HeadlessDefaultDisplay();
// Replaces the configuration; the device, if any, is dropped.
void HeadlessConfigureDisplay(const HeadlessDisplayConfig& config);

// What the headless device did.
struct HeadlessDisplayRecord {
    HostDeviceSetup setup;
    int32_t textureWidth, textureHeight;
    bool textureDynamic;
    int32_t presents;
    int32_t verticalBlanksWaited;
    int32_t clears;
    HostQuad lastQuad;
    bool lastBilinear;
    int32_t draws;
    char lastErrorCaption[64];
    char lastErrorText[256];
    int32_t errors;
};
const HeadlessDisplayRecord& HeadlessDisplayRecorded();

// The screen as last presented: width x height RGB565 pixels (the device's
// back-buffer size), with the texture drawn by point sampling where a draw
// happened. Null when no device exists, or when the screen is read from the
// back buffer (screenIsBackBuffer) and that changed since the last present.
const uint16_t* HeadlessScreen(int32_t* width, int32_t* height);
