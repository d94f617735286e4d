// Whole pictures: short assembled programs and the built-in boot ROM run on
// the machine with the headless display, the presented 800 x 600 screen
// compared pixel for pixel with reference PNGs. With TAVRO_GOLDEN_DIR set the
// pictures are written there instead (to make new references).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "capture/screenshot_png.h"
#include "cpu/cpu.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/host_display.h"
#include "host/input.h"
#include "rom/boot_rom_image.h"
#include "shell/display.h"
#include "shell/settings.h"
#include "tests/picture_60hz.h"
#include "tests/picture_borders.h"
#include "tests/picture_finescroll.h"
#include "tests/picture_medium.h"
#include "tests/picture_raster.h"
#include "tests/picture_sides.h"
#include "video/shifter.h"

namespace {

constexpr uint32_t ProgramStart = 0x10000;

// Records of each kind in the frame just rendered.
int kindCount[0x40];
std::string firstRecords;  // kind, line and position of the first records
bool topOpen, bottomOpen;  // the frame's border flags
void CountAndRender() {
    topOpen = machine.topBorderOpen;
    bottomOpen = machine.bottomBorderOpen;
    for (int& k : kindCount) k = 0;
    firstRecords.clear();
    int32_t t = 0;
    for (int i = 0; i < machine.videoEventLog.count; ++i) {
        const uint32_t kind = machine.videoEventLog.records[i].kindWord & 0xFFFF;
        t += machine.videoEventLog.records[i].delta;
        if (kind < 0x40) ++kindCount[kind];
        if (firstRecords.size() < 400 && kind >= 0x22 && kind <= 0x2A)
            firstRecords += std::to_string(kind) + "@" + std::to_string(t / 512) + ":" +
                            std::to_string(t % 512) + " ";
    }
    RenderAndPresent();
}

// The host pixel of low-resolution pixel p (0-15) of the 8-byte block at
// `block` in RAM, with the band programs' sixteen colours.
uint16_t BandPixel(uint32_t block, int p) {
    static const uint16_t colours[16] = {0x000, 0x700, 0x070, 0x007, 0x770, 0x077, 0x707, 0x777,
                                         0x333, 0x740, 0x047, 0x474, 0x447, 0x744, 0x476, 0x555};
    int index = 0;
    for (int plane = 0; plane < 4; ++plane)
        index |= ((RamWord(block + 2 * plane) >> (15 - p)) & 1) << plane;
    const uint16_t c = colours[index];
    return StColourTable[((c & 0xFF) << 8) | (c >> 8)];
}

class Golden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        HostSelect(&HeadlessHost);
        HeadlessReset();
        HostDisplaySelect(&HeadlessDisplay);
        HeadlessConfigureDisplay(HeadlessDefaultDisplay());
        settings = Settings{};
        machine.config.lineMode = LineModeNormal;
        ASSERT_TRUE(DisplayInit());
        frameEndHooks.host = CountAndRender;
    }
    void TearDown() override {
        DisplayShutdown();
        HostDisplaySelect(nullptr);
        HostSelect(nullptr);
    }

    void LoadProgram(const uint8_t* image, size_t size) {
        for (size_t i = 0; i < size; ++i)
            RamByte(ProgramStart + static_cast<uint32_t>(i)) = image[i];
        SetRamLong(0, 0x8000);
        SetRamLong(4, ProgramStart);
        ASSERT_EQ(CpuReset(), 0);
    }

    void Run(int frames) {
        for (int f = 0; f < frames; ++f) {
            HeadlessScriptFrame(f);
            uint32_t status = 0;
            ASSERT_EQ(FrameLoop(&status), FrameResult::Completed) << "frame " << f;
        }
    }

    void ExpectPicture(const std::string& name) {
        int32_t w = 0, h = 0;
        const uint16_t* screen = HeadlessScreen(&w, &h);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 600);
        if (const char* dir = std::getenv("TAVRO_GOLDEN_DIR")) {
            ASSERT_TRUE(WritePng565(std::string(dir) + "/" + name + ".png", screen, w, h, 2 * w));
            return;
        }
        std::vector<uint16_t> want;
        int32_t ww = 0, wh = 0;
        ASSERT_TRUE(
            ReadPng565(std::string(TAVRO_GOLDEN_REFERENCES) + "/" + name + ".png", want, ww, wh));
        ASSERT_EQ(ww, 800);
        ASSERT_EQ(wh, 600);
        int differ = 0, first = -1;
        for (int i = 0; i < 800 * 600; ++i) {
            if (screen[i] != want[i]) {
                if (first < 0) first = i;
                ++differ;
            }
        }
        if (differ) WritePng565(name + "_actual.png", screen, w, h, 2 * w);
        EXPECT_EQ(differ, 0) << "first at x " << first % 800 << " y " << first / 800
                             << "; the picture is in " << name << "_actual.png";
    }
};

