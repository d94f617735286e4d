// Screen captures: the half-width preview, colour counting and the format
// choice, the run-length packets of the colour-mapped TGA, free numbering,
// and GIF files read back by a standard decoder (ImageMagick's convert).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "capture/screenshot.h"
#include "capture/screenshot_png.h"
#include "host/host_display.h"
#include "shell/display.h"
#include "shell/settings.h"
#include "snapshot/slots.h"
#include "test_bytes.h"
#include "video/shifter.h"

namespace fs = std::filesystem;

namespace {

// An 800 x 600 frame (1600 bytes per row, ST line n at row 2n) from a
// function giving the RGB565 pixel of each of the 400 x 300 capture pixels.
template <typename F>
std::vector<uint16_t> Frame(F pixel) {
    std::vector<uint16_t> f(800 * 600, 0x1234);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) f[2 * y * 800 + 2 * x] = pixel(x, y);
    return f;
}

// RGB565 with 4-bit levels in the top of each field.
uint16_t Rgb565(int r, int g, int b) { return static_cast<uint16_t>(r << 12 | g << 7 | b << 1); }

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("tavro_shot_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        // The files go into the home folder's shot/, whatever the current folder.
        fs::create_directories(dir / "cwd");
        fs::current_path(dir / "cwd");
        SetProgramFolder(dir.string());
    }
    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(dir / "cwd")) << "nothing in the current folder";
        SetProgramFolder(".");
        fs::current_path(old);
        fs::remove_all(dir);
    }
    void Capture(const std::vector<uint16_t>& f) { CaptureFrame(f.data(), 1600); }
    std::string Shot(const char* name) const { return (dir / "shot" / name).string(); }
    fs::path old, dir;
};

TEST_F(Screenshot, PreviewIsHalfWidthBottomUpRgb555) {
    const auto f =
        Frame([](int x, int y) { return static_cast<uint16_t>(y == 0 ? 0xFFFF : x * 97 + y); });
    Capture(f);
    // The first preview row is ST line 299; the lowest green bit goes.
    EXPECT_EQ(previews.live[299 * 400 + 5], 0x7FFF);
    const uint16_t p = f[2 * 10 * 800 + 2 * 7];
    EXPECT_EQ(previews.live[(299 - 10) * 400 + 7], ((p >> 1) & 0x7FE0) | (p & 0x1F));
    EXPECT_EQ(CaptureRgb444[0], 0xFFF);
}

TEST_F(Screenshot, OneColourSavesAsRunPackets) {
    Capture(Frame([](int, int) { return Rgb565(15, 0, 0); }));
    EXPECT_EQ(CaptureColourCount, 2) << "black is always entry 0";
    EXPECT_EQ(CapturePalette[1][2], 255);
    EXPECT_EQ(CapturePalette[1][0], 15);
    std::string path;
    ASSERT_TRUE(SaveScreenshot(path, false));
    EXPECT_EQ(path, Shot("Tavro_000.tga"));
    const auto bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 18u + 2 * 3 + 938 * 2);
    EXPECT_EQ(bytes[1], 1);   // colour map
    EXPECT_EQ(bytes[2], 9);   // RLE colour-mapped
    EXPECT_EQ(bytes[5], 2);   // map length
    EXPECT_EQ(bytes[7], 24);  // entry size
    EXPECT_EQ(bytes[16], 8);
    size_t at = 18 + 6;
    for (int i = 0; i < 937; ++i, at += 2) {
        ASSERT_EQ(bytes[at], 0xFF) << i;
        ASSERT_EQ(bytes[at + 1], 1);
    }
    EXPECT_EQ(bytes[at], 0x80 | 63);
}

