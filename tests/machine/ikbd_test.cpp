// The ACIAs and the keyboard processor: every command, the packets byte for
// byte from headless host input, the queue, the registers of page 0xFFFC00
// through the bus and the core, and delivery into the MFP and the CPU.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/input.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr HostUtcTime ClockTime{2003, 5, 9, 13, 45, 7};

// The settings as an array, so a mismatch names the field's position.
std::array<int32_t, 17> Fields(const IkbdState& s) {
    static_assert(sizeof(IkbdState) == 17 * sizeof(int32_t));
    std::array<int32_t, 17> a;
    std::memcpy(a.data(), &s, sizeof s);
    return a;
}

bool GpipBit4() { return (machine.mfp.regs[MfpGpip] & 0x10) != 0; }

class Ikbd : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        HeadlessSetUtcTime(ClockTime);
        HostSelect(&HeadlessHost);
        inputOptions = InputOptions{};
        machine.cpu = CpuContext{};
        MfpPowerOn();
        IkbdPowerOn();
        ASSERT_TRUE(InputInit());
        InputAcquire();
    }
    void TearDown() override {
        InputShutdown();
        HostSelect(nullptr);
        IoMapPage(AciaPage, nullptr);
        IoMapPage(MfpPage, nullptr);
    }

    static void Send(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) IkbdReceive(b);
    }
    static Bytes Drain() {
        Bytes out;
        uint8_t b;
        while (IkbdQueuePop(&b)) out.push_back(b);
        return out;
    }
    // One keyboard tick's sampling, returning what it queued.
    static Bytes Poll() {
        IkbdPoll();
        return Drain();
    }
};

// ---------------------------------------------------------------------------
// Commands

struct CommandCase {
    const char* what;
    std::vector<uint8_t> sent;
    std::function<void(IkbdState&)> change;  // applied to the reset values
    Bytes queued;
};

