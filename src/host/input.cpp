#include "host/input.h"

#include "host/host_dialogs.h"

#include <algorithm>
#include <cstring>
#include <deque>

InputOptions inputOptions;
bool joystickPresent = false;
bool inputAcquired = false;
uint8_t joystickByte = 0;
int joystickOverride = -1;
uint8_t HostKeyTable[HostKeyCount] = {};

namespace {

int joystickSearch = 0;  // polls since the last look for a controller
uint8_t currentKeys[HostKeyCount];
uint8_t previousKeys[HostKeyCount];
// The keys that changed at the last poll, in the order they changed.
uint8_t keyEdges[HostKeyCount];
int keyEdgeCount = 0;
// Keys pressed at some poll since TakeKeyPress last looked at them.
bool pressedSince[HostKeyCount];
// Keys held when the devices were taken and not let go since.
bool heldSinceAcquire[HostKeyCount];
// The mouse buttons as the polls have seen them (bit 7 = pressed).
uint8_t mouseButtons[2];

constexpr int32_t AxisThreshold = 500;

// Host keys whose ST scancode differs from the DIK code.
struct KeyRow {
    uint8_t dik;
    uint8_t scancode;
};
constexpr KeyRow remappedKeys[] = {
    {0x9D, 0x1D},                              // Right Control: Control
    {0x37, 0x66},                              // keypad *
    {0x46, 0x61},                              // Scroll Lock: Undo
    {0xC5, 0x62},                              // Pause: Help (Print Screen takes screenshots)
    {0xB5, 0x65},                              // keypad /
    {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69},  // keypad 7 8 9
    {0x4A, 0x4A},                              // keypad -
    {0x4B, 0x6A}, {0x4C, 0x6B}, {0x4D, 0x6C},  // keypad 4 5 6
    {0x4E, 0x4E},                              // keypad +
    {0x4F, 0x6D}, {0x50, 0x6E}, {0x51, 0x6F},  // keypad 1 2 3
    {0x52, 0x70},                              // keypad 0
    {0xD2, 0x52},                              // Insert
    {0xC9, 0x53},                              // Page Up: Delete
    {0xC7, 0x48},                              // Home: cursor up
    {0xD3, 0x4B},                              // Delete: cursor left
    {0xCF, 0x50},                              // End: cursor down
    {0xD1, 0x4D},                              // Page Down: cursor right
};

void BuildHostKeyTable() {
    std::memset(HostKeyTable, 0, sizeof HostKeyTable);
    // Escape, main block, Shifts, Left Control, Left Alt, Space, Caps Lock, F1-F10.
    for (int k = 0x01; k <= 0x44; ++k) {
        if (k != 0x37) HostKeyTable[k] = static_cast<uint8_t>(k);
    }
    for (const KeyRow& row : remappedKeys) HostKeyTable[row.dik] = row.scancode;
}

void ClearKeys() {
    std::memset(currentKeys, 0, sizeof currentKeys);
    std::memset(previousKeys, 0, sizeof previousKeys);
    std::memset(pressedSince, 0, sizeof pressedSince);
    std::memset(heldSinceAcquire, 0, sizeof heldSinceAcquire);
    keyEdgeCount = 0;
}

bool ChangedThisPoll(uint8_t code) {
    for (int i = 0; i < keyEdgeCount; ++i)
        if (keyEdges[i] == code) return true;
    return false;
}

bool Down(const uint8_t* keys, int code) {
    return code >= 0 && code < HostKeyCount && (keys[code] & HostKeyDownBit) != 0;
}

}  // namespace

const char* InputErrorText(int code) {
    switch (code) {
        case 100:
            return "Could not create main SDL input object";
        case 101:
            return "Could not create SDL Mouse Device";
        case 102:
            return "Unable to set the SDL Mouse data format.";
        case 103:
            return "Unable to set the SDL Mouse cooperative level.";
        case 201:
            return "Could not create SDL Keyboard Device";
        case 202:
            return "Unable to set the SDL Keyboard data format.";
        case 203:
            return "Unable to set the SDL Keyboard cooperative level.";
        default:
            return nullptr;
    }
}

