// The SDL host's table: keyboard (SDL scancodes turned into DIK codes),
// relative mouse while the machine runs, the first game controller, the
// system clock.
#pragma once

#include "host/host.h"

extern const HostOps SdlHost;

// DIK code of an SDL scancode, 0 for keys with none.
int DikOfScancode(int scancode);

// Queues a key, button or motion event for the machine while it holds the
// input (the display's event pump offers every event here).
union SDL_Event;
void SdlInputEvent(const SDL_Event& e);

// The window the input belongs to (the display tells it when it creates or
// destroys one; nullptr: none): its window system's connection is where the
// raw pointer motion is read.
struct SDL_Window;
void SdlInputWindow(SDL_Window* window);

// Called before each event pump: the raw pointer motion that came since the
// last (X11), queued before the pump's buttons.
void SdlInputPumping();

// Called after each event pump: motion on the screen seen before it is
// mapped only once a pump has brought no relative motion for it.
void SdlInputPumped();

// When the window system's connection breaks (X11: the session ended, the
// server went away) the program cannot go on; lost() runs first, for what
// can be saved without a display. nullptr: the system's usual end.
void SdlOnDisplayLost(void (*lost)());
