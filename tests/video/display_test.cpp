// Display output on the headless host: adapter and mode choice, the four
// failures, the two paths with full-screen centring and stretching, line
// modes through the frame sequence, vertical-blank waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "host/host_display.h"
#include "shell/display.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "video/osd.h"
#include "video/renderer.h"
#include "video/shifter.h"

namespace {

HostDisplayMode Mode(int32_t w, int32_t h, int32_t hz, HostPixelFormat f) { return {w, h, hz, f}; }

class Display : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        settings = Settings{};
        config = HeadlessDefaultDisplay();
        HostDisplaySelect(&HeadlessDisplay);
    }
    void TearDown() override {
        DisplayShutdown();
        HostDisplaySelect(nullptr);
    }
    bool Init() {
        HeadlessConfigureDisplay(config);
        return DisplayInit();
    }
    // A frame whose whole picture is one colour: palette 0 for every line.
    static void RenderRed() {
        VideoEventLogClear();
        std::memset(machine.screenCopy, 0, sizeof machine.screenCopy);
        ShifterWriteWord(0xFF8240, 0x700, 0);
        VideoEventLogEnd();
        RenderAndPresent();
    }
    HeadlessDisplayConfig config;
};

constexpr uint16_t Red = 14 << 12;  // ST 0x700

TEST_F(Display, WindowedCpuPathShowsThe800By600Picture) {
    ASSERT_TRUE(Init());
    EXPECT_FALSE(DisplayUsesTexture());
    EXPECT_EQ(HeadlessDisplayRecorded().setup.mode, Mode(800, 600, 0, HostPixelFormat::Rgb565));
    EXPECT_EQ(HeadlessDisplayRecorded().clears, 2) << "both buffers cleared";
    machine.config.lineMode = LineModeNormal;
    RenderRed();
    int32_t w = 0, h = 0;
    const uint16_t* screen = HeadlessScreen(&w, &h);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen[0], Red);
    EXPECT_EQ(screen[599 * 800 + 799], Red);
}