TEST_F(Ikbd, EveryCommandOfTheTable) {
    const CommandCase cases[] = {
        {"07 button action", {0x07, 0x05}, [](IkbdState& s) { s.buttonAction = 5; }, {}},
        {"08 relative mode enables the mouse",
         {0x12, 0x09, 0x00, 0x0A, 0x00, 0x14, 0x08},
         [](IkbdState& s) {
             s.absMaxX = 10;
             s.absMaxY = 20;
         },
         {}},
        {"09 absolute mode and limits, mouse stays disabled",
         {0x12, 0x09, 0x02, 0x7F, 0x01, 0x8F},
         [](IkbdState& s) {
             s.mouseEnabled = 0;
             s.mouseAbsolute = 1;
             s.absMaxX = 639;
             s.absMaxY = 399;
         },
         {}},
        {"0A keycode mode stays relative and enables the mouse",
         {0x12, 0x09, 0x00, 0x01, 0x00, 0x02, 0x0A, 0x03, 0x04},
         [](IkbdState& s) {
             s.absMaxX = 1;
             s.absMaxY = 2;
             s.keycodeDeltaX = 3;
             s.keycodeDeltaY = 4;
         },
         {}},
        {"0B thresholds",
         {0x0B, 0x07, 0x09},
         [](IkbdState& s) {
             s.thresholdX = 7;
             s.thresholdY = 9;
         },
         {}},
        {"0C scale",
         {0x0C, 0x02, 0x03},
         [](IkbdState& s) {
             s.scaleX = 2;
             s.scaleY = 3;
         },
         {}},
        {"0D position packet", {0x0D}, [](IkbdState&) {}, {0xF7, 0, 0, 0, 0, 0}},
        {"0E position, filler ignored, not clamped",
         {0x0E, 0xAA, 0x01, 0x23, 0x04, 0x56},
         [](IkbdState& s) {
             s.absX = 0x123;
             s.absY = 0x456;
         },
         {}},
        {"0E then 0D reports the new position",
         {0x0E, 0x00, 0x00, 0x64, 0x00, 0x32, 0x0D},
         [](IkbdState& s) {
             s.absX = 100;
             s.absY = 50;
         },
         {0xF7, 0, 0x00, 0x64, 0x00, 0x32}},
        {"0F Y from the bottom", {0x0F}, [](IkbdState& s) { s.yOriginTop = 0; }, {}},
        {"10 Y from the top again", {0x0F, 0x10}, [](IkbdState&) {}, {}},
        {"11 and 13 do nothing", {0x11, 0x13}, [](IkbdState&) {}, {}},
        {"12 disables the mouse", {0x12}, [](IkbdState& s) { s.mouseEnabled = 0; }, {}},
        {"14 event mode enables joysticks", {0x15, 0x1A, 0x14}, [](IkbdState&) {}, {}},
        {"15 interrogation mode enables joysticks",
         {0x1A, 0x15},
         [](IkbdState& s) { s.joystickInterrogate = 1; },
         {}},
        {"16 after 1A enables and reports", {0x1A, 0x16}, [](IkbdState&) {}, {0xFD, 0x00, 0x00}},
        {"1A disables joysticks", {0x1A}, [](IkbdState& s) { s.joysticksEnabled = 0; }, {}},
        {"1C time of day in BCD",
         {0x1C},
         [](IkbdState&) {},
         {0xFC, 0x03, 0x05, 0x09, 0x13, 0x45, 0x07}},
        {"80 resets with any parameter",
         {0x12, 0x07, 0x09, 0x0F, 0x80, 0x37},
         [](IkbdState&) {},
         {0xF0}},
        {"03 resets like 80", {0x1A, 0x0B, 5, 5, 0x03, 0x00}, [](IkbdState&) {}, {0xF0}},
        {"80 parameter is not a command", {0x80, 0x12}, [](IkbdState&) {}, {0xF0}},
        {"1B date bytes are decoded as commands",
         {0x1B, 0x12, 0x1A, 0x0F, 0x11, 0x13, 0x11},
         [](IkbdState& s) {
             s.mouseEnabled = 0;
             s.joysticksEnabled = 0;
             s.yOriginTop = 0;
         },
         {}},
        {"status inquiries and memory commands take no parameters",
         {0x87, 0x88, 0x9A, 0x20, 0x21, 0x22, 0x12},
         [](IkbdState& s) { s.mouseEnabled = 0; },
         {}},
        {"unknown bytes are ignored",
         {0x00, 0x55, 0xFF, 0x1A},
         [](IkbdState& s) { s.joysticksEnabled = 0; },
         {}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        IkbdPowerOn();
        for (uint8_t b : c.sent) IkbdReceive(b);
        IkbdState expected = IkbdResetState;
        c.change(expected);
        EXPECT_EQ(Fields(machine.ikbd), Fields(expected));
        EXPECT_EQ(Drain(), c.queued);
        EXPECT_EQ(machine.ikbdWork.paramsExpected, 0);
    }
}

TEST_F(Ikbd, ResetQueuesBehindWaitingBytesAndKeepsThem) {
    IkbdQueuePush(0x1E);
    IkbdQueuePush(0x9E);
    Send({0x80, 0x01});
    EXPECT_EQ(Drain(), (Bytes{0x1E, 0x9E, 0xF0}));
}

TEST_F(Ikbd, EveryReceivedByteAndMachineResetResumeOutput) {
    IkbdSnapshotState saved = IkbdSaveState();
    saved.state.outputPaused = 1;
    IkbdLoadState(saved);
    Send({0x07});  // the command byte alone already clears it
    EXPECT_EQ(machine.ikbd.outputPaused, 0);

    IkbdLoadState(saved);
    Send({0x12});
    IkbdResumeOutput();
    EXPECT_EQ(machine.ikbd.outputPaused, 0);
    EXPECT_EQ(machine.ikbd.mouseEnabled, 1);
}

TEST_F(Ikbd, SnapshotStateOfVersionOneLoadsSettingsAndEmptiesTheQueue) {
    Send({0x09, 0x02, 0x7F, 0x01, 0x8F, 0x0B, 0x04, 0x05, 0x0E, 0, 0, 9, 0, 8});
    IkbdSnapshotState saved = IkbdSaveState();
    EXPECT_EQ(saved.version, IkbdStateVersion);
    const std::array<int32_t, 17> expected{1, 1, 1, 0, 399, 639, 1, 1, 5, 4, 1, 1, 8, 9, 0, 1, 0};
    EXPECT_EQ(Fields(saved.state), expected);

    IkbdPowerOn();
    for (uint8_t b : {1, 2, 3}) IkbdQueuePush(b);
    saved.version = 1;
    ASSERT_TRUE(IkbdLoadState(saved));
    EXPECT_EQ(Fields(machine.ikbd), expected);
    EXPECT_EQ(machine.ikbdQueue.count, 0);
    EXPECT_EQ(machine.ikbdQueue.readIndex, 0);
    EXPECT_EQ(machine.ikbdQueue.writeIndex, 0);
    IkbdQueuePush(0x42);
    EXPECT_EQ(machine.ikbdQueue.bytes[1], 0x42);  // indices advance before use
}

// Version 2 brings back a machine caught between keyboard ticks: bytes
// waiting in a queue that has wrapped, a byte in the ACIA, a command waiting
// for the low byte of a 16-bit parameter.
TEST_F(Ikbd, SnapshotStateOfVersionTwoResumesQueueAciaAndDecoder) {
    for (int i = 0; i < IkbdQueueCapacity - 2; ++i) IkbdQueuePush(0);
    Bytes drained = Drain();
    ASSERT_EQ(drained.size(), static_cast<size_t>(IkbdQueueCapacity - 2));
    for (uint8_t b : {0x11, 0x22, 0x33, 0x44}) IkbdQueuePush(b);  // wraps past the end
    AciaDeliver();
    Send({0x09, 0x02});  // absolute mouse: max X high byte given, low byte to come
    const IkbdSnapshotState saved = IkbdSaveState();

    IkbdPowerOn();
    Send({0x1A, 0x12});
    IkbdQueuePush(0x99);
    ASSERT_TRUE(IkbdLoadState(saved));
    EXPECT_EQ(machine.acia.keyboardData, 0x11);
    EXPECT_EQ(machine.ikbdQueue.count, 3);
    Send({0x80, 0x7F, 0x01});  // low byte of X, then Y
    EXPECT_EQ(machine.ikbd.absMaxX, 0x0280);
    EXPECT_EQ(machine.ikbd.absMaxY, 0x7F01);
    EXPECT_EQ(Drain(), (Bytes{0x22, 0x33, 0x44}));

    // A queue whose indices and count disagree, or a decoder further than
    // its command's parameters, is refused and changes nothing.
    IkbdSnapshotState bad = saved;
    bad.queue.count = 5;
    EXPECT_FALSE(IkbdLoadState(bad));
    bad = saved;
    bad.queue.writeIndex = IkbdQueueCapacity;
    EXPECT_FALSE(IkbdLoadState(bad));
    bad = saved;
    bad.work.paramsExpected = 5;
    EXPECT_FALSE(IkbdLoadState(bad));
    EXPECT_EQ(machine.ikbd.absMaxY, 0x7F01);
}

// The keys and buttons reported down travel with the state. Resumed by a new
// program with them held again, nothing is sent twice and their release
// reaches the machine as in the straight run; resumed with them let go, the
// break code and the button packet go out at the first poll; a key held only
// on the host is made. A state of version 2 has nothing down.
TEST_F(Ikbd, KeysAndButtonsReportedDownTravelWithTheState) {
    HeadlessPressKey(DikLeftShift);
    HeadlessSetMouseButtons(true, false);
    EXPECT_EQ(Poll(), (Bytes{0x2A, 0xFA, 0x00, 0x00}));
    const IkbdSnapshotState saved = IkbdSaveState();
    HeadlessReleaseKey(DikLeftShift);
    HeadlessSetMouseButtons(false, false);
    const Bytes released{0xAA, 0xF8, 0x00, 0x00};
    EXPECT_EQ(Poll(), released);
    const IkbdWorkState straight = machine.ikbdWork;

    // A new program: nothing held on the host until its input says so.
    auto resume = [](const IkbdSnapshotState& state, std::initializer_list<int> keys, bool left) {
        HeadlessReset();
        IkbdPowerOn();
        EXPECT_TRUE(InputInit());
        EXPECT_TRUE(IkbdLoadState(state));
        InputAcquire();
        for (int k : keys) HeadlessPressKey(k);
        HeadlessSetMouseButtons(left, false);
    };
    resume(saved, {DikLeftShift}, true);
    EXPECT_EQ(Poll(), Bytes{}) << "held again: no second make, no button packet";
    HeadlessReleaseKey(DikLeftShift);
    HeadlessSetMouseButtons(false, false);
    EXPECT_EQ(Poll(), released);
    EXPECT_EQ(machine.ikbdWork, straight);

    resume(saved, {}, false);
    EXPECT_EQ(Poll(), released) << "let go while saved: nothing stays down";
    EXPECT_EQ(machine.ikbdWork, straight);
    EXPECT_EQ(Poll(), Bytes{});

    resume(saved, {0x1E}, true);
    EXPECT_EQ(Poll(), (Bytes{0x1E, 0xAA})) << "the host's keys win";

    IkbdSnapshotState older = saved;
    older.version = 2;
    resume(older, {DikLeftShift}, true);
    EXPECT_EQ(Poll(), Bytes{0x2A}) << "a version 2 state had no key down";
}

// Keys pressed while the machine was stopped (the menu) and still held when
// it resumes are no press for it until let go and pressed again, arrow keys
// on the joystick alike; a key it had down before stays down until let go.
TEST_F(Ikbd, KeysHeldAcrossAResumeAreNoNewPress) {
    HeadlessPressKey(DikLeftShift);
    EXPECT_EQ(Poll(), Bytes{0x2A});
    InputUnacquire();
    HeadlessPressKey(0x1E);
    HeadlessPressKey(DikUp);  // joystick 1 up by the arrow setting
    InputAcquire();
    EXPECT_EQ(Poll(), Bytes{});
    HeadlessReleaseKey(0x1E);
    HeadlessReleaseKey(DikUp);
    EXPECT_EQ(Poll(), Bytes{});
    HeadlessPressKey(0x1E);
    HeadlessPressKey(DikUp);
    EXPECT_EQ(Poll(), (Bytes{0x1E, 0xFF, 0x01}));
    HeadlessReleaseKey(DikLeftShift);
    EXPECT_EQ(Poll(), Bytes{0xAA});
}

// A make code the full queue refused is sent at a later poll, not forgotten.
TEST_F(Ikbd, KeyCodeRefusedByAFullQueueIsSentLater) {
    for (int i = 0; i < IkbdQueueCapacity; ++i) IkbdQueuePush(0);
    HeadlessPressKey(0x1E);
    IkbdPoll();
    EXPECT_EQ(machine.ikbdQueue.count, IkbdQueueCapacity);
    Drain();
    EXPECT_EQ(Poll(), Bytes{0x1E});
    HeadlessReleaseKey(0x1E);
    EXPECT_EQ(Poll(), Bytes{0x9E});
}

// ---------------------------------------------------------------------------
// Queue

TEST_F(Ikbd, FullQueueDropsFurtherBytesAndWraps) {
    for (int i = 0; i < IkbdQueueCapacity; ++i) {
        ASSERT_TRUE(IkbdQueuePush(static_cast<uint8_t>(i)));
    }
    EXPECT_FALSE(IkbdQueuePush(0xEE));
    Send({0x80, 0x00});  // its 0xF0 is lost too
    EXPECT_EQ(machine.ikbdQueue.count, IkbdQueueCapacity);

    // Half read, then refilled across the end of the ring.
    uint8_t b = 0;
    for (int i = 0; i < 512; ++i) ASSERT_TRUE(IkbdQueuePop(&b));
    EXPECT_EQ(b, 511 & 0xFF);
    for (int i = 0; i < 600; ++i) IkbdQueuePush(static_cast<uint8_t>(0x80 + i));
    EXPECT_EQ(machine.ikbdQueue.count, IkbdQueueCapacity);
    const Bytes all = Drain();
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all[0], 512 & 0xFF);
    EXPECT_EQ(all[511], 1023 & 0xFF);
    EXPECT_EQ(all[512], 0x80);
    EXPECT_EQ(all[1023], static_cast<uint8_t>(0x80 + 511));
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(Ikbd, KeysMakeAndBreakByHostKeyTable) {
    struct KeyCase {
        const char* what;
        int dik;
        uint8_t scancode;  // 0: the ST never sees it
    };
    const KeyCase cases[] = {
        {"A", 0x1E, 0x1E},
        {"Escape", 0x01, 0x01},
        {"F10", 0x44, 0x44},
        {"Left Shift", 0x2A, 0x2A},
        {"Right Control", 0x9D, 0x1D},
        {"keypad *", 0x37, 0x66},
        {"Scroll Lock", 0x46, 0x61},
        {"Pause", 0xC5, 0x62},
        {"keypad /", 0xB5, 0x65},
        {"keypad 7", 0x47, 0x67},
        {"keypad -", 0x4A, 0x4A},
        {"keypad 5", 0x4C, 0x6B},
        {"keypad 3", 0x51, 0x6F},
        {"keypad 0", 0x52, 0x70},
        {"Insert", 0xD2, 0x52},
        {"Page Up", 0xC9, 0x53},
        {"Home", 0xC7, 0x48},
        {"Delete", 0xD3, 0x4B},
        {"End", 0xCF, 0x50},
        {"Page Down", 0xD1, 0x4D},
        {"Num Lock", 0x45, 0},
        {"keypad Enter", 0x9C, 0},
        {"keypad point", 0x53, 0},
        {"F11", 0x57, 0},
        {"F12", 0x58, 0},
        {"Right Alt", 0xB8, 0},
        {"Print Screen", 0xB7, 0},
        {"code 255", 0xFF, 0},
    };
    HostKeyTable[0xFF] = 0x33;  // past the scanned range even when mapped
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessPressKey(c.dik);
        EXPECT_EQ(Poll(), c.scancode ? Bytes{c.scancode} : Bytes{});
        EXPECT_EQ(Poll(), Bytes{});  // held: no further edge
        HeadlessReleaseKey(c.dik);
        EXPECT_EQ(Poll(), c.scancode ? Bytes{static_cast<uint8_t>(c.scancode | 0x80)} : Bytes{});
    }
}

