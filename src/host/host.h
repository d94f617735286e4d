// The host layer: everything the emulator needs from the computer it runs on,
// as one table of operations chosen once at start-up. The SDL host serves the
// program people use; the headless host (host/headless) serves tests, batch
// runs and benchmarks. No other part of the emulator reaches devices or the
// system clock directly.
//
// Sections: input and the clock now; display, sound and message boxes join
// the table as their parts arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "host/host_display.h"
#include "host/host_sound.h"

// ---------------------------------------------------------------------------
// Input

// Keyboard state is indexed by DirectInput key code (DIK code), whatever the
// host's own key codes are, so the host-key table keeps one set of indices.
constexpr int HostKeyCount = 256;
// A key is down when bit 7 of its byte is set.
constexpr uint8_t HostKeyDownBit = 0x80;

// One read of the mouse: the motion since the previous read (positive = right
// and down) and the buttons as they are now (bit 7 set = pressed; 0 left,
// 1 right, 2 middle, 3 fourth).
struct HostMouse {
    int32_t dx;
    int32_t dy;
    int32_t wheel;
    uint8_t buttons[4];
};

// One read of the first game controller: axes from -1000 to +1000 (positive =
// right and down), buttons with bit 7 set when pressed (0 = fire).
constexpr int32_t HostAxisMax = 1000;
struct HostJoystick {
    int32_t x;
    int32_t y;
    uint8_t buttons[4];
};

// Input events in the order they happened, between two polls of the machine:
// a host puts every key change, button change and motion here, so nothing
// that happens within one frame is lost (a press and release between two
// polls, Shift and a letter typed together). Keys and mouse are two queues,
// so a backlog of one never holds the other back.
struct HostKeyEvent {
    uint8_t dik;
    bool down;
};
struct HostMouseEvent {
    int8_t button;  // -1 motion; 0 left, 1 right, 2 middle
    bool down;
    int32_t dx, dy;  // motion, positive = right and down
};
struct HostInputQueue {
    std::deque<HostKeyEvent> keys;
    std::deque<HostMouseEvent> mouse;
};
// The one queue every host writes and the input layer reads.
extern HostInputQueue hostInput;
// A queue that grows past these drops the newest key changes; motion merges
// into the previous motion entry, so the mouse queue stays short.
constexpr size_t HostQueueMostKeys = 4096;
constexpr size_t HostQueueMostMouse = 4096;
void HostQueueKey(int dik, bool down);
void HostQueueButton(int button, bool down);
// Adds to a motion entry at the end of the queue (saturating, never
// wrapping) or appends one.
void HostQueueMotion(int32_t dx, int32_t dy);
void HostQueueClear();

// Sees each event a host is about to queue (after the checks above) and each
// emptying of the queue; false drops the event. Input movies use it: a
// recording notes the machine's input, a replay keeps the user's out.
enum class HostInputKind { Key, Button, Motion, Clear };
struct HostInputEvent {
    HostInputKind kind;
    int code;  // DIK code or button
    bool down;
    int32_t dx, dy;
};
extern bool (*hostInputTap)(const HostInputEvent& event);

// ---------------------------------------------------------------------------
// Clock

// A UTC calendar time: year in full (2003), month 1-12, day 1-31, hour 0-23,
// minute 0-59, second 0-59.
struct HostUtcTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    bool operator==(const HostUtcTime&) const = default;
};

// Monotonic time and sleeping, which pace the emulation to real time: the
// system's steady clock, or a clock a test advances itself (its sleep then
// moves its time on).
struct HostClockOps {
    int64_t (*nowNs)();           // nanoseconds since an arbitrary start
    void (*sleepNs)(int64_t ns);  // returns once about ns have passed
};
const HostClockOps& HostClock();
void HostClockSelect(const HostClockOps* ops);  // null goes back to the system clock

// ---------------------------------------------------------------------------
// The table

// Every entry is set in every implementation. Reads report false when the
// device could not be read; the caller then treats the read as "no input".
struct HostOps {
    const char* name;

    // Input: keyboard and mouse are taken by the emulator while the machine
    // runs and given back to the desktop in the menu.
    bool (*acquireInput)();
    void (*releaseInput)();
    bool (*readKeyboard)(uint8_t keys[HostKeyCount]);
    bool (*readMouse)(HostMouse* mouse);
    bool (*joystickPresent)();
    bool (*readJoystick)(HostJoystick* stick);

    // Clock: the current time of day in UTC.
    HostUtcTime (*utcNow)();
    // Sets keyboard and mouse up: 0, or the failing step's code (100 the
    // input system, 101-103 the mouse, 201-203 the keyboard).
    int (*startInput)();
};

// The table chosen at start-up. Before any choice it is a host with no
// devices (every read fails) and the system's UTC clock, so library code never
// meets a null table.
const HostOps& Host();
void HostSelect(const HostOps* ops);  // null goes back to the device-less host

// The system's UTC clock, for hosts that have nothing better.
HostUtcTime SystemUtcNow();
