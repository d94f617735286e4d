// The built-in boot ROM: the image's header, and its start-up on the CPU core
// with the machine's memory map and chips. No scheduler runs here: the test
// hands the keyboard processor's bytes to the ACIA itself, one per keyboard
// tick, as the frame loop does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "rom/boot_rom_image.h"
#include "rom/boot_rom_symbols.h"
#include "video/shifter.h"

namespace {

namespace sym = BootRomSymbols;

constexpr uint32_t ImageSize = 196608;
constexpr int32_t KeyboardTick = 10016;
constexpr int32_t Slice = 512;

uint32_t ImageLong(uint32_t offset) {
    return (uint32_t{BootRomImage[offset]} << 24) | (uint32_t{BootRomImage[offset + 1]} << 16) |
           (uint32_t{BootRomImage[offset + 2]} << 8) | BootRomImage[offset + 3];
}

TEST(BootRomImage, HasTheHeaderOfA192KbOperatingSystem) {
    ASSERT_EQ(BootRomImageSize, ImageSize);
    EXPECT_EQ(BootRomImage[0], 0x60);  // BRA.S over the header
    EXPECT_EQ(BootRomImage[1], 0x2E);
    const uint32_t base = ImageLong(8);
    EXPECT_EQ(base, 0xFC0000u);
    const uint32_t resetPc = ImageLong(4);
    EXPECT_GE(resetPc, base);
    EXPECT_LT(resetPc, base + ImageSize);
    EXPECT_EQ(resetPc % 2, 0u);
    // The branch at offset 0 and the reset vector lead to the same code.
    EXPECT_EQ(resetPc, base + 2 + BootRomImage[1]);
    EXPECT_EQ(resetPc, sym::ResetEntry);
}

// The machine as the start-up builds it, with the image loaded the way a ROM
// file is: byte-swapped into host words, mapped at its base, reset vectors
// mirrored into RAM 0-7.
class BootRomRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        HeadlessReset();
        HostSelect(&HeadlessHost);
        uint16_t* rom = RomArea();
        for (uint32_t k = 0; k < ImageSize / 2; ++k) {
            rom[k] = static_cast<uint16_t>((BootRomImage[2 * k] << 8) | BootRomImage[2 * k + 1]);
        }
        SetRomRange(ImageLong(8), ImageSize);
        for (uint32_t k = 0; k < 4; ++k) RamWord(2 * k) = rom[k];
        ASSERT_EQ(CpuReset(), 0);
    }

    void TearDown() override { HostSelect(nullptr); }

    // Runs the CPU in slices until `done` holds or `maxCycles` pass. With
    // `keyboard`, one queued keyboard byte reaches the ACIA per keyboard tick
    // and a refused ACIA interrupt is retried, as the frame loop does.
    template <typename Done>
    bool RunUntil(Done done, int64_t maxCycles, bool keyboard) {
        for (int64_t ran = 0; ran < maxCycles; ran += Slice, elapsed += Slice) {
            if (done()) return true;
            if (keyboard) {
                if (elapsed >= nextTick) {
                    nextTick += KeyboardTick;
                    AciaDeliver();
                }
                MfpRetryPending(6);
            }
            const uint32_t result = CpuExecute(Slice);
            if (result != SliceDone) {
                stopResult = result;
                return done();
            }
        }
        return done();
    }

    static uint32_t BootStatus() { return RamLong(sym::bootStatus); }

    static std::string Report() {
        char text[160];
        std::snprintf(text, sizeof text,
                      "boot stage %08X, exception vector %u at pc %06X (sr %04X, address %06X), "
                      "cpu pc %06X",
                      BootStatus(), RamWord(sym::exceptionVector), RamLong(sym::exceptionPc),
                      RamWord(sym::exceptionSr), RamLong(sym::exceptionAddress) & 0xFFFFFF,
                      machine.cpu.pc);
        return text;
    }

    // Runs from reset until the boot finished or stopped at an exception.
    bool Boot(bool keyboard) {
        return RunUntil(
                   [] { return BootStatus() == sym::BootReady || RamWord(sym::exceptionVector); },
                   8'000'000, keyboard) &&
               BootStatus() == sym::BootReady;
    }

    int64_t elapsed = 0;  // cycles run since the reset
    int64_t nextTick = KeyboardTick;
    uint32_t stopResult = SliceDone;
};

TEST_F(BootRomRun, ReachesTheMainLoopWithTheMachineProgrammed) {
    ASSERT_TRUE(Boot(false)) << Report();
    EXPECT_EQ(RamWord(sym::exceptionVector), 0) << Report();
    // Asleep in the main loop, waiting for an interrupt with mask 3.
    ASSERT_TRUE(RunUntil([] { return (machine.cpu.pendingLevels & 1) != 0; }, 1'000'000, false));
    EXPECT_EQ(machine.cpu.pc, sym::MainLoop + 4) << Report();
    EXPECT_EQ((CpuGetSr() >> 8) & 7, 3);

    // Timer C runs as the 200 Hz tick (prescaler 64, data 192).
    EXPECT_TRUE(MfpTimerRunning(MfpTimerC));
    EXPECT_EQ(machine.mfp.timer[MfpTimerC].period, 208 * 192);
    EXPECT_EQ(machine.mfp.regs[0x17], 0x48);  // vectors 0x40-0x4F, software end of interrupt
    EXPECT_EQ(machine.screenBase, sym::ScreenMemory);
    EXPECT_EQ(machine.shifter.regs[0x60], 0);  // low resolution
    EXPECT_EQ(machine.shifter.regs[0x0A], 2);  // 50 Hz
    // The keyboard processor got its mode commands: relative mouse reports and
    // joystick events.
    EXPECT_EQ(machine.ikbd.mouseAbsolute, 0);
    EXPECT_EQ(machine.ikbd.mouseEnabled, 1);
    EXPECT_EQ(machine.ikbd.joystickInterrogate, 0);
}

