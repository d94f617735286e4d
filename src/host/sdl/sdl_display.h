// The SDL host's display: an SDL window with an OpenGL 3 context. The back
// buffer the CPU writes is host memory uploaded as one texture and drawn 1:1;
// the frame texture is drawn stretched over the window.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_display.h"

extern const HostDisplayOps SdlDisplay;

// Reads back the next presented picture from the window (RGB565 taken from
// the top bits of each channel the window holds).
void SdlDisplayReadBackNext();
// The picture read back; empty until a present read it.
const std::vector<uint16_t>& SdlDisplayReadBack(int32_t* width, int32_t* height);
// Handles window events; false once the user closed the window.
bool SdlDisplayPumpEvents();
// Sleeps until a window event waits or the time is up (the event stays
// queued); true when one waits. The page does not sleep: true when events
// came since the last call.
bool SdlDisplayWaitEvents(int timeoutMs) noexcept;

// How the picture fits the resizable window, asked at every present: scaled
// by whole numbers only (sharp pixels), and whether the picture is the
// monochrome monitor's 640 x 400 middle area (shown with square pixels)
// rather than the whole 800 x 600 picture.
struct SdlPictureFit {
    bool wholeNumbers;
    bool monochrome;
};
extern SdlPictureFit (*sdlPictureFit)();
// Switches between the window and full screen on the desktop's mode (the
// Alt+Enter key does it too).
void SdlDisplayToggleFullScreen();

// The menu drawn over the picture before each swap, and every window event
// offered to it first.
union SDL_Event;
struct SDL_Window;
extern void (*sdlOverlayDraw)();
extern void (*sdlEventHook)(const SDL_Event& event);
SDL_Window* SdlDisplayWindow();
void* SdlDisplayContext();