TEST_F(Ikbd, KeysGoInTheOrderTheyChangedAndNoChangeIsLost) {
    HeadlessPressKey(0x30);
    HeadlessPressKey(0xC7);
    HeadlessPressKey(0x10);
    EXPECT_EQ(Poll(), (Bytes{0x30, 0x48, 0x10}));
    HeadlessReleaseKey(0x30);
    HeadlessPressKey(0x11);
    EXPECT_EQ(Poll(), (Bytes{0xB0, 0x11}));
    HeadlessReleaseKey(0x10);
    HeadlessReleaseKey(0x11);
    HeadlessReleaseKey(0xC7);
    EXPECT_EQ(Poll(), (Bytes{0x90, 0x91, 0xC8}));

    // Shift and a letter typed between two polls: the letter is shifted (its
    // press lies between Shift's press and release), each key changes once a
    // poll, the rest follows at the next polls.
    HeadlessPressKey(DikLeftShift);
    HeadlessPressKey(0x1E);
    HeadlessReleaseKey(0x1E);
    HeadlessReleaseKey(DikLeftShift);
    HeadlessPressKey(0x1E);  // a, unshifted
    HeadlessReleaseKey(0x1E);
    EXPECT_EQ(Poll(), (Bytes{0x2A, 0x1E}));
    EXPECT_EQ(Poll(), (Bytes{0x9E, 0xAA}));
    EXPECT_EQ(Poll(), (Bytes{0x1E}));
    EXPECT_EQ(Poll(), (Bytes{0x9E}));
    EXPECT_EQ(Poll(), Bytes{});
    // A press of a key already down is no change.
    HeadlessPressKey(0x1E);
    HeadlessPressKey(0x1E);
    HeadlessPressKey(0x1F);
    EXPECT_EQ(Poll(), (Bytes{0x1E, 0x1F}));
}

