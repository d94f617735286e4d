// Display output: the screen mode and device chosen on the host display, the
// frame memory handed to the renderer once per frame, the two ways of putting
// it on screen (the CPU writing the back buffer, or a texture the GPU
// stretches), the ST colour and bit-plane tables.
#pragma once

#include <cstdint>

#include "host/host_display.h"
#include "records/machine.h"
#include "video/renderer.h"

// The graphics options are read from `settings` (shell/settings.h) where they
// are used: "VideoAdapter", "VideoRefresh", "bFullscreen", "bForceDesktop",
// "ForceVBLSync", "FrameSkip", "bUseTexture", "bUseTextureFiltering",
// "bProfile"; the line mode ("g_softwareMode") from machine.config, which the
// renderer also follows.

// Failure codes of DisplayInit, with their message texts.
constexpr int32_t DisplayErrorNoInterface = 100;
constexpr int32_t DisplayErrorNoDevice = 101;
constexpr int32_t DisplayErrorNoTexture = 102;
constexpr int32_t DisplayErrorNoAdapter = 103;
const char* DisplayErrorText(int32_t code);
constexpr const char* DisplayErrorCaption = "Graphics Error";

// An adapter that passed the checks.
struct DisplayAdapter {
    int32_t ordinal;
    HostDeviceType deviceType;
    HostDisplayMode mode;
    int32_t desktopWidth, desktopHeight;
    HostAdapterInfo identifier;
    int32_t refreshCount;
    int32_t refreshRates[32];
    bool isRgb565Mode;
    bool canTexture;
    bool hasDynamicTextures;
};

struct DisplayState {
    DisplayAdapter adapters[8];
    int32_t adapterCount;
    const DisplayAdapter* current;
    bool ready;     // DisplayInit succeeded
    bool gpuReady;  // the frame texture exists
    int32_t textureWidth, textureHeight;
    bool backBufferLocked;
    bool textureLocked;
    int32_t presentParity;
    int32_t refreshRate;
    bool interlaceOdd;  // the interlace mode's frame flag
    bool rowsKept;      // the frame memory holds the last rendered picture, untouched since
    HostQuad quad;
    int32_t lastError;  // code of the last failed DisplayInit, 0 otherwise
};
extern DisplayState display;

// Chooses adapter, mode and path, creates the device and the texture set.
// False: a "Graphics Error" message box was shown (code in display.lastError).
bool DisplayInit();
// While set, a failing DisplayInit shows no message box (its caller has a
// fallback and says so itself).
extern bool displayErrorsQuiet;
void DisplayShutdown();

// True when the texture path is in use for the frame now being drawn.
bool DisplayUsesTexture();

// Frame memory for the renderer: ST line n starts 2 * frameStep * n bytes
// after the pointer. Null when no frame can be had.
uint16_t* LockFrame(int32_t* frameStep);
uint16_t* LockFrameReadOnly(int32_t* frameStep);
void UnlockFrame();
void FinishFrame();
void PresentFrame();
// Whether the display's vertical blanks pace the machine: in full screen with
// "ForceVBLSync" and "FrameSkip" > 0, and only when the refresh divided by
// the blanks waited is within 1 % of the rate of the frame run. Otherwise
// the sound output paces the run (or the clock without a sound device).
bool VblSyncPaces();
// The rate test alone: a refresh of refreshHz waiting `blanks` vertical
// blanks per frame, against frames of frameCycles cycles.
bool RefreshMatchesFrameRate(int32_t refreshHz, int32_t blanks, int32_t frameCycles);
void ClearScreen(bool twice);
void FlipToFirstBuffer();

// The frame's picture work: lock, render, sound view and on-screen text,
// finish, present. The frame driver calls it when a picture is due.
void RenderAndPresent();