bool InputInit() {
    const int failure = Host().startInput ? Host().startInput() : 0;
    if (failure != 0) {
        const char* text = InputErrorText(failure);
        MessageBox(text ? text : "Input Error", "Input Error", MessageIcon::Warning);
        return false;
    }
    BuildHostKeyTable();
    ApplyArrowKeySetting();
    ClearKeys();
    mouseButtons[0] = mouseButtons[1] = 0;
    HostQueueClear();
    joystickByte = 0;
    inputAcquired = false;
    joystickPresent = Host().joystickPresent();
    joystickSearch = 0;
    return true;
}

void InputShutdown() { InputUnacquire(); }

void InputAcquire() {
    Host().acquireInput();
    ClearKeys();
    inputAcquired = true;
    // The keys and buttons held now are the baseline: a key held while the
    // menu was open shows no press edge when the machine resumes, and what
    // happened before now is not the machine's input.
    HostQueueClear();
    uint8_t keys[HostKeyCount];
    if (Host().readKeyboard(keys)) {
        std::memcpy(currentKeys, keys, sizeof keys);
        std::memcpy(previousKeys, keys, sizeof keys);
        for (int k = 0; k < HostKeyCount; ++k) heldSinceAcquire[k] = Down(keys, k);
    }
    HostMouse m{};
    if (Host().readMouse(&m)) {
        mouseButtons[0] = m.buttons[0] & 0x80;
        mouseButtons[1] = m.buttons[1] & 0x80;
    }
}

void InputUnacquire() {
    if (inputAcquired) Host().releaseInput();
    inputAcquired = false;
}

void KeyboardPoll() {
    std::memcpy(previousKeys, currentKeys, sizeof currentKeys);
    keyEdgeCount = 0;
    uint8_t keys[HostKeyCount];
    if (!Host().readKeyboard(keys)) {
        Host().acquireInput();
        return;  // the queued changes wait for a poll that can read
    }
    // Queued changes in order, each key changing at most once a poll: a
    // press and release of one key between two polls reach the machine as
    // a press at this poll and a release at the next.
    std::deque<HostKeyEvent>& queue = hostInput.keys;
    while (!queue.empty()) {
        const HostKeyEvent e = queue.front();
        if (Down(currentKeys, e.dik) == e.down) {  // no change
            queue.pop_front();
            continue;
        }
        if (ChangedThisPoll(e.dik)) break;
        queue.pop_front();
        currentKeys[e.dik] = e.down ? HostKeyDownBit : 0;
        heldSinceAcquire[e.dik] = false;
        keyEdges[keyEdgeCount++] = e.dik;
        if (e.down) pressedSince[e.dik] = true;
    }
}

bool TakeKeyPress(int code) {
    if (code < 0 || code >= HostKeyCount || !pressedSince[code]) return false;
    pressedSince[code] = false;
    return true;
}

int KeyEdges(const uint8_t** codes) {
    *codes = keyEdges;
    return keyEdgeCount;
}

void ScancodesDown(uint8_t down[ScancodeBytes], uint8_t kept[ScancodeBytes]) {
    std::memset(down, 0, ScancodeBytes);
    std::memset(kept, 0, ScancodeBytes);
    // Mostly nothing is held: whole words of the key array are skipped.
    for (int at = 0; at < HostKeyCount; at += 8) {
        uint64_t word;
        std::memcpy(&word, currentKeys + at, sizeof word);
        if (!word) continue;
        for (int k = at; k < at + 8; ++k) {
            // The last code is past the keys the keyboard processor scans.
            const uint8_t scancode = k < HostKeyCount - 1 ? HostKeyTable[k] : 0;
            if (!(currentKeys[k] & HostKeyDownBit) || !scancode || scancode >= 8 * ScancodeBytes)
                continue;
            uint8_t* const bits = heldSinceAcquire[k] ? kept : down;
            bits[scancode >> 3] |= static_cast<uint8_t>(1u << (scancode & 7));
        }
    }
}

