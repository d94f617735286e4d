// Pointer motion from the X server's raw device events, read on a connection
// of our own, device by device. A mouse's raw values are motion and are taken
// as they come; a tablet's (or a virtual machine's, or a nested X server's
// pointer) are places, so its motion is the difference of successive places,
// scaled from the device's range to the screen. SDL's own relative motion
// takes every value as motion (or, by the first device it saw, every value as
// a place), which moves the ST mouse wrongly for one kind or the other.
#pragma once

#include <string>

// Opens the connection to the display named (empty: $DISPLAY) and asks for
// raw motion; false where the server has no XInput 2.
bool X11PointerStart(const std::string& display);
bool X11PointerStarted();

// Forgets every device's last place, so the next place is a start, not a
// move (the pointer may have gone anywhere while the input was released).
void X11PointerForget();

// Reads the raw motion that came since the last call (after a round trip, so
// every event the server sent before it is in); *dx, *dy the motion in
// mouse counts. True when any raw motion came at all.
bool X11PointerRead(int* dx, int* dy);

// The pure part, beside the X connection so it can be tested without one.
struct RawPointerDevice {
    bool positions = false;                   // values are places (absolute axes, or found so)
    double min[2] = {0, 0}, max[2] = {0, 0};  // the axes' range; none when max <= min
    int screen[2] = {0, 0};                   // the screen's size the range spans
    bool seen = false;                        // an event came since the start
    bool hasLast[2] = {false, false};
    double last[2] = {0, 0};   // the last values seen
    double carry[2] = {0, 0};  // fractions of a count not yet moved
    int matches = 0;           // reads in a row that ended on the pointer's place
    unsigned long lastTime = 0;
};

// One raw motion event: has[i] when axis i is in it, v[i] its value. Adds
// its motion to dx, dy (positions: the scaled difference from the last place;
// the first place after a start moves nothing). False for a repeat of the
// device's previous event (same time and values), which moves nothing.
bool RawPointerMotion(RawPointerDevice& device, unsigned long time, const bool has[2],
                      const double v[2], double* dx, double* dy);

// A device that says its values are motion may still send places (a nested X
// server's pointer does): when a read's last event came from it and ended
// exactly on the pointer's place, twice in a row, with a value of 2 or more,
// it is taken for a device of places from then on. True while it looks like
// one (the read's motion from it is then held back).
bool RawPointerLooksLikePlaces(RawPointerDevice& device, const double v[2], int pointerX,
                               int pointerY);
