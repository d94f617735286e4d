#include "host/sdl/sdl_input.h"

#include "host/sdl/x11_pointer.h"

#include <SDL.h>

#include <array>
#include <cstring>
#include <deque>
#include <string>

#if TAVRO_HAS_X11
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#endif

namespace {

// Num Lock held is the fast-forward key: while the machine holds the input,
// the host's Num Lock state stays as it was when it took it, put back at each
// release. Only where the window system allows it (X11).
SDL_Window* inputWindow = nullptr;  // the display's window, set by it

#if TAVRO_HAS_X11
// The display SDL's window is on, for a connection of our own.
std::string WindowDisplayName() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* window = inputWindow;
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return {};
    return DisplayString(info.info.x11.display);
}

Display* X11Display() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

int numLockKept = -1;  // the locked state to keep, -1: unknown

void KeepNumLock() {
    numLockKept = -1;
    Display* d = X11Display();
    const unsigned mask = d ? XkbKeysymToModifiers(d, XK_Num_Lock) : 0;
    XkbStateRec state{};
    if (mask && XkbGetState(d, XkbUseCoreKbd, &state) == Success)
        numLockKept = (state.locked_mods & mask) ? 1 : 0;
}

void NumLockEdge(bool down) {
    Display* d = X11Display();
    const unsigned mask = d ? XkbKeysymToModifiers(d, XK_Num_Lock) : 0;
    if (down || numLockKept < 0 || !mask) return;
    XkbLockModifiers(d, XkbUseCoreKbd, mask, numLockKept ? mask : 0);
    XFlush(d);
    const SDL_Keymod mods = SDL_GetModState();
    SDL_SetModState(static_cast<SDL_Keymod>(numLockKept ? mods | KMOD_NUM : mods & ~KMOD_NUM));
}

// The pointer's place on the screen, asked of the X server itself: SDL's
// answer is only renewed by raw motion, which injected motion may not bring.
void PointerOnScreen(int* x, int* y) {
    Display* d = X11Display();
    Window root = 0, child = 0;
    int winX = 0, winY = 0;
    unsigned mask = 0;
    if (!d || !XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &winX, &winY, &mask))
        SDL_GetGlobalMouseState(x, y);
}
void (*displayLost)() = nullptr;

int DisplayLostHandler(Display*) {
    void (*lost)() = displayLost;
    displayLost = nullptr;  // once, whichever connection broke
    if (lost) lost();
    return 0;  // the library then ends the program
}

void WatchDisplayLoss(bool on) { XSetIOErrorHandler(on ? DisplayLostHandler : nullptr); }
#else
void (*displayLost)() = nullptr;
void WatchDisplayLoss(bool) {}
std::string WindowDisplayName() { return {}; }
void KeepNumLock() {}
void NumLockEdge(bool) {}
void PointerOnScreen(int* x, int* y) { SDL_GetGlobalMouseState(x, y); }
#endif

struct KeyPair {
    SDL_Scancode scancode;
    uint8_t dik;
};

// One row per key of a PC keyboard: SDL's position code, DirectInput's code.
constexpr KeyPair keyPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
};

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> BuildDikTable() {
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    for (const KeyPair& p : keyPairs) table[p.scancode] = p.dik;
    return table;
}
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> dikOfScancode = BuildDikTable();

SDL_GameController* controller = nullptr;
bool acquired = false;  // events are queued for the machine only while it holds the input

// The ST mouse moves by relative motion while the window holds the pointer.
// A pointer that moves in absolute positions (a virtual machine's, a
// tablet's, a remote desktop's injected motion) brings no relative motion
// there: then the pointer's own movement on the screen is mapped to the ST
// mouse, one pixel a count. A mouse's relative event reaches the program at
// an event pump after the pointer moved, so a movement is held back until
// two pumps have gone by and given up when relative motion comes meanwhile;
// for a while after relative motion nothing is mapped, so a mouse is never
// counted twice.
constexpr uint64_t PumpsHeld = 2;
constexpr uint64_t RelativeQuietMs = 500;
struct HeldMovement {
    int dx, dy;
    uint64_t pump;  // the pump count when it was seen
};
struct MappedPointer {
    int x = 0, y = 0;  // the pointer's place on the screen at the last poll
    std::deque<HeldMovement> held;
    uint64_t pumps = 0;
    uint64_t relativeAt = 0;  // SDL ticks of the last relative motion
    bool relativeEver = false;
};
MappedPointer pointer;

void StartMapping() {
    PointerOnScreen(&pointer.x, &pointer.y);
    pointer.held.clear();
}

void MapPointerMotion() {
    int x = 0, y = 0;
    PointerOnScreen(&x, &y);
    const int dx = x - pointer.x, dy = y - pointer.y;
    pointer.x = x;
    pointer.y = y;
    if (pointer.relativeEver && SDL_GetTicks64() - pointer.relativeAt < RelativeQuietMs) {
        pointer.held.clear();  // the relative motion tells it
        return;
    }
    while (!pointer.held.empty() && pointer.pumps - pointer.held.front().pump >= PumpsHeld) {
        HostQueueMotion(pointer.held.front().dx, pointer.held.front().dy);
        pointer.held.pop_front();
    }
    if (dx == 0 && dy == 0) return;
    if (!pointer.held.empty() && pointer.held.back().pump == pointer.pumps) {
        pointer.held.back().dx += dx;
        pointer.held.back().dy += dy;
    } else {
        pointer.held.push_back({dx, dy, pointer.pumps});
    }
}

