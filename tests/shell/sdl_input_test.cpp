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
