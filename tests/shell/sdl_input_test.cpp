// Host input through the real SDL event queue: key, button and motion events
// pushed into SDL's queue, taken by the window's event pump and turned by the
// keyboard processor's polls into the bytes the ST reads. Nothing that
// happens between two polls is lost or reordered.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bus/io_bus.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_input.h"
#include "host/sdl/x11_pointer.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SdlInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The host-key table and start state from the device-less start, then
        // the SDL host takes the input as the running machine does.
        HostSelect(&HeadlessHost);
        HeadlessReset();
        inputOptions = InputOptions{};
        ASSERT_TRUE(InputInit());
        HostSelect(&SdlHost);
        machine.cpu = CpuContext{};
        MfpPowerOn();
        IkbdPowerOn();
        InputAcquire();
    }
    void TearDown() override {
        InputUnacquire();
        HostSelect(nullptr);
        IoMapPage(AciaPage, nullptr);
        IoMapPage(MfpPage, nullptr);
        SDL_Quit();
    }

    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static void Key(SDL_Scancode code, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = code;
        Push(e);
    }
    static void Motion(int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        Push(e);
    }
    static void Button(uint8_t button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        Push(e);
    }
    // One frame's event pump, then the frame's sixteen keyboard ticks: all
    // the bytes they queued.
    static Bytes Frame() {
        SdlDisplayPumpEvents();
        Bytes out;
        for (int tick = 0; tick < 16; ++tick) {
            IkbdPoll();
            uint8_t b;
            while (IkbdQueuePop(&b)) out.push_back(b);
        }
        return out;
    }
};

TEST_F(SdlInput, KeysOfOneFrameArriveInOrderWithTheirShift) {
    // "A!a" typed between two frames: Shift, a, 1 with Shift, then a alone.
    Key(SDL_SCANCODE_LSHIFT, true);
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_1, true);
    Key(SDL_SCANCODE_1, true, true);  // the host's auto-repeat is not a key change
    Key(SDL_SCANCODE_1, false);
    Key(SDL_SCANCODE_LSHIFT, false);
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_F11, true);  // the emulator's own key: never sent
    Key(SDL_SCANCODE_F11, false);
    EXPECT_EQ(Frame(), (Bytes{0x2A, 0x1E, 0x9E, 0x02, 0x82, 0xAA, 0x1E, 0x9E}));
    EXPECT_EQ(Frame(), Bytes{});
}

TEST_F(SdlInput, MotionOfOneFrameAddsUpAndAShortClickIsPressThenRelease) {
    for (int i = 0; i < 8; ++i) Motion(25, -3);
    EXPECT_EQ(Frame(), (Bytes{0xF8, 0x7F, 0xE8, 0xF8, 0x49, 0x00}));
    // One motion of 300: no wrap, three packets.
    Motion(300, 0);
    EXPECT_EQ(Frame(), (Bytes{0xF8, 0x7F, 0x00, 0xF8, 0x7F, 0x00, 0xF8, 0x2E, 0x00}));
    // A left click between two frames, a right click, a middle click (no ST
    // button): press then release each.
    Button(SDL_BUTTON_LEFT, true);
    Button(SDL_BUTTON_LEFT, false);
    Button(SDL_BUTTON_MIDDLE, true);
    Button(SDL_BUTTON_MIDDLE, false);
    Button(SDL_BUTTON_RIGHT, true);
    Button(SDL_BUTTON_RIGHT, false);
    EXPECT_EQ(Frame(), (Bytes{0xFA, 0x00, 0x00, 0xF9, 0x00, 0x00, 0xF8, 0x00, 0x00}));
}

TEST_F(SdlInput, AltEnterSwitchesFullScreenAndTheStDoesNotSeeThatEnter) {
    Key(SDL_SCANCODE_LALT, true);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.mod = KMOD_LALT;
    Push(e);
    Key(SDL_SCANCODE_RETURN, false);
    Key(SDL_SCANCODE_LALT, false);
    Key(SDL_SCANCODE_RETURN, true);  // Enter alone is the ST's
    EXPECT_EQ(Frame(), (Bytes{0x38, 0xB8, 0x1C}));
}