TEST_F(Ikbd, ArrowKeysAreJoystickOrCursorKeysByTheSetting) {
    HeadlessPressKey(DikUp);
    EXPECT_EQ(Poll(), (Bytes{0xFF, 0x01}));
    HeadlessPressKey(DikLeftControl);  // both the ST Control key and fire
    EXPECT_EQ(Poll(), (Bytes{0x1D, 0xFF, 0x81}));
    HeadlessReleaseKey(DikUp);
    HeadlessPressKey(DikRight);
    EXPECT_EQ(Poll(), (Bytes{0xFF, 0x88}));
    HeadlessReleaseKey(DikRight);
    HeadlessReleaseKey(DikLeftControl);
    EXPECT_EQ(Poll(), (Bytes{0x9D, 0xFF, 0x00}));

    inputOptions.arrowForJoystick = false;
    ApplyArrowKeySetting();
    const std::pair<int, uint8_t> arrows[] = {
        {DikUp, 0x48}, {DikDown, 0x50}, {DikLeft, 0x4B}, {DikRight, 0x4D}};
    for (auto [dik, scancode] : arrows) {
        HeadlessPressKey(dik);
        EXPECT_EQ(Poll(), Bytes{scancode}) << dik;
        HeadlessReleaseKey(dik);
        EXPECT_EQ(Poll(), Bytes{static_cast<uint8_t>(scancode | 0x80)}) << dik;
    }
    HeadlessPressKey(DikLeftControl);  // no longer fire
    EXPECT_EQ(Poll(), Bytes{0x1D});
}

// A scancode two host keys give is down while either is held; a key whose
// meaning the arrow setting changes while it is held is let go as the old
// key and comes back as the new one.
TEST_F(Ikbd, ScancodeOfTwoHostKeysAndArrowSettingChangedWhileHeld) {
    inputOptions.arrowForJoystick = false;
    ApplyArrowKeySetting();
    constexpr int Home = 0xC7;  // cursor up too
    HeadlessPressKey(Home);
    HeadlessPressKey(DikUp);
    EXPECT_EQ(Poll(), Bytes{0x48});
    HeadlessReleaseKey(DikUp);
    EXPECT_EQ(Poll(), Bytes{});
    HeadlessReleaseKey(Home);
    EXPECT_EQ(Poll(), Bytes{0xC8});

    HeadlessPressKey(DikUp);
    EXPECT_EQ(Poll(), Bytes{0x48});
    inputOptions.arrowForJoystick = true;
    ApplyArrowKeySetting();
    EXPECT_EQ(Poll(), (Bytes{0xC8, 0xFF, 0x01}));
    HeadlessReleaseKey(DikUp);
    EXPECT_EQ(Poll(), (Bytes{0xFF, 0x00}));
}