TEST_F(Display, FullScreenCpuPathCentresThePicture) {
    config.adapters[0].modes[0] = Mode(1024, 768, 60, HostPixelFormat::Rgb565);
    config.adapters[0].modes[1] = Mode(1024, 768, 75, HostPixelFormat::Rgb565);
    config.adapters[0].modeCount = 2;
    settings.fullscreen = true;
    settings.forceDesktop = false;  // the mode list, chosen
    machine.config.lineMode = LineModeNormal;
    ASSERT_TRUE(Init());
    ASSERT_EQ(display.current->mode.width, 1024);
    int32_t step = 0;
    uint16_t* pixels = LockFrame(&step);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(step, 2048);
    UnlockFrame();
    RenderRed();
    int32_t w = 0, h = 0;
    const uint16_t* screen = HeadlessScreen(&w, &h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    EXPECT_EQ(screen[84 * 1024 + 112], Red) << "the picture starts at (112, 84)";
    EXPECT_EQ(screen[84 * 1024 + 111], 0);
    EXPECT_EQ(screen[83 * 1024 + 112], 0);
    EXPECT_EQ(screen[(84 + 599) * 1024 + 112 + 799], Red);
    EXPECT_EQ(screen[(84 + 600) * 1024 + 112], 0) << "the border stays black";
    EXPECT_EQ(screen[84 * 1024 + 912], 0);
}

// The texture path draws the picture at the centre of the mode as the CPU
// path does (the host scales that part with its aspect kept), never stretched
// to the screen's shape.
TEST_F(Display, FullScreenGpuPathCentresThePicturePointSampled) {
    config.adapters[0].modes[0] = Mode(1024, 768, 60, HostPixelFormat::Rgb565);
    config.adapters[0].modeCount = 1;
    settings.fullscreen = true;
    settings.forceDesktop = false;
    settings.useTexture = true;
    ASSERT_TRUE(Init());
    ASSERT_TRUE(DisplayUsesTexture());
    int32_t step = 0;
    uint16_t* pixels = LockFrame(&step);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(step, 800) << "one texture row per ST line";
    // A picture with a distinct colour per ST line in column 0.
    for (int n = 0; n < 300; ++n)
        for (int x = 0; x < 800; ++x)
            pixels[n * 800 + x] = static_cast<uint16_t>(n * 3 + (x >= 400));
    FinishFrame();
    PresentFrame();
    const HostQuad& q = HeadlessDisplayRecorded().lastQuad;
    EXPECT_FLOAT_EQ(q.corner[0].x, 112);
    EXPECT_FLOAT_EQ(q.corner[0].y, 84);
    EXPECT_FLOAT_EQ(q.corner[3].x, 912);
    EXPECT_FLOAT_EQ(q.corner[3].y, 684);
    EXPECT_FLOAT_EQ(q.corner[0].u, 0.5f / 800);
    EXPECT_FLOAT_EQ(q.corner[3].u, 1 + 0.5f / 800);
    EXPECT_FALSE(HeadlessDisplayRecorded().lastBilinear);
    int32_t w = 0, h = 0;
    const uint16_t* screen = HeadlessScreen(&w, &h);
    EXPECT_EQ(screen[683 * 1024 + 112], 299 * 3) << "the last line at the picture's bottom";
    EXPECT_EQ(screen[84 * 1024 + 911], 1) << "the right half to the picture's right edge";
    EXPECT_EQ(screen[(84 + 300) * 1024 + 112], 150 * 3);
    EXPECT_EQ(screen[767 * 1024], 0) << "black below the picture";
    EXPECT_EQ(screen[84 * 1024 + 1023], 0) << "black beside it";
    settings.useTextureFiltering = true;
    FinishFrame();
    EXPECT_TRUE(HeadlessDisplayRecorded().lastBilinear);
}

// Full screen takes the desktop's own mode by default; with the mode list
// chosen, a screen that has none of its modes still gets the desktop's.
TEST_F(Display, FullScreenUsesTheDesktopModeByDefaultAndAsTheLastChoice) {
    config.adapters[0].info.desktop = Mode(1366, 768, 60, HostPixelFormat::Xrgb8888);
    config.adapters[0].modes[0] = Mode(1366, 768, 60, HostPixelFormat::Xrgb8888);
    config.adapters[0].modes[1] = Mode(640, 480, 60, HostPixelFormat::Rgb565);
    config.adapters[0].modeCount = 2;
    settings.fullscreen = true;
    for (const bool listChosen : {false, true}) {
        settings.forceDesktop = !listChosen;
        ASSERT_TRUE(Init()) << listChosen;
        EXPECT_EQ(HeadlessDisplayRecorded().setup.mode.width, 1366) << listChosen;
        EXPECT_EQ(HeadlessDisplayRecorded().setup.mode.height, 768) << listChosen;
        DisplayShutdown();
    }
    EXPECT_EQ(Settings{}.forceDesktop, 1) << "the default";
}

TEST_F(Display, ThirtyTwoBitDesktopForcesTheTexturePath) {
    config.adapters[0].info.desktop = Mode(1280, 1024, 60, HostPixelFormat::Xrgb8888);
    config.adapters[0].modes[0] = Mode(1280, 1024, 60, HostPixelFormat::Xrgb8888);
    config.adapters[0].modeCount = 1;
    ASSERT_TRUE(Init());
    EXPECT_TRUE(settings.useTexture);
    EXPECT_TRUE(DisplayUsesTexture());
    EXPECT_EQ(HeadlessDisplayRecorded().textureWidth, 800);
}

TEST_F(Display, FailuresShowTheirMessages) {
    struct Case {
        const char* name;
        void (*change)(HeadlessDisplayConfig&);
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"no graphics system", [](HeadlessDisplayConfig& c) { c.starts = false; }, 100,
         "Unable to create an SDL video interface. (Maybe not installed)"},
        {"device fails", [](HeadlessDisplayConfig& c) { c.deviceFails = true; }, 101,
         "Unable to create an OpenGL context.\nCheck your OpenGL install or your hardware video "
         "card support."},
        {"32-bit desktop without textures",
         [](HeadlessDisplayConfig& c) {
             c.adapters[0].info.desktop = Mode(1280, 1024, 60, HostPixelFormat::Xrgb8888);
             c.adapters[0].modes[0] = c.adapters[0].info.desktop;
             c.adapters[0].caps.maxWidth = 512;
         },
         103, "Could not find any Video Adapter Tavro compatible."},
        {"no adapter", [](HeadlessDisplayConfig& c) { c.adapterCount = 0; }, 103,
         "Could not find any Video Adapter Tavro compatible."},
        {"dynamic texture refused on a 32-bit desktop: a static one serves",
         [](HeadlessDisplayConfig& c) {
             c.adapters[0].info.desktop = Mode(1280, 1024, 60, HostPixelFormat::Xrgb8888);
             c.adapters[0].modes[0] = c.adapters[0].info.desktop;
             c.dynamicTextureFails = true;
             c.adapters[0].caps.dynamic = true;
             c.adapters[0].caps.rgb565 = true;
         },
         0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = Settings{};
        config = HeadlessDefaultDisplay();
        c.change(config);
        const bool ok = Init();
        if (c.code == 0) {
            // The static texture still serves: no failure.
            EXPECT_TRUE(ok);
            EXPECT_FALSE(HeadlessDisplayRecorded().textureDynamic);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(display.lastError, c.code);
        EXPECT_EQ(HeadlessDisplayRecorded().errors, 1);
        EXPECT_STREQ(HeadlessDisplayRecorded().lastErrorCaption, "Graphics Error");
        EXPECT_STREQ(HeadlessDisplayRecorded().lastErrorText, c.text);
    }
}

TEST_F(Display, NoR565TexturesOnA32BitDesktopIsCode102) {
    config.adapters[0].info.desktop = Mode(1280, 1024, 60, HostPixelFormat::Xrgb8888);
    config.adapters[0].modes[0] = config.adapters[0].info.desktop;
    // Textures are reported but none can be made.
    config.dynamicTextureFails = true;
    config.adapters[0].caps.dynamic = true;
    HeadlessConfigureDisplay(config);
    // The device reports textures but refuses to make any, in both sizes.
    struct Guard {
        ~Guard() { HostDisplaySelect(&HeadlessDisplay); }
    } guard;
    static HostDisplayOps noTextures = HeadlessDisplay;
    noTextures.createTexture = [](int32_t, int32_t, bool) { return false; };
    HostDisplaySelect(&noTextures);
    EXPECT_FALSE(DisplayInit());
    EXPECT_EQ(display.lastError, 102);
    EXPECT_STREQ(HeadlessDisplayRecorded().lastErrorText,
                 "Your hardware does not support R5G6B5 textures.\nPlease use fullscreen or set "
                 "a 16bits windowed screen mode.");
}

TEST_F(Display, AdapterAndRefreshFallBackAndAreSavedBack) {
    config.adapterCount = 2;
    config.adapters[1] = config.adapters[0];
    config.adapters[0].hardware = HostDeviceType::None;  // fails every check: dropped
    config.adapters[1].modes[0] = Mode(800, 600, 72, HostPixelFormat::Rgb565);
    config.adapters[1].modes[4] = Mode(800, 600, 85, HostPixelFormat::Rgb565);
    config.adapters[1].modeCount = 5;
    settings.fullscreen = true;
    settings.videoAdapter = 3;
    settings.videoRefresh = 100;
    ASSERT_TRUE(Init());
    EXPECT_EQ(display.adapterCount, 1);
    EXPECT_EQ(settings.videoAdapter, 0);
    EXPECT_EQ(display.current->ordinal, 1);
    ASSERT_EQ(display.current->refreshCount, 2);
    EXPECT_EQ(settings.videoRefresh, 72) << "the first listed rate, saved back";
    EXPECT_EQ(HeadlessDisplayRecorded().setup.mode.refreshHz, 72);
    DisplayShutdown();
    settings.videoRefresh = 85;
    ASSERT_TRUE(Init());
    EXPECT_EQ(HeadlessDisplayRecorded().setup.mode.refreshHz, 85);
}

TEST_F(Display, VerticalBlanksPaceOnlyFullScreenWithSyncAtTheFrameRate) {
    // The blanks are waited for only when the refresh divided by them is
    // within 1 % of the frame run: 50.05, 60.04 or 71.48 frames a second.
    struct Case {
        bool fullScreen;
        bool sync;
        int32_t skip;
        int32_t refreshHz;
        FrameKind kind;
        int32_t waits;
    };
    const FrameKind c50 = FrameKind::Colour50, c60 = FrameKind::Colour60, mono = FrameKind::Mono;
    for (const Case c : {Case{true, true, 1, 50, c50, 1}, Case{true, true, 2, 100, c50, 2},
                         Case{false, true, 1, 50, c50, 0}, Case{true, false, 1, 50, c50, 0},
                         Case{true, true, 0, 50, c50, 0}, Case{true, true, 1, 60, c50, 0},
                         Case{true, true, 2, 60, c50, 0}, Case{true, true, 1, 60, c60, 1},
                         Case{true, true, 1, 50, c60, 0}, Case{true, true, 1, 72, mono, 1},
                         Case{true, true, 1, 70, mono, 0}, Case{true, true, 1, 60, mono, 0}}) {
        settings = Settings{};
        settings.fullscreen = c.fullScreen;
        settings.forceVblSync = c.sync;
        settings.frameSkip = c.skip;
        settings.videoRefresh = c.refreshHz;
        config.adapters[0].modes[0] = Mode(800, 600, c.refreshHz, HostPixelFormat::Rgb565);
        config.adapters[0].modeCount = 1;
        ASSERT_TRUE(Init());
        machine.currentFrame = FrameGeometryOf(c.kind);
        EXPECT_EQ(VblSyncPaces(), c.waits > 0);
        const int32_t before = HeadlessDisplayRecorded().verticalBlanksWaited;
        PresentFrame();
        EXPECT_EQ(HeadlessDisplayRecorded().verticalBlanksWaited - before, c.waits)
            << c.fullScreen << c.sync << " skip " << c.skip << " at " << c.refreshHz << " Hz, kind "
            << static_cast<int>(c.kind);
        DisplayShutdown();
    }
    machine.currentFrame = FrameGeometryOf(FrameKind::Colour50);
}

TEST(DisplayRate, RefreshMatchesWithinOnePercent) {
    struct Case {
        int32_t refreshHz, blanks, frameCycles;
        bool matches;
    };
    // 8,021,247 / 160,256 = 50.053 Hz: 1 % either side is 49.55 to 50.55.
    for (const Case c :
         {Case{50, 1, 160256, true}, Case{49, 1, 160256, false}, Case{51, 1, 160256, false},
          Case{101, 2, 160256, true}, Case{102, 2, 160256, false}, Case{60, 1, 133604, true},
          Case{72, 1, 112224, true}, Case{0, 1, 160256, false}, Case{50, 0, 160256, false},
          Case{50, 1, 0, false}})
        EXPECT_EQ(RefreshMatchesFrameRate(c.refreshHz, c.blanks, c.frameCycles), c.matches)
            << c.refreshHz << " / " << c.blanks << " against " << c.frameCycles;
}

TEST_F(Display, InterlaceWritesTheOtherRowEverySecondFrame) {
    machine.config.lineMode = LineModeInterlace;
    ASSERT_TRUE(Init());
    RenderRed();
    int32_t w = 0, h = 0;
    const uint16_t* screen = HeadlessScreen(&w, &h);
    EXPECT_EQ(screen[100 * 800], Red);
    EXPECT_EQ(screen[101 * 800], 0);
    RenderRed();
    screen = HeadlessScreen(&w, &h);
    EXPECT_EQ(screen[101 * 800], Red) << "second frame: the second rows";
    EXPECT_EQ(display.presentParity, 0);
    PresentFrame();
    FlipToFirstBuffer();
    EXPECT_EQ(display.presentParity, 0);
}

TEST_F(Display, FailedLockSkipsDrawingButPresents) {
    config.lockFails = true;
    ASSERT_TRUE(Init());
    const int32_t before = HeadlessDisplayRecorded().presents;
    RenderRed();
    EXPECT_EQ(HeadlessDisplayRecorded().presents, before + 1);
}

// Frames whose picture changes from frame to frame: colour 0 and one line of
// screen memory.
void RenderNumbered(int k) {
    VideoEventLogClear();
    ShifterWriteWord(0xFF8240, static_cast<uint16_t>(0x100 * (k % 8)), 0);
    machine.screenCopy[80 * (10 + k)] = 0xFFFF;
    VideoEventLogEnd();
    RenderAndPresent();
}

std::vector<uint16_t> ScreenNow() {
    int32_t w = 0, h = 0;
    const uint16_t* screen = HeadlessScreen(&w, &h);
    if (!screen) return {};
    return std::vector<uint16_t>(screen, screen + static_cast<size_t>(w) * h);
}

TEST_F(Display, ScreenReadFromTheBackBufferIsThePresentedPicture) {
    struct Case {
        int32_t mode;
        bool texture;
    };
    for (const Case c : {Case{LineModeHalf, false}, Case{LineModeNormal, false},
                         Case{LineModeBlend, false}, Case{LineModeNormal, true}}) {
        std::vector<std::vector<uint16_t>> shown[2];
        for (int fromBackBuffer = 0; fromBackBuffer < 2; ++fromBackBuffer) {
            machine.config.lineMode = c.mode;
            settings.useTexture = c.texture;
            config.screenIsBackBuffer = fromBackBuffer != 0;
            ASSERT_TRUE(Init());
            std::memset(machine.screenCopy, 0, sizeof machine.screenCopy);
            for (int k = 0; k < 4; ++k) {
                RenderNumbered(k);
                shown[fromBackBuffer].push_back(ScreenNow());
            }
            // A frame drawn but not yet presented: the copy still shows the
            // last picture; the back buffer cannot once it was drawn into.
            int32_t step = 0;
            uint16_t* pixels = LockFrame(&step);
            ASSERT_NE(pixels, nullptr);
            pixels[0] = 0x1234;
            UnlockFrame();
            shown[fromBackBuffer].push_back(ScreenNow());
            FinishFrame();
            PresentFrame();
            shown[fromBackBuffer].push_back(ScreenNow());
            DisplayShutdown();
        }
        ASSERT_EQ(shown[0].size(), shown[1].size());
        for (size_t i = 0; i < shown[0].size(); ++i) {
            if (i == 4) {
                EXPECT_EQ(shown[0][i], shown[0][3]) << "mode " << c.mode;
                if (c.texture) {
                    EXPECT_EQ(shown[1][i], shown[0][3]) << "only the texture was drawn into";
                } else {
                    EXPECT_TRUE(shown[1][i].empty()) << "mode " << c.mode;
                }
                continue;
            }
            ASSERT_FALSE(shown[0][i].empty());
            EXPECT_TRUE(shown[0][i] == shown[1][i]) << "mode " << c.mode << " frame " << i;
        }
        EXPECT_NE(shown[0][5], shown[0][3]) << "the presented change shows";
    }
}

// Fast-forward skips pictures. Asked for between frames, the last frame's
// skipped picture is drawn from what that frame left, the same picture as
// drawing every frame gives (interlaced, the frame before's rows too), and
// the machine's state of the moment (the next frame's screen copy, renderer
// start and log) is left as it was.
TEST_F(Display, SkippedPictureOfTheLastFrameIsDrawnWhenAsked) {
    // One refresh a second: under fast-forward only the first picture is due.
    config.adapters[0].info.desktop.refreshHz = 1;
    for (HostDisplayMode& m : config.adapters[0].modes) m.refreshHz = 1;
    // A frame's log and screen, then its end as the scheduler runs it.
    auto frame = [](int k) {
        VideoEventLogClear();
        ShifterWriteWord(0xFF8240, static_cast<uint16_t>(0x100 * (k % 8)), 0);
        machine.screenCopy[80 * (10 + k)] = 0xFFFF;
        VideoEventLogEnd();
        FrameDriverRun();
        RendererFinishFrame();
        VideoEventLogClear();
        machine.scheduler.frameCount += 1;
    };
    const RendererState start = machine.renderer;
    for (const int32_t mode : {LineModeNormal, LineModeInterlace}) {
        SCOPED_TRACE(mode);
        machine.config.lineMode = mode;
        ASSERT_TRUE(Init());
        const int32_t firstFrame = machine.scheduler.frameCount;
        // Frames 1 to 3; true when the pictures after the first were skipped
        // (under fast-forward, unless the second came a second after it).
        auto run = [&](bool fast) {
            machine.renderer = start;
            std::memset(machine.screenCopy, 0, sizeof machine.screenCopy);
            ClearScreen(true);
            machine.scheduler.frameCount = firstFrame;
            fastForwardActive = fast;
            frame(1);  // drawn, fast-forward or not
            const std::vector<uint16_t> afterFirst = ScreenNow();
            frame(2);
            frame(3);
            fastForwardActive = false;
            return ScreenNow() == afterFirst;
        };
        std::vector<uint16_t> plain;
        bool skipped = false;
        for (int attempt = 0; attempt < 5 && !skipped; ++attempt) {
            EXPECT_FALSE(run(false));
            plain = ScreenNow();
            skipped = run(true);
        }
        ASSERT_TRUE(skipped) << "the later pictures were skipped";
        ASSERT_NE(ScreenNow(), plain);
        // The next frame has started: its own screen copy and start state.
        for (uint16_t& w : machine.screenCopy) w = 0x5555;
        const std::vector<uint16_t> copyNow(std::begin(machine.screenCopy),
                                            std::end(machine.screenCopy));
        const RendererState rendererNow = machine.renderer;

        FrameDriverShowLastFrame();
        EXPECT_EQ(ScreenNow(), plain);
        EXPECT_TRUE(std::equal(copyNow.begin(), copyNow.end(), machine.screenCopy));
        EXPECT_EQ(machine.renderer, rendererNow);
        EXPECT_EQ(machine.videoEventLog.count, 0);
        const int32_t presents = HeadlessDisplayRecorded().presents;
        FrameDriverShowLastFrame();
        EXPECT_EQ(HeadlessDisplayRecorded().presents, presents) << "drawn once";
        DisplayShutdown();
    }
}

// The profiling line is drawn over the picture: the next frame shows the
// picture with the line's new text alone, and without the line the picture
// alone.
TEST_F(Display, PictureAfterTheProfilingLineHasNoTraceOfIt) {
    machine.config.lineMode = LineModeNormal;
    auto run = [](const char* firstText, bool profiledThen) {
        std::vector<std::vector<uint16_t>> shown;
        OsdPowerOn();
        const int slot = OsdShow(firstText, -1, false);
        std::memset(machine.screenCopy, 0, sizeof machine.screenCopy);
        settings.profile = true;
        RenderNumbered(1);
        OsdSetText(slot, "I");
        RenderNumbered(1);
        shown.push_back(ScreenNow());
        settings.profile = profiledThen;
        RenderNumbered(1);
        shown.push_back(ScreenNow());
        settings.profile = false;
        return shown;
    };
    ASSERT_TRUE(Init());
    const auto changed = run("WWWWWWWW", false);
    DisplayShutdown();
    ASSERT_TRUE(Init());
    const auto shortText = run("I", true);
    DisplayShutdown();
    ASSERT_TRUE(Init());
    OsdPowerOn();
    RenderNumbered(1);
    const std::vector<uint16_t> plain = ScreenNow();
    EXPECT_NE(shortText[0], plain) << "the line is drawn";
    EXPECT_TRUE(changed[0] == shortText[0]) << "the longer text left no trace";
    EXPECT_TRUE(changed[1] == plain) << "no trace once the line is off";
}

}  // namespace

namespace {

TEST(PictureFit, KeepsTheAspectOrScalesByWholeNumbers) {
    struct FitCase {
        const char* what;
        int32_t w, h, windowW, windowH;
        bool whole;
        HostPictureFit fit;
    };
    const FitCase cases[] = {
        {"the window's own size", 800, 600, 800, 600, false, {0, 0, 800, 600}},
        {"wider window: bars left and right", 800, 600, 1200, 700, false, {133, 0, 933, 700}},
        {"taller window: bars above and below", 800, 600, 800, 900, false, {0, 150, 800, 600}},
        {"monochrome to fit", 640, 400, 1000, 760, false, {0, 67, 1000, 625}},
        {"monochrome by whole numbers", 640, 400, 1000, 760, true, {180, 180, 640, 400}},
        {"whole numbers: twice", 640, 400, 1400, 900, true, {60, 50, 1280, 800}},
        {"whole numbers never below 1", 800, 600, 400, 300, true, {-200, -150, 800, 600}},
        {"no window", 800, 600, 0, 0, false, {0, 0, 0, 0}},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(HostFitPicture(c.w, c.h, c.windowW, c.windowH, c.whole), c.fit) << c.what;
}

}  // namespace
