// The headless host: no window and no devices. Input comes from the test or
// script that drives the run, through the functions below, and the clock can
// be set so that runs showing the time of day are reproducible.
#pragma once

#include <cstdint>

#include "host/host.h"

extern const HostOps HeadlessHost;

// Back to the start state: every key up, no mouse motion or button, no game
// controller (centred, fire up), reads succeed, the clock follows the system,
// no script.
void HeadlessReset();

// Keyboard, by DIK code (0-255; others are ignored). Each press and release
// is also queued as the machine's input, in order.
void HeadlessPressKey(int dik);
void HeadlessReleaseKey(int dik);

// Mouse: motion and button changes are queued in order; buttons also hold
// their state for reads.
void HeadlessMoveMouse(int32_t dx, int32_t dy);
void HeadlessSetMouseButtons(bool left, bool right);

// Game controller. A controller is only seen by the emulator when it is
// connected at input start-up.
void HeadlessConnectJoystick(bool present);
void HeadlessSetJoystick(int32_t x, int32_t y, bool fire);  // axes -1000..1000
// The same from joystick byte bits (up 1, down 2, left 4, right 8, fire 0x80):
// each direction bit pushes its axis fully.
void HeadlessSetJoystickBits(uint8_t bits);

// Makes every keyboard, mouse and controller read fail (a lost device) or
// succeed again.
void HeadlessFailReads(bool fail);
// Makes the next input start fail with a code (0: succeed).
void HeadlessFailInputStart(int code);

// Clock: a fixed UTC time, or the system clock again.
void HeadlessSetUtcTime(const HostUtcTime& time);
void HeadlessFollowSystemClock();

// Scripted input for batch runs: one action per line, applied at the start of
// the frame it names (frames count from 0). Lines:
//   <frame> press <dik>          <frame> release <dik>
//   <frame> mouse <dx> <dy>      <frame> buttons <left 0/1> <right 0/1>
//   <frame> joystick <bits>      <frame> utc <yyyy-mm-dd> <hh:mm:ss>
// Numbers are decimal or 0x-prefixed hex; empty lines and lines starting with
// '#' are skipped. Loading replaces the previous script; on an error nothing
// is loaded and the result names the first bad line (1-based), else 0.
int HeadlessLoadScript(const char* text);
// Applies the actions of one frame, in script order.
void HeadlessScriptFrame(int frame);