TEST_F(Ikbd, NothingIsSampledWhileTheMachineIsStopped) {
    InputUnacquire();
    HeadlessPressKey(0x1E);
    HeadlessPressKey(DikUp);
    HeadlessMoveMouse(50, 50);
    EXPECT_EQ(Poll(), Bytes{});
    EXPECT_EQ(machine.ikbd.absX, 0);  // not even the position moves
    EXPECT_EQ(machine.ikbd.absY, 0);
}

TEST_F(Ikbd, FailedReadsGiveNoInputThatPoll) {
    HeadlessPressKey(0x1E);
    HeadlessMoveMouse(5, 0);
    HeadlessFailReads(true);
    EXPECT_EQ(Poll(), Bytes{});
    HeadlessFailReads(false);
    EXPECT_EQ(Poll(), (Bytes{0x1E, 0xF8, 0x05, 0x00}));
}

// ---------------------------------------------------------------------------
// Joystick

class IkbdWithJoystick : public Ikbd {
protected:
    void SetUp() override {
        Ikbd::SetUp();
        HeadlessConnectJoystick(true);
        inputOptions.useJoystick = true;
        ASSERT_TRUE(InputInit());
        InputAcquire();
        ASSERT_TRUE(joystickPresent);
    }
    // The frame end's controller read, then a keyboard tick.
    static Bytes Stick(uint8_t bits) {
        HeadlessSetJoystickBits(bits);
        JoystickPoll();
        return Poll();
    }
};

TEST_F(IkbdWithJoystick, EventsOnEveryChange) {
    EXPECT_EQ(Stick(JoystickLeft), (Bytes{0xFF, 0x04}));
    EXPECT_EQ(Stick(JoystickLeft), Bytes{});
    EXPECT_EQ(Stick(JoystickDown | JoystickFire), (Bytes{0xFF, 0x82}));
    HeadlessPressKey(DikUp);  // ORed with the arrow keys
    EXPECT_EQ(Poll(), (Bytes{0xFF, 0x83}));
    EXPECT_EQ(Stick(0), (Bytes{0xFF, 0x01}));
}

TEST_F(IkbdWithJoystick, AxisThresholdIsStrictlyBeyondHalfTravel) {
    struct AxisCase {
        int32_t x, y;
        uint8_t byte;
    };
    const AxisCase cases[] = {{-600, 0, 0x04}, {-500, 0, 0x00}, {501, 0, 0x08},
                              {0, -501, 0x01}, {0, 500, 0x00},  {700, 900, 0x0A}};
    for (const AxisCase& c : cases) {
        HeadlessSetJoystick(c.x, c.y, false);
        JoystickPoll();
        EXPECT_EQ(JoystickState(), c.byte) << c.x << "," << c.y;
    }
    inputOptions.useJoystick = false;  // "Use PC Joystick" off
    EXPECT_EQ(JoystickState(), 0);
}

TEST_F(IkbdWithJoystick, InterrogationModeAndDisabledJoysticksQueueNoEvents) {
    Send({0x15});
    EXPECT_EQ(Stick(JoystickRight), Bytes{});
    Send({0x16});
    EXPECT_EQ(Drain(), (Bytes{0xFD, 0x00, 0x08}));

    Send({0x14, 0x1A});
    EXPECT_EQ(Stick(JoystickUp), Bytes{});
    Send({0x16});  // enables again and answers
    EXPECT_EQ(Drain(), (Bytes{0xFD, 0x00, 0x01}));
    EXPECT_EQ(Stick(0), (Bytes{0xFF, 0x00}));
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(Ikbd, RelativeMousePackets) {
    struct MouseCase {
        const char* what;
        std::vector<uint8_t> commands;
        int32_t dx, dy;
        bool left, right;
        Bytes queued;
    };
    const MouseCase cases[] = {
        {"right and up", {}, 5, -3, false, false, {0xF8, 0x05, 0xFD}},
        {"127 counts fit one packet", {}, 127, -127, false, false, {0xF8, 0x7F, 0x81}},
        {"200 counts take two packets",
         {},
         200,
         0,
         false,
         false,
         {0xF8, 0x7F, 0x00, 0xF8, 0x49, 0x00}},
        {"a large move in three",
         {},
         -300,
         260,
         false,
         false,
         {0xF8, 0x81, 0x7F, 0xF8, 0x81, 0x7F, 0xF8, 0xD2, 0x06}},
        {"left press alone", {}, 0, 0, true, false, {0xFA, 0x00, 0x00}},
        {"right press while left held", {}, 0, 0, true, true, {0xFB, 0x00, 0x00}},
        {"no change no packet", {}, 0, 0, true, true, {}},
        {"both released", {}, 1, 0, false, false, {0xF8, 0x01, 0x00}},
        {"threshold and scale are stored only",
         {0x0B, 10, 10, 0x0C, 3, 3},
         1,
         1,
         false,
         false,
         {0xF8, 0x01, 0x01}},
        {"keycode mode still sends relative packets",
         {0x0A, 2, 2},
         -1,
         0,
         false,
         false,
         {0xF8, 0xFF, 0x00}},
        {"disabled mouse sends nothing", {0x12}, 4, 4, true, false, {}},
        {"0x08 enables it again", {0x08}, 0, 2, true, false, {0xFA, 0x00, 0x02}},
        {"absolute mode sends nothing", {0x09, 0x01, 0x00, 0x01, 0x00}, 7, 7, false, false, {}},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t b : c.commands) IkbdReceive(b);
        HeadlessMoveMouse(c.dx, c.dy);
        HeadlessSetMouseButtons(c.left, c.right);
        EXPECT_EQ(Poll(), c.queued);
    }
}