// The title is drawn in colour 2: the glyphs of the ROM's font in bit plane 1
// of the low-resolution screen, nothing in the other planes.
TEST_F(BootRomRun, DrawsTheTitleWithItsFont) {
    ASSERT_TRUE(Boot(false)) << Report();
    const char* title = "Tavro";
    const uint32_t row = 1, firstColumn = 2;
    for (uint32_t i = 0; title[i]; ++i) {
        const uint32_t column = firstColumn + i;
        const uint32_t cell = sym::ScreenMemory + row * 8 * 160 + (column / 2) * 8 + (column & 1);
        const uint32_t glyph = sym::Font - sym::RomHeader + (title[i] - 0x20) * 8;
        for (uint32_t line = 0; line < 8; ++line) {
            const uint32_t at = cell + line * 160;
            SCOPED_TRACE(testing::Message() << "character " << i << ", glyph line " << line);
            EXPECT_EQ(RamByte(at + 2), BootRomImage[glyph + line]);
            EXPECT_EQ(RamByte(at), 0);
            EXPECT_EQ(RamByte(at + 4), 0);
            EXPECT_EQ(RamByte(at + 6), 0);
        }
    }
}

// With the keyboard processor's bytes delivered, the ROM sees the reset
// answer, reads the clock packet and follows keys and the mouse.
TEST_F(BootRomRun, FollowsTheKeyboardProcessor) {
    HeadlessSetUtcTime(HostUtcTime{2003, 5, 9, 13, 45, 7});
    ASSERT_TRUE(Boot(true)) << Report();
    ASSERT_TRUE(RunUntil([] { return RamByte(sym::clockValid) != 0; }, 2'000'000, true))
        << Report();
    const uint8_t expected[6] = {0x03, 0x05, 0x09, 0x13, 0x45, 0x07};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(RamByte(sym::clockBcd + i), expected[i]) << i;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t lastKey;
        uint16_t mouseX, mouseY, buttons;
        uint8_t joystick1;
    };
    // Cumulative: each case starts from the state the previous one left.
    const Case cases[] = {
        {"key press", {0x1E}, 0x1E, 160, 100, 0, 0},
        {"key release", {0x9E}, 0x9E, 160, 100, 0, 0},
        {"mouse right and up, left button", {0xFA, 0x0A, 0xFB}, 0x9E, 170, 95, 2, 0},
        {"mouse far left and down: clamped",
         {0xF8, 0x80, 0x7F, 0xF8, 0x80, 0x7F},
         0x9E,
         0,
         199,
         0,
         0},
        {"joystick 1 up and fire", {0xFF, 0x81}, 0x9E, 0, 199, 0, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t keysBefore = RamWord(sym::keyCount);
        for (uint8_t b : c.bytes) IkbdQueuePush(b);
        ASSERT_TRUE(RunUntil([] { return machine.ikbdQueue.count == 0; }, 1'000'000, true));
        // The last byte read and its interrupt handler done.
        ASSERT_TRUE(RunUntil(
            [] {
                return (machine.acia.keyboardStatus & 1) == 0 &&
                       (machine.mfp.regs[0x11] & 0x40) == 0;
            },
            100'000, true));
        EXPECT_EQ(RamByte(sym::lastKey), c.lastKey);
        const bool isKey = c.bytes[0] < 0xF6;
        EXPECT_EQ(RamWord(sym::keyCount), static_cast<uint16_t>(keysBefore + (isKey ? 1 : 0)));
        EXPECT_EQ(RamWord(sym::mouseX), c.mouseX);
        EXPECT_EQ(RamWord(sym::mouseY), c.mouseY);
        EXPECT_EQ(RamWord(sym::mouseButtons), c.buttons);
        EXPECT_EQ(RamByte(sym::joystickState + 1), c.joystick1);
    }
    EXPECT_EQ(RamWord(sym::exceptionVector), 0) << Report();
}

// A fault during start-up is reported: the vector, the stacked status and
// program counter and, for bus errors, the access address; the machine halts.
TEST_F(BootRomRun, ReportsABusErrorAndHalts) {
    struct Case {
        const char* what;
        uint32_t page;
        uint32_t stage;    // boot stage reached
        uint32_t address;  // the first register the ROM writes there
    };
    const Case cases[] = {
        {"no MFP", MfpPage, 2, 0xFFFA07},
        {"no ACIAs", AciaPage, 3, 0xFFFC00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_TRUE(IoMapPage(c.page, nullptr));
        EXPECT_FALSE(Boot(false));
        // Halted on STOP with every interrupt masked, the report written.
        ASSERT_TRUE(
            RunUntil([] { return (machine.cpu.pendingLevels & 1) != 0; }, 2'000'000, false));
        EXPECT_EQ(CpuGetSr() & 0x0700, 0x0700);
        EXPECT_EQ(RamWord(sym::exceptionVector), 2) << Report();
        EXPECT_EQ(BootStatus(), c.stage) << Report();
        EXPECT_EQ(RamLong(sym::exceptionAddress) & 0xFFFFFF, c.address) << Report();
        EXPECT_GE(RamLong(sym::exceptionPc), sym::ResetEntry);
        EXPECT_LT(RamLong(sym::exceptionPc), sym::RomHeader + ImageSize);
        EXPECT_EQ(RamWord(sym::exceptionSr) & 0x2000, 0x2000);  // raised in supervisor mode
    }
}

}  // namespace
