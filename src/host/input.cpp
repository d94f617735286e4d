#include "host/input.h"

#include "host/host_dialogs.h"

#include <cstring>

InputOptions inputOptions;
bool joystickPresent = false;
bool inputAcquired = false;
uint8_t joystickByte = 0;
uint8_t HostKeyTable[HostKeyCount] = {};

namespace {

uint8_t currentKeys[HostKeyCount];
uint8_t previousKeys[HostKeyCount];
HostMouse currentMouse;
HostMouse previousMouse;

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
    {0xB7, 0x62},                              // Print Screen: Help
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
    currentMouse = previousMouse = HostMouse{};
    joystickByte = 0;
    inputAcquired = false;
    joystickPresent = Host().joystickPresent();
    return true;
}

void InputShutdown() { InputUnacquire(); }

void InputAcquire() {
    Host().acquireInput();
    ClearKeys();
    inputAcquired = true;
    // The keys held now are the baseline: a key held while the menu was open
    // shows no press edge when the machine resumes.
    uint8_t keys[HostKeyCount];
    if (Host().readKeyboard(keys)) {
        std::memcpy(currentKeys, keys, sizeof keys);
        std::memcpy(previousKeys, keys, sizeof keys);
    }
}

void InputUnacquire() {
    if (inputAcquired) Host().releaseInput();
    inputAcquired = false;
}

void KeyboardPoll() {
    std::memcpy(previousKeys, currentKeys, sizeof currentKeys);
    uint8_t keys[HostKeyCount];
    if (Host().readKeyboard(keys)) {
        std::memcpy(currentKeys, keys, sizeof keys);
    } else {
        Host().acquireInput();
    }
}

bool KeyDown(int code) { return Down(currentKeys, code); }
bool KeyPressed(int code) { return Down(currentKeys, code) && !Down(previousKeys, code); }
bool KeyReleased(int code) { return !Down(currentKeys, code) && Down(previousKeys, code); }
bool KeysChanged() { return std::memcmp(currentKeys, previousKeys, sizeof currentKeys) != 0; }

void MousePoll(MouseReport* report) {
    *report = MouseReport{};
    previousMouse = currentMouse;
    HostMouse m{};
    if (!Host().readMouse(&m)) {
        Host().acquireInput();
        return;
    }
    currentMouse = m;
    report->dx = m.dx;
    report->dy = m.dy;
    report->left = (m.buttons[0] & 0x80) ? 1 : 0;
    report->right = (m.buttons[1] & 0x80) ? 1 : 0;
    report->leftChanged = report->left ^ ((previousMouse.buttons[0] & 0x80) ? 1 : 0);
    report->rightChanged = report->right ^ ((previousMouse.buttons[1] & 0x80) ? 1 : 0);
}

void JoystickPoll() {
    joystickByte = 0;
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

uint8_t JoystickState() { return joystickPresent && inputOptions.useJoystick ? joystickByte : 0; }

void ApplyArrowKeySetting() {
    const bool joystick = inputOptions.arrowForJoystick;
    HostKeyTable[DikUp] = joystick ? 0 : 0x48;
    HostKeyTable[DikDown] = joystick ? 0 : 0x50;
    HostKeyTable[DikLeft] = joystick ? 0 : 0x4B;
    HostKeyTable[DikRight] = joystick ? 0 : 0x4D;
}