// On X11 the motion comes from the raw device events read on our own
// connection (see x11_pointer.h), SDL's relative motion events are left
// aside; elsewhere, or where that cannot start, they are the motion.
bool RawPointerWanted() {
    if (X11PointerStarted()) return true;
    static bool tried = false;
    if (tried) return false;
    const std::string name = WindowDisplayName();
    if (name.empty()) return false;
    tried = true;
    return X11PointerStart(name);
}

bool Acquire() {
    KeepNumLock();
    if (RawPointerWanted()) {
        int dx = 0, dy = 0;
        X11PointerRead(&dx, &dy);  // what moved while released is not the machine's
        X11PointerForget();
    }
    SDL_SetRelativeMouseMode(SDL_TRUE);
    SDL_GetRelativeMouseState(nullptr, nullptr);  // motion from now on
    StartMapping();
    acquired = true;
    return true;
}

void Release() {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    acquired = false;
}

bool ReadKeyboard(uint8_t keys[HostKeyCount]) {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (!state) return false;
    std::memset(keys, 0, HostKeyCount);
    for (const KeyPair& p : keyPairs)
        if (p.scancode < count && state[p.scancode]) keys[p.dik] = HostKeyDownBit;
    return true;
}

bool ReadMouse(HostMouse* mouse) {
    if (acquired) MapPointerMotion();
    int dx = 0, dy = 0;
    const Uint32 buttons = SDL_GetRelativeMouseState(&dx, &dy);
    *mouse = HostMouse{};
    mouse->dx = dx;
    mouse->dy = dy;
    mouse->buttons[0] = (buttons & SDL_BUTTON_LMASK) ? 0x80 : 0;
    mouse->buttons[1] = (buttons & SDL_BUTTON_RMASK) ? 0x80 : 0;
    mouse->buttons[2] = (buttons & SDL_BUTTON_MMASK) ? 0x80 : 0;
    return true;
}

bool JoystickPresent() {
    if (controller) return true;
    // Started once: the program asks again while none is present.
    static const bool started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!started) return false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i) && (controller = SDL_GameControllerOpen(i))) return true;
    }
    return false;
}

// Axes scaled from SDL's -32768..32767 to -1000..1000.
int32_t Axis(SDL_GameControllerAxis axis) {
    return static_cast<int32_t>(SDL_GameControllerGetAxis(controller, axis)) * HostAxisMax / 32767;
}

bool ReadJoystick(HostJoystick* stick) {
    if (!controller) return false;
    SDL_GameControllerUpdate();
    *stick = HostJoystick{};
    stick->x = Axis(SDL_CONTROLLER_AXIS_LEFTX);
    stick->y = Axis(SDL_CONTROLLER_AXIS_LEFTY);
    stick->buttons[0] = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_A) ? 0x80 : 0;
    return true;
}

// The steps that can fail on SDL, by the codes of the input table: the
// event system (100), relative mouse motion (103), the keyboard state (201).
int StartInput() {
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return 100;
    int count = 0;
    if (!SDL_GetKeyboardState(&count) || count <= 0) return 201;
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return 103;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    return 0;
}

}  // namespace

void SdlInputWindow(SDL_Window* window) { inputWindow = window; }

void SdlInputEvent(const SDL_Event& e) {
    if (!acquired) return;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (!e.key.repeat) {
                HostQueueKey(DikOfScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
                if (e.key.keysym.scancode == SDL_SCANCODE_NUMLOCKCLEAR)
                    NumLockEdge(e.type == SDL_KEYDOWN);
            }
            break;
        case SDL_MOUSEMOTION:
            if (X11PointerStarted()) break;  // the raw events tell it
            // Without relative mode (refused by the window system) SDL
            // reports the pointer's own movement here, nothing to map.
            pointer.relativeAt = SDL_GetTicks64();
            pointer.relativeEver = true;
            pointer.held.clear();
            HostQueueMotion(e.motion.xrel, e.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                               : e.button.button == SDL_BUTTON_RIGHT  ? 1
                               : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                      : -1;
            HostQueueButton(button, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        default:
            break;
    }
}

void SdlInputPumping() {
    int dx = 0, dy = 0;
    // Read also while released, so the events do not pile up.
    if (!X11PointerRead(&dx, &dy) || !acquired) return;
    pointer.relativeAt = SDL_GetTicks64();
    pointer.relativeEver = true;
    pointer.held.clear();
    HostQueueMotion(dx, dy);
}

void SdlInputPumped() { ++pointer.pumps; }

void SdlOnDisplayLost(void (*lost)()) {
    displayLost = lost;
    WatchDisplayLoss(lost != nullptr);
}

int DikOfScancode(int scancode) {
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? dikOfScancode[scancode] : 0;
}

const HostOps SdlHost = {
    .name = "sdl",
    .acquireInput = Acquire,
    .releaseInput = Release,
    .readKeyboard = ReadKeyboard,
    .readMouse = ReadMouse,
    .joystickPresent = JoystickPresent,
    .readJoystick = ReadJoystick,
    .utcNow = SystemUtcNow,
    .startInput = StartInput,
};
