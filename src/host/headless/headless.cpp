/*
 * Gives the emulator a host whose input devices and clock are plain variables set by a test or a
 * script. Setters write the shared device record and, for keys, mouse buttons and motion, also
 * queue events through the host layer; the functions in the host table then answer reads from the
 * same record. A script is parsed whole into a list of actions, and running a frame replays the
 * matching ones through those same setters, so scripted and direct input take one path. The caller
 * must run each frame number itself, since nothing here advances time.
 */
#include "host/headless/headless.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Zeroed, it is the start state: keys up, no controller, reads succeeding and the system clock in
// use.
struct HeadlessDevices {
    uint8_t keys[HostKeyCount];
    HostMouse mouse;  // motion since the last read, current buttons
    bool joystickConnected;
    HostJoystick joystick;
    bool failReads;
    int inputStartFailure;  // the code startInput reports, 0 = success
    bool fixedClock;
    HostUtcTime clock;
};

HeadlessDevices devices{};

bool ReadKeyboard(uint8_t keys[HostKeyCount]) {
    if (devices.failReads) return false;
    std::memcpy(keys, devices.keys, HostKeyCount);
    return true;
}

// Nothing here writes dx, dy or wheel, so they read as 0.
bool ReadMouse(HostMouse* mouse) {
    if (devices.failReads) return false;
    *mouse = devices.mouse;  // the buttons; motion travels the input queue
    return true;
}

bool ReadJoystick(HostJoystick* stick) {
    if (devices.failReads || !devices.joystickConnected) return false;
    *stick = devices.joystick;
    return true;
}

HostUtcTime UtcNow() { return devices.fixedClock ? devices.clock : SystemUtcNow(); }

}  // namespace

const HostOps HeadlessHost{
    .name = "headless",
    .acquireInput = [] { return true; },
    .releaseInput = [] {},
    .readKeyboard = ReadKeyboard,
    .readMouse = ReadMouse,
    .joystickPresent = [] { return devices.joystickConnected; },
    .readJoystick = ReadJoystick,
    .utcNow = UtcNow,
    .startInput = [] { return devices.inputStartFailure; },
};

void HeadlessReset() {
    devices = HeadlessDevices{};
    HostQueueClear();
    // Empty text has no lines to refuse, so this always succeeds and replaces the old script with
    // an empty one.
    HeadlessLoadScript("");
}

void HeadlessPressKey(int dik) {
    // The check guards the array index. HostQueueKey also refuses code 0, so that code changes the
    // state but queues no event.
    if (dik < 0 || dik >= HostKeyCount) return;
    devices.keys[dik] = HostKeyDownBit;
    HostQueueKey(dik, true);
}

void HeadlessReleaseKey(int dik) {
    if (dik < 0 || dik >= HostKeyCount) return;
    devices.keys[dik] = 0;
    HostQueueKey(dik, false);
}

void HeadlessMoveMouse(int32_t dx, int32_t dy) { HostQueueMotion(dx, dy); }

void HeadlessSetMouseButtons(bool left, bool right) {
    const uint8_t state[2] = {static_cast<uint8_t>(left ? 0x80 : 0),
                              static_cast<uint8_t>(right ? 0x80 : 0)};
    for (int b = 0; b < 2; ++b) {
        if (devices.mouse.buttons[b] == state[b]) continue;
        devices.mouse.buttons[b] = state[b];
        HostQueueButton(b, state[b] != 0);
    }
}

void HeadlessConnectJoystick(bool present) { devices.joystickConnected = present; }

void HeadlessSetJoystick(int32_t x, int32_t y, bool fire) {
    devices.joystick.x = x;
    devices.joystick.y = y;
    devices.joystick.buttons[0] = fire ? 0x80 : 0;
}

void HeadlessSetJoystickBits(uint8_t bits) {
    // Left wins over right, and up over down, when both bits are set. 0x89 gives x 1000, y -1000
    // and fire: 0x08 pushes right, 0x01 pushes up and 0x80 fires.
    const int32_t x = (bits & 0x04) ? -HostAxisMax : (bits & 0x08) ? HostAxisMax : 0;
    const int32_t y = (bits & 0x01) ? -HostAxisMax : (bits & 0x02) ? HostAxisMax : 0;
    HeadlessSetJoystick(x, y, (bits & 0x80) != 0);
}

void HeadlessFailReads(bool fail) { devices.failReads = fail; }

// The code stays in force for every later start until it is set again or HeadlessReset clears it.
void HeadlessFailInputStart(int code) { devices.inputStartFailure = code; }

