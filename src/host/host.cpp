/*
 * Holds the host table and clock in use and the input queue that hosts fill. Each queue function
 * checks range and room first, then asks the optional tap, and only then stores the event, so the
 * tap sees just what would be queued. Both selections start on built-in tables and go back to them
 * on null, so the accessors work before start-up has chosen anything. The chosen tables are kept
 * by pointer and must outlive their use.
 */
#include "host/host.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The host before start-up chooses one: no devices, the system clock.
constexpr HostOps noHost{
    .name = "none",
    .acquireInput = [] { return false; },
    .releaseInput = [] {},
    .readKeyboard = [](uint8_t*) { return false; },
    .readMouse = [](HostMouse*) { return false; },
    .joystickPresent = [] { return false; },
    .readJoystick = [](HostJoystick*) { return false; },
    .utcNow = SystemUtcNow,
    .startInput = [] { return 0; },
};

const HostOps* selected = &noHost;

constexpr HostClockOps systemClock{
    .nowNs =
        [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
        },
    .sleepNs = [](int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); },
};

const HostClockOps* selectedClock = &systemClock;

}  // namespace

const HostClockOps& HostClock() { return *selectedClock; }

void HostClockSelect(const HostClockOps* ops) { selectedClock = ops ? ops : &systemClock; }

HostInputQueue hostInput;
bool (*hostInputTap)(const HostInputEvent& event) = nullptr;

namespace {

bool Tapped(const HostInputEvent& event) { return !hostInputTap || hostInputTap(event); }

}  // namespace

void HostQueueKey(int dik, bool down) {
    if (dik <= 0 || dik >= HostKeyCount || hostInput.keys.size() >= HostQueueMostKeys) return;
    if (!Tapped({HostInputKind::Key, dik, down, 0, 0})) return;
    hostInput.keys.push_back({static_cast<uint8_t>(dik), down});
}

void HostQueueButton(int button, bool down) {
    if (button < 0 || button > 2 || hostInput.mouse.size() >= HostQueueMostMouse) return;
    if (!Tapped({HostInputKind::Button, button, down, 0, 0})) return;
    hostInput.mouse.push_back({static_cast<int8_t>(button), down, 0, 0});
}

namespace {

int32_t AddSaturated(int32_t total, int32_t delta) {
    // The sum is taken in 64 bits, where two 32-bit values cannot overflow: 2147483647 plus 5
    // clamps back to 2147483647.
    const int64_t sum = int64_t{total} + delta;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

}  // namespace

void HostQueueMotion(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return;
    // A button event at the end stops merging, which keeps motion before and after a click apart:
    // moves of 5 and 3 join as 8, but a move after the click starts a new entry. The tap must
    // leave the mouse queue alone, since this answer is used after it runs.
    const bool merges = !hostInput.mouse.empty() && hostInput.mouse.back().button < 0;
    if (!merges && hostInput.mouse.size() >= HostQueueMostMouse) return;
    if (!Tapped({HostInputKind::Motion, -1, false, dx, dy})) return;
    if (merges) {
        HostMouseEvent& last = hostInput.mouse.back();
        last.dx = AddSaturated(last.dx, dx);
        last.dy = AddSaturated(last.dy, dy);
        return;
    }
    hostInput.mouse.push_back({-1, false, dx, dy});
}

void HostQueueClear() {
    // The tap's answer is ignored, so a clear cannot be refused.
    Tapped({HostInputKind::Clear, 0, false, 0, 0});
    hostInput.keys.clear();
    hostInput.mouse.clear();
}

const HostOps& Host() { return *selected; }

void HostSelect(const HostOps* ops) { selected = ops ? ops : &noHost; }

HostUtcTime SystemUtcNow() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    // For example, 90061 seconds after 1970 began is day 1, or 2 January, with 3661 seconds left,
    // which read 01:01:01.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    return {static_cast<int>(date.year()),
            static_cast<int>(unsigned(date.month())),
            static_cast<int>(unsigned(date.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}
