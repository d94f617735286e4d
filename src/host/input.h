// Host input as the emulated machine sees it: key states with press and
// release edges by DIK code, the host-key table that turns those codes into
// ST scancodes, mouse reports and the joystick byte. It reads the devices
// through the host table (host.h) and works the same on every host.
#pragma once

#include <cstdint>

#include "host/host.h"

// DIK codes the emulator itself looks at.
constexpr int DikLeftControl = 0x1D;
constexpr int DikLeftShift = 0x2A;
constexpr int DikRightShift = 0x36;
constexpr int DikF11 = 0x57;
constexpr int DikF12 = 0x58;
constexpr int DikNumLock = 0x45;      // fast-forward while held: the ST keyboard has no such key
constexpr int DikPause = 0xC5;        // the ST's Help key
constexpr int DikPrintScreen = 0xB7;  // saves a screenshot; the ST does not see it
constexpr int DikUp = 0xC8;
constexpr int DikLeft = 0xCB;
constexpr int DikRight = 0xCD;
constexpr int DikDown = 0xD0;

// Joystick byte bits (the keyboard processor's format).
constexpr uint8_t JoystickUp = 0x01;
constexpr uint8_t JoystickDown = 0x02;
constexpr uint8_t JoystickLeft = 0x04;
constexpr uint8_t JoystickRight = 0x08;
constexpr uint8_t JoystickFire = 0x80;

// The mouse since the previous poll: motion in host counts (positive = right
// and down), button states and whether each changed since the previous poll
// (all 0 or 1).
struct MouseReport {
    int32_t dx;
    int32_t dy;
    int32_t left;
    int32_t right;
    int32_t leftChanged;
    int32_t rightChanged;
    bool operator==(const MouseReport&) const = default;
};

// The two input options of the settings ("bUseJoystick", default off;
// "bArrowForJoystick", default on). Loading the settings writes them here,
// and the options page when they change.
struct InputOptions {
    bool useJoystick = false;
    bool arrowForJoystick = true;
};
extern InputOptions inputOptions;

extern bool joystickPresent;
// True while keyboard and mouse belong to the running machine.
extern bool inputAcquired;
// Refreshed by JoystickPoll once per frame.
extern uint8_t joystickByte;
// ST scancode by DIK code; 0 for a key the ST does not see.
extern uint8_t HostKeyTable[HostKeyCount];

// Builds the host-key table with the arrow-key rule, clears the key arrays and
// asks the host for a game controller. Always succeeds with the headless
// host; false when a host cannot provide keyboard or mouse.
bool InputInit();
// The text of an input set-up failure code, shown under "Input Error"; null
// for an unknown code.
const char* InputErrorText(int code);
// Gives keyboard and mouse back if held.
void InputShutdown();
// Takes keyboard and mouse for the running machine; the keys held now become
// both key arrays, so keys held meanwhile show no press edge.
void InputAcquire();
void InputUnacquire();

// The current key array becomes the previous one, then the host's queued key
// changes are applied in order until one would change a key a second time
// (it waits for the next poll). A failed read takes the devices again and
// leaves both arrays equal (no edges).
void KeyboardPoll();
bool KeyDown(int code);
bool KeyPressed(int code);   // down now, up at the previous poll
bool KeyReleased(int code);  // up now, down at the previous poll
// The keys that changed at the last poll, in the order they changed.
int KeyEdges(const uint8_t** codes);
// The ST scancodes of the keys down now through the host-key table, bit
// (s & 7) of byte s / 8 for scancode s: a scancode is down while any host
// key that gives it is held. Keys held since the devices were taken, not
// let go since, go into `kept` instead: the machine keeps them as it has
// them (a key held while the menu was open is no new press on resuming).
constexpr int ScancodeBytes = 16;
void ScancodesDown(uint8_t down[ScancodeBytes], uint8_t kept[ScancodeBytes]);
// Whether the key has been held since the devices were taken.
bool KeyHeldSinceAcquire(int code);
// Whether the key was pressed at some poll since the last call for it (a
// press and release within one frame still counts); the mark is taken.
bool TakeKeyPress(int code);

// Fills the report from the host's queued mouse events: all motion since the
// previous poll, each button changing at most once (a second change waits for
// the next poll). All zero when the read fails.
void MousePoll(MouseReport* report);

// Once per frame: reads the game controller into joystickByte (axes beyond
// +-500 set the direction bits, button 0 the fire bit).
void JoystickPoll();
// joystickByte when a controller is present and "bUseJoystick" is on, else 0;
// while joystickOverride is 0-255 (a movie being replayed), that byte.
uint8_t JoystickState();
extern int joystickOverride;

// What the input layer holds between polls, for movies to record and pin:
// the keys down (bit 7 of each DIK code's byte) and the mouse buttons as the
// polls last saw them. Setting it also empties the host's queue and forgets
// edges and press marks, as taking the devices does.
void InputGetHeld(uint8_t keys[HostKeyCount], bool* left, bool* right);
void InputSetHeld(const uint8_t keys[HostKeyCount], bool left, bool right);

// Maps the arrow keys to the ST cursor keys, or to nothing when they drive
// the joystick ("bArrowForJoystick").
void ApplyArrowKeySetting();