void HeadlessSetUtcTime(const HostUtcTime& time) {
    devices.fixedClock = true;
    devices.clock = time;
}

void HeadlessFollowSystemClock() { devices.fixedClock = false; }

// ---------------------------------------------------------------------------
// Script

namespace {

enum class ScriptVerb { Press, Release, Mouse, Buttons, Joystick, Utc };

struct ScriptAction {
    int frame;
    ScriptVerb verb;
    int32_t a, b;
    HostUtcTime time;
};

std::vector<ScriptAction> script;

// Decimal, or hexadecimal with a 0x prefix (a leading 0 alone is still decimal).
bool ParseNumber(const std::string& word, int32_t* value) {
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const std::string digits = hex ? word.substr(2) : word;
    if (digits.empty() || digits[0] == '+' || std::isspace(static_cast<unsigned char>(digits[0]))) {
        return false;
    }
    size_t used = 0;
    long long parsed = 0;
    try {
        // stoll throws when it finds no digits or overflows long long. A word such as 12ab parses
        // as 12 with used at 2, which the length check below refuses.
        parsed = std::stoll(digits, &used, hex ? 16 : 10);
    } catch (...) {
        return false;
    }
    // A number that does not fit is refused, not cut to its low bits.
    if (used != digits.size() || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool ParseLine(const std::string& line, ScriptAction* action) {
    std::istringstream in(line);
    std::string frame, verb, x, y, extra;
    in >> frame >> verb >> x >> y >> extra;
    int32_t f = 0;
    // Words that the line lacks stay empty, so a short line fails here or at the word counts
    // below, and a fifth word makes it too long.
    if (!ParseNumber(frame, &f) || f < 0 || !extra.empty()) return false;
    action->frame = f;
    const bool one = !x.empty() && y.empty();
    const bool two = !y.empty();
    if ((verb == "press" || verb == "release") && one) {
        action->verb = verb == "press" ? ScriptVerb::Press : ScriptVerb::Release;
        return ParseNumber(x, &action->a) && action->a >= 0 && action->a < HostKeyCount;
    }
    if (verb == "joystick" && one) {
        action->verb = ScriptVerb::Joystick;
        return ParseNumber(x, &action->a) && action->a >= 0 && action->a <= 0xFF;
    }
    if ((verb == "mouse" || verb == "buttons") && two) {
        action->verb = verb == "mouse" ? ScriptVerb::Mouse : ScriptVerb::Buttons;
        return ParseNumber(x, &action->a) && ParseNumber(y, &action->b);
    }
    if (verb == "utc" && two) {
        action->verb = ScriptVerb::Utc;
        HostUtcTime& t = action->time;
        char tail = 0;
        // The %c catches trailing characters: 12:30:456 reads 12, 30 and 45, then 6 as the tail,
        // giving 4 matches instead of 3.
        return std::sscanf(x.c_str(), "%4d-%2d-%2d%c", &t.year, &t.month, &t.day, &tail) == 3 &&
               std::sscanf(y.c_str(), "%2d:%2d:%2d%c", &t.hour, &t.minute, &t.second, &tail) == 3 &&
               t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 &&
               t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
    }
    return false;
}

}  // namespace

int HeadlessLoadScript(const char* text) {
    // Actions gather in a local list, so a bad line returns before the current script is touched.
    std::vector<ScriptAction> actions;
    std::istringstream in(text ? text : "");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t first = line.find_first_not_of(" \t\r");
        // Skipped lines still count, so a bad line after one comment line is reported as 2.
        if (first == std::string::npos || line[first] == '#') continue;
        ScriptAction a{};
        if (!ParseLine(line, &a)) return number;
        actions.push_back(a);
    }
    script = std::move(actions);
    return 0;
}

void HeadlessScriptFrame(int frame) {
    // The whole list is scanned and nothing is removed, so lines need not be sorted by frame, and
    // running a frame twice repeats its actions.
    for (const ScriptAction& a : script) {
        if (a.frame != frame) continue;
        switch (a.verb) {
            case ScriptVerb::Press:
                HeadlessPressKey(a.a);
                break;
            case ScriptVerb::Release:
                HeadlessReleaseKey(a.a);
                break;
            case ScriptVerb::Mouse:
                HeadlessMoveMouse(a.a, a.b);
                break;
            case ScriptVerb::Buttons:
                HeadlessSetMouseButtons(a.a != 0, a.b != 0);
                break;
            case ScriptVerb::Joystick:
                HeadlessSetJoystickBits(static_cast<uint8_t>(a.a));
                break;
            case ScriptVerb::Utc:
                HeadlessSetUtcTime(a.time);
                break;
        }
    }
}
