#include "host/host.h"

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

const HostOps& Host() { return *selected; }

void HostSelect(const HostOps* ops) { selected = ops ? ops : &noHost; }

HostUtcTime SystemUtcNow() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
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