TEST_F(SdlInput, EventsInTheMenuAreNotTheMachinesInput) {
    InputUnacquire();
    Key(SDL_SCANCODE_Q, true);
    Motion(10, 10);
    Button(SDL_BUTTON_LEFT, true);
    SdlDisplayPumpEvents();
    InputAcquire();
    Key(SDL_SCANCODE_W, true);
    EXPECT_EQ(Frame(), (Bytes{0x11}));
}

}  // namespace

// Raw pointer values turned into motion, device by device: a mouse's values
// are motion; a tablet's are places, scaled from its range to the screen,
// with fractions carried; a repeated event and a start move nothing.
TEST(RawPointer, MotionFromMotionAndFromPlaces) {
    struct Event {
        unsigned long time;
        bool hasX, hasY;
        double x, y;
        double dx, dy;  // expected motion
    };
    struct Case {
        const char* name;
        RawPointerDevice device;
        std::vector<Event> events;
    };
    RawPointerDevice mouse;
    RawPointerDevice tablet;  // 0..65536 over a 2048 x 1024 screen
    tablet.positions = true;
    tablet.max[0] = tablet.max[1] = 65536;
    tablet.screen[0] = 2048;
    tablet.screen[1] = 1024;
    RawPointerDevice unranged;  // places in screen pixels
    unranged.positions = true;
    const std::vector<Case> cases = {
        {"mouse",
         mouse,
         {{1, true, true, 5.7, -3.2, 5, -3},
          {2, true, false, -4, 0, -4, 0},
          {2, true, false, -4, 0, 0, 0},
          {3, true, true, 1, 1, 1, 1}}},
        {"tablet",
         tablet,
         {{1, true, true, 32768, 32768, 0, 0},
          {2, true, true, 32768 + 3840, 32768 - 6400, 120, -100},
          {3, true, true, 32768, 32768, -120, 100},
          // 20 device units are 0.625 pixels: the second adds up to one.
          {4, true, false, 32788, 0, 0, 0},
          {5, true, false, 32808, 0, 1, 0},
          {5, true, false, 32808, 0, 0, 0}}},
        {"unranged places",
         unranged,
         {{1, true, true, 300, 200, 0, 0},
          {2, true, true, 420, 280, 120, 80},
          {3, false, true, 0, 200, 0, -80},
          {4, true, true, 300, 200, -120, 0}}},
    };
    for (const Case& c : cases) {
        RawPointerDevice device = c.device;
        for (size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            const bool has[2] = {e.hasX, e.hasY};
            const double v[2] = {e.x, e.y};
            double dx = 0, dy = 0;
            RawPointerMotion(device, e.time, has, v, &dx, &dy);
            EXPECT_EQ(dx, e.dx) << c.name << " event " << i;
            EXPECT_EQ(dy, e.dy) << c.name << " event " << i;
        }
    }
}

// A device that calls its values motion but ends each read on the pointer's
// place is taken for one of places after two such reads; a mouse whose
// motion once equals the pointer's place is not.
TEST(RawPointer, PlacesFoundOnTheDeviceThatSaysMotion) {
    RawPointerDevice nested;
    const double first[2] = {300, 200}, second[2] = {310, 210};
    EXPECT_TRUE(RawPointerLooksLikePlaces(nested, first, 300, 200));
    EXPECT_FALSE(nested.positions);
    EXPECT_TRUE(RawPointerLooksLikePlaces(nested, second, 310, 210));
    EXPECT_TRUE(nested.positions);

    RawPointerDevice mouse;
    const double move[2] = {12, 8}, other[2] = {3, -2}, tiny[2] = {1, 1};
    EXPECT_TRUE(RawPointerLooksLikePlaces(mouse, move, 12, 8));  // once, by chance
    EXPECT_FALSE(RawPointerLooksLikePlaces(mouse, other, 15, 6));
    EXPECT_TRUE(RawPointerLooksLikePlaces(mouse, move, 12, 8));  // the count started again
    EXPECT_FALSE(mouse.positions);
    EXPECT_FALSE(RawPointerLooksLikePlaces(mouse, tiny, 1, 1));  // too near the corner to tell
    EXPECT_FALSE(RawPointerLooksLikePlaces(mouse, tiny, 1, 1));
    EXPECT_FALSE(mouse.positions);
}