TEST_F(Golden, RasterBarsFromTimerB) {
    LoadProgram(PictureRaster, PictureRasterSize);
    Run(3);
    EXPECT_EQ(kindCount[0], 51) << "one colour per four display lines, and the VBL's";
    ExpectPicture("raster");
}

TEST_F(Golden, TopAndBottomBordersOpened) {
    LoadProgram(PictureBorders, PictureBordersSize);
    Run(20);  // filling the screen takes some frames
    EXPECT_TRUE(topOpen);
    EXPECT_TRUE(bottomOpen);
    ExpectPicture("borders");
}

TEST_F(Golden, LeftAndRightBordersOpenedOnSixteenLines) {
    LoadProgram(PictureSides, PictureSidesSize);
    Run(20);
    // On failure the records say where the writes landed (kind@line:position).
    EXPECT_EQ(kindCount[LeftBorderEventKind], 16) << firstRecords;
    EXPECT_EQ(kindCount[RightBorderEventKind], 16) << firstRecords;
    ExpectPicture("sides");
}

TEST_F(Golden, MediumResolutionScreen) {
    LoadProgram(PictureMedium, PictureMediumSize);
    Run(20);
    ExpectPicture("medium");
}

// The STE's pixel offset set per line by Timer B: every display line is
// checked against the screen memory decoded here pixel by pixel, with the
// program's rule for the offsets (line n of 20-69: n mod 16) and the extra
// block each shifted line reads.
TEST_F(Golden, PixelOffsetPerLineOnSte) {
    machine.model = MachineType::Ste;
    LoadProgram(PictureFinescroll, PictureFinescrollSize);
    Run(20);
    machine.model = MachineType::Stfm;
    auto offsetOf = [](int line) { return line >= 20 && line < 70 ? line % 16 : 0; };
    int32_t w = 0, h = 0;
    const uint16_t* screen = HeadlessScreen(&w, &h);
    ASSERT_NE(screen, nullptr);
    uint32_t start = 0x70000;
    int shifted = 0;
    for (int line = 0; line < 200; ++line) {
        const int fine = offsetOf(line);
        shifted += fine != 0;
        for (int x = 0; x < 320; ++x) {
            const int p = x + fine;
            const uint16_t want = BandPixel(start + 8 * static_cast<uint32_t>(p / 16), p % 16);
            ASSERT_EQ(screen[2 * (42 + line) * 800 + 2 * (44 + x)], want)
                << "line " << line << " pixel " << x << " offset " << fine;
        }
        start += fine != 0 ? 168 : 160;
    }
    EXPECT_EQ(shifted, 47) << "lines 20-69 but 32, 48 and 64";
}

// The 60 Hz frame's picture: the 200 display lines 34-233 of the frame are
// picture lines 34-233 (the 50 Hz picture starts 21 lines into its frame),
// every pixel as the screen memory decoded here says, the borders colour 0.
TEST_F(Golden, LowResolutionIn60HzFrames) {
    LoadProgram(Picture60hz, Picture60hzSize);
    Run(20);
    ASSERT_EQ(machine.currentFrame.kind, FrameKind::Colour60);
    const uint16_t border = StColourTable[0];  // colour 0: 0x000
    int32_t w = 0, h = 0;
    const uint16_t* screen = HeadlessScreen(&w, &h);
    ASSERT_NE(screen, nullptr);
    constexpr int Top = 34, Left = 44;
    for (int row = 0; row < 600; ++row) {
        const int line = row / 2 - Top;
        for (int x = 0; x < 800; ++x) {
            const int p = x / 2 - Left;
            uint16_t want = border;
            if (line >= 0 && line < 200 && p >= 0 && p < 320)
                want = BandPixel(
                    0x70000 + 160 * static_cast<uint32_t>(line) + 8 * static_cast<uint32_t>(p / 16),
                    p % 16);
            ASSERT_EQ(screen[row * 800 + x], want) << "row " << row << " x " << x;
        }
    }
    if (const char* dir = std::getenv("TAVRO_GOLDEN_DIR"))
        WritePng565(std::string(dir) + "/60hz.png", screen, w, h, 2 * w);
}

TEST_F(Golden, BootRomAfter200Frames) {
    uint16_t* rom = RomArea();
    for (uint32_t k = 0; k < BootRomImageSize / 2; ++k)
        rom[k] = static_cast<uint16_t>((BootRomImage[2 * k] << 8) | BootRomImage[2 * k + 1]);
    const uint32_t base = (uint32_t{BootRomImage[8]} << 24) | (BootRomImage[9] << 16) |
                          (BootRomImage[10] << 8) | BootRomImage[11];
    SetRomRange(base & 0xFFFFFF, static_cast<uint32_t>(BootRomImageSize));
    for (uint32_t k = 0; k < 4; ++k) RamWord(2 * k) = rom[k];
    HeadlessSetUtcTime({2026, 12, 15, 3, 0, 31});
    InputInit();
    InputAcquire();
    MachineReset(true);
    Run(200);
    InputUnacquire();
    InputShutdown();
    ExpectPicture("boot_rom");
}

}  // namespace