TEST_F(Ikbd, AbsolutePositionIsClampedToTheLimits) {
    Send({0x09, 0x02, 0x7F, 0x01, 0x8F});
    HeadlessMoveMouse(-5000, -5000);
    EXPECT_EQ(Poll(), Bytes{});
    Send({0x0D});
    EXPECT_EQ(Drain(), (Bytes{0xF7, 0x00, 0x00, 0x00, 0x00, 0x00}));
    HeadlessMoveMouse(100000, 100000);
    Poll();
    Send({0x0D});
    EXPECT_EQ(Drain(), (Bytes{0xF7, 0x00, 0x02, 0x7F, 0x01, 0x8F}));
    HeadlessMoveMouse(-39, -99);
    Poll();
    EXPECT_EQ(machine.ikbd.absX, 600);
    EXPECT_EQ(machine.ikbd.absY, 300);

    // A position set by 0x0E beyond the limits stands until the next poll.
    Send({0x0E, 0x00, 0x03, 0xE8, 0x03, 0xE8, 0x0D});
    EXPECT_EQ(Drain(), (Bytes{0xF7, 0x00, 0x03, 0xE8, 0x03, 0xE8}));
    Poll();
    EXPECT_EQ(machine.ikbd.absX, 639);
    EXPECT_EQ(machine.ikbd.absY, 399);
}

TEST_F(Ikbd, AbsoluteButtonByteComparesTheLastTwoInterrogations) {
    struct Step {
        const char* what;
        std::vector<std::pair<bool, bool>> polls;  // (left, right) at each poll before 0x0D
        uint8_t buttons;
    };
    const Step steps[] = {
        {"left pressed", {{true, false}}, 0x04},
        {"left held", {{true, false}}, 0x00},
        {"left released", {{false, false}}, 0x08},
        {"left pressed and released between", {{true, false}, {false, false}}, 0x00},
        {"right pressed", {{false, true}}, 0x01},
        {"right released, left pressed", {{true, false}}, 0x06},
        {"both changed back", {{false, true}}, 0x09},
    };
    Send({0x09, 0x01, 0x00, 0x01, 0x00});
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        for (auto [left, right] : s.polls) {
            HeadlessSetMouseButtons(left, right);
            Poll();
        }
        Send({0x0D});
        const Bytes packet = Drain();
        ASSERT_EQ(packet.size(), 6u);
        EXPECT_EQ(packet[1], s.buttons);
    }
}

// ---------------------------------------------------------------------------
// Clock

TEST_F(Ikbd, ClockPacketInBcdFromTheHostUtcTime) {
    struct ClockCase {
        HostUtcTime time;
        Bytes packet;
    };
    const ClockCase cases[] = {
        {{2003, 5, 9, 13, 45, 7}, {0xFC, 0x03, 0x05, 0x09, 0x13, 0x45, 0x07}},
        {{1999, 12, 31, 23, 59, 59}, {0xFC, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59}},
        {{2000, 1, 1, 0, 0, 0}, {0xFC, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}},
        {{2087, 10, 20, 8, 30, 40}, {0xFC, 0x87, 0x10, 0x20, 0x08, 0x30, 0x40}},
    };
    for (const ClockCase& c : cases) {
        HeadlessSetUtcTime(c.time);
        Send({0x1C});
        EXPECT_EQ(Drain(), c.packet) << c.time.year;
    }
}

TEST_F(Ikbd, HeadlessClockFollowsTheSystemUntilSet) {
    HeadlessFollowSystemClock();
    const HostUtcTime t = Host().utcNow();
    EXPECT_GE(t.year, 2024);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.hour < 24 && t.minute < 60 && t.second < 60);
    HeadlessSetUtcTime(ClockTime);
    EXPECT_EQ(Host().utcNow(), ClockTime);
}

TEST_F(Ikbd, ScriptedHeadlessInputByFrame) {
    ASSERT_EQ(HeadlessLoadScript("# a key, the mouse and the clock\n"
                                 "0 press 0x1E\n"
                                 "\n"
                                 "2 release 030\n"
                                 "2 mouse -4 9\n"
                                 "2 buttons 1 0\n"
                                 "3 utc 1999-12-31 23:59:58\n"),
              0);
    std::vector<Bytes> frames;
    for (int frame = 0; frame < 4; ++frame) {
        HeadlessScriptFrame(frame);
        frames.push_back(Poll());
    }
    EXPECT_EQ(frames, (std::vector<Bytes>{{0x1E}, {}, {0x9E, 0xFA, 0xFC, 0x09}, {}}));
    Send({0x1C});
    EXPECT_EQ(Drain(), (Bytes{0xFC, 0x99, 0x12, 0x31, 0x23, 0x59, 0x58}));

    // A bad line loads nothing and names itself.
    const std::pair<const char*, int> bad[] = {
        {"0 press 0x1E\n1 press\n", 2},
        {"x press 1\n", 1},
        {"0 press 256\n", 1},
        {"0 mouse 1\n", 1},
        {"0 utc 2003-13-01 10:00:00\n", 1},
        {"0 jump 1\n", 1},
        {"0 joystick 1 2\n", 1},
        {"0 buttons 1 0 1\n", 1},
        {"0 mouse 0x100000000 0\n", 1},  // does not fit 32 bits
        {"0 mouse 1 -2147483649\n", 1},
        {"4294967296 press 1\n", 1},
    };
    for (auto [text, line] : bad) EXPECT_EQ(HeadlessLoadScript(text), line) << text;
    HeadlessScriptFrame(0);  // the good script is still the loaded one
    EXPECT_EQ(Poll(), (Bytes{0x1E}));

    // Motion of many lines in one frame saturates instead of wrapping (a
    // fuzzer's input: the sum overflowed a 32-bit value).
    ASSERT_EQ(HeadlessLoadScript("0 mouse -2147483648 2147483647\n"
                                 "0 mouse -2147483648 2147483647\n"),
              0);
    HeadlessScriptFrame(0);
    MouseReport report{};
    MousePoll(&report);
    EXPECT_EQ(report.dx, INT32_MIN);
    EXPECT_EQ(report.dy, INT32_MAX);
}