bool KeyHeldSinceAcquire(int code) {
    return code >= 0 && code < HostKeyCount && heldSinceAcquire[code];
}

bool KeyDown(int code) { return Down(currentKeys, code); }
bool KeyPressed(int code) { return Down(currentKeys, code) && !Down(previousKeys, code); }
bool KeyReleased(int code) { return !Down(currentKeys, code) && Down(previousKeys, code); }
void MousePoll(MouseReport* report) {
    *report = MouseReport{};
    HostMouse m{};
    if (!Host().readMouse(&m)) {
        Host().acquireInput();
        return;  // the queued motion and clicks wait for a poll that can read
    }
    // All motion queued since the previous poll adds up; each button changes
    // at most once a poll, so a click shorter than a poll is a press at this
    // poll and a release at the next (the motion after it waits with it).
    bool changed[2] = {false, false};
    int64_t dx = 0, dy = 0;
    std::deque<HostMouseEvent>& queue = hostInput.mouse;
    while (!queue.empty()) {
        const HostMouseEvent e = queue.front();
        if (e.button < 0) {
            dx += e.dx;
            dy += e.dy;
        } else if (e.button < 2) {
            const uint8_t state = e.down ? 0x80 : 0;
            if (state != mouseButtons[e.button]) {
                if (changed[e.button]) break;
                mouseButtons[e.button] = state;
                changed[e.button] = true;
            }
        }
        queue.pop_front();
    }
    report->dx = static_cast<int32_t>(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX));
    report->dy = static_cast<int32_t>(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX));
    report->left = mouseButtons[0] ? 1 : 0;
    report->right = mouseButtons[1] ? 1 : 0;
    report->leftChanged = changed[0] ? 1 : 0;
    report->rightChanged = changed[1] ? 1 : 0;
}

void JoystickPoll() {
    joystickByte = 0;
    // A controller plugged in after the start (in a browser, one the user
    // first touches after the page loaded) is looked for about once a second.
    if (!joystickPresent) {
        if (++joystickSearch < 50) return;
        joystickSearch = 0;
        joystickPresent = Host().joystickPresent();
    }
    if (!joystickPresent || !inputOptions.useJoystick) return;
    // A failed read takes the device again and tries once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HostJoystick s{};
        if (!Host().readJoystick(&s)) {
            Host().acquireInput();
            continue;
        }
        uint8_t b = 0;
        if (s.y > AxisThreshold) b |= JoystickDown;
        if (s.y < -AxisThreshold) b |= JoystickUp;
        if (s.x < -AxisThreshold) b |= JoystickLeft;
        if (s.x > AxisThreshold) b |= JoystickRight;
        if (s.buttons[0] & 0x80) b |= JoystickFire;
        joystickByte = b;
        return;
    }
}

uint8_t JoystickState() {
    if (joystickOverride >= 0) return static_cast<uint8_t>(joystickOverride);
    return joystickPresent && inputOptions.useJoystick ? joystickByte : 0;
}

void InputGetHeld(uint8_t keys[HostKeyCount], bool* left, bool* right) {
    std::memcpy(keys, currentKeys, sizeof currentKeys);
    *left = mouseButtons[0] != 0;
    *right = mouseButtons[1] != 0;
}

void InputSetHeld(const uint8_t keys[HostKeyCount], bool left, bool right) {
    ClearKeys();
    HostQueueClear();
    for (int k = 0; k < HostKeyCount; ++k) currentKeys[k] = keys[k] & HostKeyDownBit;
    std::memcpy(previousKeys, currentKeys, sizeof currentKeys);
    mouseButtons[0] = left ? 0x80 : 0;
    mouseButtons[1] = right ? 0x80 : 0;
}

void ApplyArrowKeySetting() {
    const bool joystick = inputOptions.arrowForJoystick;
    HostKeyTable[DikUp] = joystick ? 0 : 0x48;
    HostKeyTable[DikDown] = joystick ? 0 : 0x50;
    HostKeyTable[DikLeft] = joystick ? 0 : 0x4B;
    HostKeyTable[DikRight] = joystick ? 0 : 0x4D;
}