TEST_F(Screenshot, MixedRunsAndRawStretches) {
    // Row pattern: a b c c c d, repeated; raw stretches and runs alternate.
    Capture(Frame([](int x, int) {
        static const int levels[6] = {1, 2, 3, 3, 3, 4};
        return Rgb565(levels[x % 6], 0, 0);
    }));
    ASSERT_TRUE([&] {
        std::string path;
        return SaveScreenshot(path, false);
    }());
    // Decode the packets and compare with the indices, bottom-up.
    const auto bytes = ReadFileBytes(Shot("Tavro_000.tga"));
    std::vector<uint8_t> decoded;
    size_t at = 18 + 3 * static_cast<size_t>(CaptureColourCount);
    while (at < bytes.size()) {
        const uint8_t h = bytes[at++];
        const int n = (h & 0x7F) + 1;
        ASSERT_LE(n, 128);
        if (h & 0x80) {
            decoded.insert(decoded.end(), n, bytes[at++]);
        } else {
            decoded.insert(decoded.end(), bytes.begin() + at, bytes.begin() + at + n);
            at += n;
        }
    }
    ASSERT_EQ(decoded.size(), 120000u);
    for (int i = 0; i < 120000; i += 997) {
        const int row = 299 - i / 400, x = i % 400;
        EXPECT_EQ(decoded[i], CaptureIndex[CaptureRgb444[row * 400 + x]].index);
    }
}

TEST_F(Screenshot, ColourCountsChooseTheFormat) {
    struct Case {
        int colours;  // distinct non-black colours plus black
        bool preferGif;
        const char* extension;
        uint8_t imageType;
    };
    const Case cases[] = {
        {256, true, "gif", 0},
        {257, true, "tga", 2},
        {256, false, "tga", 9},
        {2, true, "gif", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        // Colours 0 .. c.colours - 1 as 12-bit values; 0 is black.
        Capture(Frame([&](int x, int y) {
            const int v = (y * 400 + x) % c.colours;
            return Rgb565(v >> 8, (v >> 4) & 15, v & 15);
        }));
        EXPECT_EQ(CaptureColourCount, c.colours);
        std::string path;
        ASSERT_TRUE(SaveScreenshot(path, c.preferGif));
        EXPECT_EQ(fs::path(path).extension().string(), std::string(".") + c.extension);
        const auto bytes = ReadFileBytes(path);
        if (c.imageType == 0) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
        } else {
            EXPECT_EQ(bytes[2], c.imageType);
            if (c.imageType == 2) {
                EXPECT_EQ(bytes.size(), 18u + 240000u);
            }
        }
        fs::remove(path);
    }
}

TEST_F(Screenshot, PictureWithoutBlackReservesEntryZero) {
    Capture(Frame([](int x, int) { return Rgb565(0, x % 2 ? 15 : 8, 0); }));
    EXPECT_EQ(CaptureColourCount, 3);
    EXPECT_EQ(CapturePalette[0][0] | CapturePalette[0][1] | CapturePalette[0][2], 0);
    EXPECT_EQ(CaptureIndex[0x080].index, 1);
    EXPECT_EQ(CaptureIndex[0x0F0].index, 2);
}

TEST_F(Screenshot, NumberingTakesTheFirstFreeNumber) {
    Capture(Frame([](int x, int y) { return static_cast<uint16_t>(x * 300 + y); }));
    ASSERT_GT(CaptureColourCount, 256);
    fs::create_directories(dir / "shot");
    std::fclose(std::fopen(Shot("Tavro_000.tga").c_str(), "wb"));
    std::fclose(std::fopen(Shot("Tavro_002.tga").c_str(), "wb"));
    std::string first, second, third;
    ASSERT_TRUE(SaveScreenshot(first, true));
    EXPECT_EQ(first, Shot("Tavro_001.tga"));
    ASSERT_TRUE(SaveScreenshot(second, true));
    EXPECT_EQ(second, Shot("Tavro_003.tga"));
    EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second)) << "the same capture saved twice";
    fs::remove_all(dir / "shot");
    std::fclose(std::fopen((dir / "shot").c_str(), "wb"));
    EXPECT_FALSE(SaveScreenshot(third, false)) << "no folder can be made: no file";
    EXPECT_EQ(third, Shot("Tavro_000.tga"));
}