TEST_F(Ikbd, MotionOfManyEventsAddsUpAndLargeMotionArrivesWhole) {
    // Eight motions of 25 counts between two polls: 200 counts right.
    for (int i = 0; i < 8; ++i) HeadlessMoveMouse(25, 0);
    EXPECT_EQ(Poll(), (Bytes{0xF8, 0x7F, 0x00, 0xF8, 0x49, 0x00}));
    // A jump of 1000 counts left and 600 down: a poll sends four packets,
    // the rest follows at the next polls with no new motion; the packets add
    // up to the whole motion.
    HeadlessMoveMouse(-1000, 600);
    int64_t x = 0, y = 0;
    int polls = 0;
    for (Bytes b = Poll(); !b.empty(); b = Poll(), ++polls) {
        ASSERT_EQ(b.size() % 3, 0u);
        EXPECT_LE(b.size(), 12u) << "at most four packets a poll";
        for (size_t i = 0; i < b.size(); i += 3) {
            EXPECT_EQ(b[i], 0xF8);
            x += static_cast<int8_t>(b[i + 1]);
            y += static_cast<int8_t>(b[i + 2]);
        }
        ASSERT_LT(polls, 10);
    }
    EXPECT_EQ(x, -1000);
    EXPECT_EQ(y, 600);
    EXPECT_EQ(polls, 2);
    // A queue without room for a whole packet keeps the motion for later.
    while (machine.ikbdQueue.count < IkbdQueueCapacity - 2) IkbdQueuePush(0);
    HeadlessMoveMouse(3, 4);
    IkbdPoll();
    EXPECT_EQ(machine.ikbdQueue.count, IkbdQueueCapacity - 2);
    Drain();
    EXPECT_EQ(Poll(), (Bytes{0xF8, 0x03, 0x04}));
}

TEST_F(Ikbd, ClickShorterThanAPollIsAPressThenARelease) {
    HeadlessMoveMouse(2, 0);
    HeadlessSetMouseButtons(true, false);
    HeadlessMoveMouse(3, 0);
    HeadlessSetMouseButtons(false, false);
    HeadlessMoveMouse(0, 1);
    HeadlessSetMouseButtons(false, true);
    HeadlessSetMouseButtons(false, false);
    EXPECT_EQ(Poll(), (Bytes{0xFA, 0x05, 0x00})) << "motion up to the release, left pressed";
    EXPECT_EQ(Poll(), (Bytes{0xF9, 0x00, 0x01})) << "left released, right pressed";
    EXPECT_EQ(Poll(), (Bytes{0xF8, 0x00, 0x00})) << "right released";
    EXPECT_EQ(Poll(), Bytes{});
}

// ---------------------------------------------------------------------------
// ACIA registers and delivery

const MemoryRegion ioEntry{IoAreaLow, IoAreaHigh, nullptr, nullptr, nullptr};

uint32_t ReadByte(uint32_t address) { return IoReadByte(address, ioEntry, 0); }
void WriteByte(uint32_t address, uint8_t v) { IoWriteByte(address, v, ioEntry, 0); }

TEST_F(Ikbd, RegisterPage) {
    WriteByte(0xFFFC00, 0x96);  // control write lands in the status cell
    EXPECT_EQ(machine.acia.keyboardStatus, 0x96);
    EXPECT_EQ(ReadByte(0xFFFC00), 0x96u);  // transmit-empty bit already set
    WriteByte(0xFFFC00, 0x00);
    EXPECT_EQ(ReadByte(0xFFFC00), 0x02u);

    WriteByte(0xFFFC04, 0x15);
    WriteByte(0xFFFC06, 0x99);
    EXPECT_EQ(ReadByte(0xFFFC04), 0x15u);
    EXPECT_EQ(ReadByte(0xFFFC06), 0x99u);

    WriteByte(0xFFFC02, 0x12);  // goes to the command decoder
    EXPECT_EQ(machine.ikbd.mouseEnabled, 0);

    for (uint32_t a : {0xFFFC01u, 0xFFFC03u, 0xFFFC08u, 0xFFFCFFu}) {
        EXPECT_EQ(ReadByte(a), 0xFFu) << std::hex << a;
        WriteByte(a, 0x1A);  // ignored
    }
    EXPECT_EQ(machine.ikbd.joysticksEnabled, 1);
    for (uint32_t a : {0xFFFC00u, 0xFFFC02u, 0xFFFC04u, 0xFFFC06u}) {
        EXPECT_EQ(IoReadWord(a, ioEntry, 0), 0xFFFFu) << std::hex << a;
        IoWriteWord(a, 0x1A1A, ioEntry, 0);
    }
    EXPECT_EQ(machine.ikbd.joysticksEnabled, 1);
    EXPECT_EQ(machine.acia.midiStatus, 0x15);
    EXPECT_EQ(machine.acia.midiData, 0x99);
}

TEST_F(Ikbd, DeliverMovesOneByteAndPullsTheLineLow) {
    machine.mfp.regs[MfpGpip] = 0xFF;
    EXPECT_FALSE(AciaDeliver());  // empty queue: nothing at all
    EXPECT_EQ(machine.acia.keyboardStatus, 0x00);
    EXPECT_TRUE(GpipBit4());

    machine.acia.keyboardStatus = 0x14;
    machine.acia.midiStatus = 0x05;
    for (uint8_t b : {0xF0, 0x1E, 0x9E}) IkbdQueuePush(b);
    AciaDeliver();
    EXPECT_EQ(machine.acia.keyboardStatus, 0x95);
    EXPECT_EQ(machine.acia.keyboardData, 0xF0);
    EXPECT_EQ(machine.acia.midiStatus, 0x85);  // bit 7 follows the byte
    EXPECT_FALSE(GpipBit4());
    EXPECT_EQ(machine.ikbdQueue.count, 2);

    AciaDeliver();  // the unread byte is overwritten
    EXPECT_EQ(machine.acia.keyboardData, 0x1E);
    EXPECT_EQ(machine.acia.midiStatus, 0x05);

    EXPECT_EQ(ReadByte(0xFFFC02), 0x1Eu);
    EXPECT_EQ(machine.acia.keyboardStatus, 0x00);
    EXPECT_TRUE(GpipBit4());
    EXPECT_EQ(machine.ikbdQueue.count, 1);
}

