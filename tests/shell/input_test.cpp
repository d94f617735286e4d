// Host input: the host-key table, the arrow-key rule, edges across the menu
// and the joystick thresholds.
#include <gtest/gtest.h>

#include "host/headless/headless.h"
#include "host/host.h"
#include "host/host_dialogs.h"
#include "host/input.h"
#include "shell/frame_driver.h"

namespace {

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        HostSelect(&HeadlessHost);
        HeadlessReset();
        inputOptions = InputOptions{};
        ASSERT_TRUE(InputInit());
    }
    void TearDown() override { InputShutdown(); }
};

TEST_F(Input, HostKeyTableRows) {
    struct Row {
        int dik;
        uint8_t st;
    };
    const Row rows[] = {
        {0x01, 0x01}, {0x1E, 0x1E}, {0x36, 0x36}, {0x38, 0x38}, {0x44, 0x44},  // same codes
        {0x37, 0x66}, {0x9D, 0x1D}, {0x46, 0x61}, {0xC5, 0x62}, {0xB5, 0x65},  // specials
        {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4A, 0x4A}, {0x4B, 0x6A},  // keypad
        {0x4C, 0x6B}, {0x4D, 0x6C}, {0x4E, 0x4E}, {0x4F, 0x6D}, {0x50, 0x6E},
        {0x51, 0x6F}, {0x52, 0x70}, {0xD2, 0x52}, {0xC9, 0x53}, {0xC7, 0x48},
        {0xD3, 0x4B}, {0xCF, 0x50},  // host block
        {0xD1, 0x4D}, {0x9C, 0x00}, {0x53, 0x00}, {0x57, 0x00}, {0x58, 0x00},
        {0xB8, 0x00}, {0xB7, 0x00},  // never sent
        {0x45, 0x00}, {0xFF, 0x00},
    };
    for (const Row& r : rows) EXPECT_EQ(HostKeyTable[r.dik], r.st) << std::hex << r.dik;
}

TEST_F(Input, ArrowKeyRuleAppliesBothWaysWithoutRestart) {
    const int arrows[4] = {0xC8, 0xD0, 0xCB, 0xCD};
    const uint8_t cursor[4] = {0x48, 0x50, 0x4B, 0x4D};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(HostKeyTable[arrows[i]], 0) << "default: joystick";
    inputOptions.arrowForJoystick = false;
    ApplyArrowKeySetting();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(HostKeyTable[arrows[i]], cursor[i]);
    inputOptions.arrowForJoystick = true;
    ApplyArrowKeySetting();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(HostKeyTable[arrows[i]], 0);
}

TEST_F(Input, KeysHeldInTheMenuGiveNoPressEdgeOnResume) {
    InputAcquire();
    HeadlessPressKey(0x1E);
    KeyboardPoll();
    EXPECT_TRUE(KeyPressed(0x1E));
    InputUnacquire();  // the menu opens with the key held
    KeyboardPoll();
    InputAcquire();  // resume: the arrays are cleared
    KeyboardPoll();
    EXPECT_TRUE(KeyDown(0x1E));
    EXPECT_FALSE(KeyPressed(0x1E)) << "no new press after the menu";
    HeadlessReleaseKey(0x1E);
    KeyboardPoll();
    EXPECT_TRUE(KeyReleased(0x1E));
}

TEST(InputStart, FailuresShowTheirTextUnderInputError) {
    HostSelect(&HeadlessHost);
    HostSelectDialogs(nullptr);
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {100, "Could not create main SDL input object"},
        {101, "Could not create SDL Mouse Device"},
        {102, "Unable to set the SDL Mouse data format."},
        {103, "Unable to set the SDL Mouse cooperative level."},
        {201, "Could not create SDL Keyboard Device"},
        {202, "Unable to set the SDL Keyboard data format."},
        {203, "Unable to set the SDL Keyboard cooperative level."},
    };
    for (const auto& c : cases) {
        HeadlessReset();
        HeadlessClearMessages();
        HeadlessFailInputStart(c.code);
        EXPECT_FALSE(InputInit()) << c.code;
        ASSERT_EQ(HeadlessShownMessages().size(), 1u);
        EXPECT_EQ(HeadlessShownMessages()[0].caption, "Input Error");
        EXPECT_EQ(HeadlessShownMessages()[0].text, c.text);
    }
    HeadlessReset();
    HeadlessClearMessages();
    EXPECT_TRUE(InputInit());
    EXPECT_TRUE(HeadlessShownMessages().empty());
}

TEST(InputJoystick, ThresholdIsStrictlyBeyondHalf) {
    HostSelect(&HeadlessHost);
    HeadlessReset();
    HeadlessConnectJoystick(true);
    inputOptions = InputOptions{};
    inputOptions.useJoystick = true;
    ASSERT_TRUE(InputInit());
    struct Case {
        int32_t x, y;
        bool fire;
        uint8_t bits;
    };
    const Case cases[] = {
        {-500, 0, false, 0},
        {-600, 0, false, JoystickLeft},
        {600, 0, false, JoystickRight},
        {500, 0, false, 0},
        {0, -600, false, JoystickUp},
        {0, 501, false, JoystickDown},
        {0, 0, true, JoystickFire},
        {-1000, 1000, true, JoystickLeft | JoystickDown | JoystickFire},
    };
    for (const Case& c : cases) {
        HeadlessSetJoystick(c.x, c.y, c.fire);
        JoystickPoll();
        EXPECT_EQ(JoystickState(), c.bits) << c.x << "," << c.y;
    }
    // Running, the frame's host work reads the controller for the next frame.
    HeadlessSetJoystick(600, 0, false);
    FrameDriverRun();
    EXPECT_EQ(JoystickState(), JoystickRight) << "read by the frame driver";
    inputOptions.useJoystick = false;
    JoystickPoll();
    EXPECT_EQ(JoystickState(), 0) << "\"Use PC Joystick\" off";
    InputShutdown();
    HeadlessConnectJoystick(false);
}

TEST(InputJoystick, ControllerConnectedAfterTheStartIsFound) {
    HostSelect(&HeadlessHost);
    HeadlessReset();
    HeadlessConnectJoystick(false);
    inputOptions = InputOptions{};
    inputOptions.useJoystick = true;
    ASSERT_TRUE(InputInit());
    EXPECT_FALSE(joystickPresent);
    HeadlessConnectJoystick(true);
    HeadlessSetJoystick(0, 0, true);
    int polls = 0;
    while (JoystickState() == 0 && polls < 200) {
        JoystickPoll();
        ++polls;
    }
    EXPECT_TRUE(joystickPresent);
    EXPECT_EQ(JoystickState(), JoystickFire);
    EXPECT_LE(polls, 50) << "looked for about once a second";
    InputShutdown();
    HeadlessConnectJoystick(false);
}
}  // namespace