// A standard decoder reads the GIF back to the same pixels.
TEST_F(Screenshot, GifDecodesToTheCapturedPixels) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no convert";
    struct Case {
        const char* name;
        uint16_t (*pixel)(int, int);
    };
    const Case cases[] = {
        // Many colours with little repetition: the table fills and restarts.
        {"noise",
         [](int x, int y) {
             const uint32_t h = (x * 2654435761u) ^ (y * 40503u);
             const int v = static_cast<int>((h >> 13) % 255) + 1;
             return Rgb565(v >> 8 & 15, v >> 4 & 15, v & 15);
         }},
        // Long runs: strings reach the length limit.
        {"flat", [](int x, int y) { return Rgb565(y / 30, x / 100, 3); }},
        {"stripes", [](int x, int) { return Rgb565(x % 7, 0, x % 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture(Frame(c.pixel));
        ASSERT_LE(CaptureColourCount, 256);
        std::string path;
        ASSERT_TRUE(SaveScreenshot(path, true));
        const fs::path decoded = dir / "decoded.rgb";
        const std::string command = "convert " + path + " -depth 8 rgb:" + decoded.string();
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto rgb = ReadFileBytes(decoded);
        ASSERT_EQ(rgb.size(), 120000u * 3);
        int wrong = 0;
        for (int i = 0; i < 120000; ++i) {
            const uint16_t v = CaptureRgb444[i];
            const uint8_t* entry = v ? CapturePalette[CaptureIndex[v].index] : CapturePalette[0];
            wrong +=
                rgb[3 * i] != entry[2] || rgb[3 * i + 1] != entry[1] || rgb[3 * i + 2] != entry[0];
        }
        EXPECT_EQ(wrong, 0);
        fs::remove(path);
    }
}

// The capture reads the frame the display holds, through a read-only lock:
// here a full-screen 1024 x 768 back buffer with the picture centred.
TEST_F(Screenshot, CaptureScreenReadsTheDisplayedFrame) {
    ASSERT_TRUE(BuildMachine(MachineConfig{}));
    Capture(Frame([](int, int) { return Rgb565(1, 2, 3); }));
    CaptureScreen();  // no display yet: the previous capture stays
    EXPECT_EQ(CaptureRgb444[0], 0x123);

    HostDisplaySelect(&HeadlessDisplay);
    HeadlessDisplayConfig config = HeadlessDefaultDisplay();
    config.adapters[0].modes[0] = {1024, 768, 60, HostPixelFormat::Rgb565};
    config.adapters[0].modeCount = 1;
    HeadlessConfigureDisplay(config);
    settings = Settings{};
    settings.fullscreen = true;
    settings.forceDesktop = false;  // the mode list
    ASSERT_TRUE(DisplayInit());
    VideoEventLogClear();
    ShifterWriteWord(0xFF8240, 0x700, 0);
    ShifterWriteWord(0xFF8240, 0x070, 10752 + 512 * 150);  // from picture line 150 on
    VideoEventLogEnd();
    RenderAndPresent();
    CaptureScreen();
    EXPECT_EQ(CaptureRgb444[0], 0xE00);
    EXPECT_EQ(CaptureRgb444[149 * 400 + 399], 0xE00);
    EXPECT_EQ(CaptureRgb444[150 * 400], 0x0E0);
    EXPECT_EQ(previews.live[0], 28 << 5) << "bottom-up: the first row is line 299 (green)";
    EXPECT_EQ(CaptureColourCount, 3);

    // The screenshot key's PNG: the same frame at full size, read back.
    std::string png;
    ASSERT_TRUE(SaveScreenshotPng(png));
    EXPECT_EQ(png, Shot("Tavro_000.png"));
    std::vector<uint16_t> shown, read;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(CopyShownPicture(shown));
    ASSERT_TRUE(ReadPng565(png, read, width, height));
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 600);
    EXPECT_TRUE(read == shown);
    const auto red = [](uint16_t p) { return p >> 11; };
    const auto green = [](uint16_t p) { return p >> 5 & 0x3F; };
    EXPECT_TRUE(red(read[0]) > 0 && green(read[0]) == 0) << "line 0 red";
    EXPECT_TRUE(red(read[300 * 800 + 799]) == 0 && green(read[300 * 800 + 799]) > 0)
        << "line 150 green";
    std::string next;
    ASSERT_TRUE(SaveScreenshotPng(next));
    EXPECT_EQ(next, Shot("Tavro_001.png"));
    DisplayShutdown();
    HostDisplaySelect(nullptr);
}

}  // namespace