TEST_F(Ikbd, DeliverSignalsChannelSixByTheMfpRegisters) {
    struct MfpCase {
        const char* what;
        uint8_t ierb, imrb;
        bool accepted;
        uint8_t iprb;  // afterwards
    };
    const MfpCase cases[] = {
        {"disabled: nothing", 0x00, 0x40, false, 0x00},
        {"enabled and unmasked: requested", 0x40, 0x40, true, 0x00},
        {"enabled but masked: pending", 0x40, 0x00, false, 0x40},
    };
    for (const MfpCase& c : cases) {
        SCOPED_TRACE(c.what);
        machine.cpu = CpuContext{};
        MfpPowerOn();
        machine.mfp.regs[MfpVr] = 0x48;
        machine.mfp.regs[MfpIerb] = c.ierb;
        machine.mfp.regs[MfpImrb] = c.imrb;
        IkbdQueuePush(0x1E);
        EXPECT_EQ(AciaDeliver(), c.accepted);
        EXPECT_EQ(machine.mfp.regs[MfpIprb], c.iprb);
        EXPECT_EQ((machine.cpu.pendingLevels & 0x40) != 0, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(machine.cpu.pendingVector[6], 0x46);
        }
    }
}

// ---------------------------------------------------------------------------
// Through the 68000 core and the memory map

class IkbdOnCpu : public Ikbd {
protected:
    static constexpr uint32_t Code = 0x1000;
    static constexpr uint32_t Handler = 0x2000;
    static constexpr uint32_t Ssp = 0x8000;

    void SetUp() override {
        Ikbd::SetUp();
        ASSERT_TRUE(MemoryInit());
        static const bool built = CpuInit() == 0;
        ASSERT_TRUE(built);
        MfpPowerOn();
        IkbdPowerOn();
        SetRamLong(0, Ssp);
        SetRamLong(4, Code);
        ASSERT_EQ(CpuReset(), 0);
        machine.cpu.cycleCounter = 0;
    }
    void Place(uint32_t at, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            RamWord(at) = w;
            at += 2;
        }
    }
    // Runs one instruction at Code; returns its cycles.
    int32_t RunOne(std::initializer_list<uint16_t> words) {
        Place(Code, words);
        machine.cpu.pc = Code;
        const int32_t before = machine.cpu.cycleCounter;
        EXPECT_EQ(CpuExecute(4), SliceDone);
        return machine.cpu.cycleCounter - before;
    }
};

TEST_F(IkbdOnCpu, DataReadCostsEightCyclesAndReleasesTheLine) {
    const int32_t fromRam = RunOne({0x1038, 0x7C02});     // move.b $7c02.w,d0
    const int32_t fromStatus = RunOne({0x1038, 0xFC00});  // move.b $fffc00.w,d0
    EXPECT_EQ(machine.cpu.d[0] & 0xFF, 0x02u);
    EXPECT_EQ(fromStatus, fromRam);

    IkbdQueuePush(0xB9);
    AciaDeliver();
    ASSERT_FALSE(GpipBit4());
    const int32_t fromData = RunOne({0x1038, 0xFC02});  // move.b $fffc02.w,d0
    EXPECT_EQ(fromData - fromRam, 8);
    EXPECT_EQ(machine.cpu.d[0] & 0xFF, 0xB9u);
    EXPECT_TRUE(GpipBit4());
    EXPECT_EQ(machine.acia.keyboardStatus, 0x00);
}

TEST_F(IkbdOnCpu, CommandWrittenByAProgram) {
    RunOne({0x11FC, 0x0016, 0xFC02});  // move.b #$16,$fffc02.w
    EXPECT_EQ(Drain(), (Bytes{0xFD, 0x00, 0x00}));
}

TEST_F(IkbdOnCpu, KeyInterruptIsTakenAndItsHandlerReadsTheKey) {
    // MFP: vector base 0x40, software end of interrupt, channel 6 enabled
    // and unmasked. The handler reads the data register, keeps its status
    // register and stops.
    machine.mfp.regs[MfpVr] = 0x48;
    machine.mfp.regs[MfpIerb] = 0x40;
    machine.mfp.regs[MfpImrb] = 0x40;
    SetRamLong(0x46 * 4, Handler);
    Place(Handler, {0x1238, 0xFC02, 0x40C2, 0x4E72, 0x2700});  // move.b $fffc02.w,d1
                                                               // move sr,d2; stop #$2700
    Place(Code, {0x4E71, 0x60FC});                             // nop; bra.s *-2
    machine.cpu.pc = Code;
    CpuSetSr(0x2500);  // mask 5: level 6 gets through

    HeadlessPressKey(0x39);  // Space
    IkbdPoll();
    ASSERT_TRUE(AciaDeliver());
    EXPECT_EQ(CpuExecute(400), SliceDone);
    EXPECT_EQ(machine.cpu.d[1] & 0xFF, 0x39u);
    EXPECT_EQ(machine.mfp.regs[MfpIsrb], 0x40);     // in service until the handler ends it
    EXPECT_EQ(machine.cpu.d[2] & 0xFFFF, 0x2600u);  // taken at level 6
    EXPECT_EQ(RamWord(machine.cpu.a[7]), 0x2500);   // the interrupted status register
    EXPECT_TRUE(GpipBit4());
}

}  // namespace
