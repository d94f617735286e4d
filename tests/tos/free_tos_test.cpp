// The free TOS that ships in data/tos on the machine: it boots to the
// desktop on both models and RAM sizes, takes the mouse through the keyboard
// processor, runs a program from a floppy's AUTO folder that writes a file
// through GEMDOS, dated by the keyboard processor's clock, and one that writes
// down a line typed fast; a run resumed from a snapshot repeats itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/fields.h"
#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "capture/screenshot_png.h"
#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/host_display.h"
#include "host/input.h"
#include "shell/display.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "snapshot/chunks.h"
#include "snapshot/rewind.h"
#include "snapshot/snapshot.h"
#include "sound/dma_sound.h"
#include "sound/drive_noise.h"
#include "sound/sound_output.h"
#include "sound/ym2149.h"
#include "tests/tos_gemdos_program.h"
#include "tests/tos_typing_program.h"

#include "test_bytes.h"
#include "video/renderer.h"
#include "video/shifter.h"

namespace {

const std::string TosImage = TAVRO_FREE_TOS;

// With drive A empty (or answering at once), the desktop is complete and
// still by this frame on every model and RAM size (it settles at 469).
constexpr int DesktopFrames = 500;
// The same on the monochrome monitor's 71 Hz frames.
constexpr int MonoDesktopFrames = 800;

// TOS system variable: the physical top of RAM.
constexpr uint32_t Phystop = 0x42E;

class FreeTos : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tavro_tos_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        InputUnacquire();
        InputShutdown();
        DisplayShutdown();
        HostDisplaySelect(nullptr);
        HostSelect(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Builds the machine, loads the TOS, inserts `disk` when given and
    // reads the input script; the machine is then cold-reset.
    void Start(MachineType model, int ramIndex, const std::string& script = "",
               const std::string& disk = "", bool monochrome = false) {
        ASSERT_TRUE(BuildMachine(MachineConfig{model, ramIndex, monochrome}));
        FrameDriverInstall();
        HostSelect(&HeadlessHost);
        HeadlessReset();
        HostDisplaySelect(&HeadlessDisplay);
        HeadlessConfigureDisplay(HeadlessDefaultDisplay());
        settings = Settings{};
        machine.config.lineMode = LineModeNormal;
        machine.config.fastDisk = 1;
        ASSERT_TRUE(DisplayInit());
        ASSERT_GT(LoadRom(TosImage), 0);
        if (!disk.empty()) {
            ASSERT_TRUE(InsertImage(disk.c_str()));
        }
        ASSERT_EQ(HeadlessLoadScript(script.c_str()), 0);
        ASSERT_TRUE(InputInit());
        InputAcquire();
        MachineReset(true);
        frame = 0;
    }

    // Runs up to frame `end`.
    void RunTo(int end) {
        for (; frame < end; ++frame) {
            HeadlessScriptFrame(frame);
            uint32_t status = 0;
            ASSERT_EQ(FrameLoop(&status), FrameResult::Completed)
                << "the CPU stopped at frame " << frame << ", pc " << std::hex << machine.cpu.pc;
        }
    }

    static std::vector<uint16_t> Picture() {
        int32_t w = 0, h = 0;
        const uint16_t* screen = HeadlessScreen(&w, &h);
        EXPECT_NE(screen, nullptr);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
        if (!screen) return {};
        return std::vector<uint16_t>(screen, screen + 800 * 600);
    }

    std::filesystem::path dir;
    int frame = 0;
};

// ---------------------------------------------------------------------------
// Pictures

struct Box {
    int left = 800, top = 600, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool Empty() const { return right < left; }
    int Width() const { return Empty() ? 0 : right - left + 1; }
    int Height() const { return Empty() ? 0 : bottom - top + 1; }
    void Add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// Where two pictures differ, within `area` (the whole picture by default).
Box Differences(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                Box area = {0, 0, 799, 599}) {
    Box d;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x)
            if (a[y * 800 + x] != b[y * 800 + x]) d.Add(x, y);
    return d;
}

// The mouse pointer is 16 x 16 ST pixels, 32 x 32 on the picture.
constexpr int PointerSize = 32;

void ExpectDesktop(const std::vector<uint16_t>& picture, const std::string& name) {
    if (const char* out = std::getenv("TAVRO_GOLDEN_DIR")) {
        ASSERT_TRUE(
            WritePng565(std::string(out) + "/" + name + ".png", picture.data(), 800, 600, 1600));
        return;
    }
    std::vector<uint16_t> want;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng565(std::string(TAVRO_GOLDEN_REFERENCES) + "/" + name + ".png", want, w, h));
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    // Only the pointer may stand elsewhere: every difference lies inside
    // one pointer-sized box.
    const Box d = Differences(picture, want);
    if (!d.Empty()) WritePng565(name + "_actual.png", picture.data(), 800, 600, 1600);
    EXPECT_LE(d.Width(), PointerSize) << "the picture is in " << name << "_actual.png";
    EXPECT_LE(d.Height(), PointerSize) << "the picture is in " << name << "_actual.png";
}

// ---------------------------------------------------------------------------
// Boot

struct BootCase {
    MachineType model;
    int ramIndex;
    uint32_t ramBytes;
    const char* reference;
    bool monochrome = false;
};

class FreeTosBoot : public FreeTos, public ::testing::WithParamInterface<BootCase> {};

TEST_P(FreeTosBoot, ReachesTheDesktop) {
    const BootCase& c = GetParam();
    Start(c.model, c.ramIndex, "", "", c.monochrome);
    // The monochrome frame is shorter: the same time takes more frames.
    RunTo(c.monochrome ? MonoDesktopFrames : DesktopFrames);
    EXPECT_EQ(RamLong(Phystop), c.ramBytes) << "the memory size the TOS found";
    ExpectDesktop(Picture(), c.reference);
}

INSTANTIATE_TEST_SUITE_P(
    ModelsAndRam, FreeTosBoot,
    ::testing::Values(BootCase{MachineType::Stfm, 0, 0x80000, "tos_desktop_stfm"},
                      BootCase{MachineType::Stfm, 2, 0x200000, "tos_desktop_stfm"},
                      BootCase{MachineType::Ste, 0, 0x80000, "tos_desktop_ste"},
                      BootCase{MachineType::Ste, 2, 0x200000, "tos_desktop_ste"},
                      BootCase{MachineType::Stfm, 2, 0x200000, "tos_desktop_mono", true}),
    [](const ::testing::TestParamInfo<BootCase>& info) {
        return std::string(info.param.model == MachineType::Ste ? "Ste" : "Stfm") +
               (info.param.ramIndex == 0 ? "512k" : "2m") + (info.param.monochrome ? "Mono" : "");
    });

// ---------------------------------------------------------------------------
// Input: the mouse through the keyboard processor

TEST_F(FreeTos, MouseMovesThePointerAndOpensTheFirstMenu) {
    // Up and left in small steps, from the middle of the screen (160, 100)
    // to the first menu title ("Desk", at the top left, about (32, 4)), then
    // a click.
    std::string script;
    for (int i = 0; i < 32; ++i)
        script += std::to_string(DesktopFrames + 10 + i) + " mouse -4 -3\n";
    const int clickFrame = DesktopFrames + 60;
    script += std::to_string(clickFrame) + " buttons 1 0\n";
    script += std::to_string(clickFrame + 5) + " buttons 0 0\n";
    Start(MachineType::Stfm, 2, script);
    RunTo(DesktopFrames);
    const std::vector<uint16_t> before = Picture();

    RunTo(DesktopFrames + 14);
    const std::vector<uint16_t> moving = Picture();
    // The first steps moved the pointer up and left: the picture changed in
    // a small area only, and the new pointer lies up-left of the old one.
    // The pointer's tip starts at (408, 282) on the picture.
    const Box moved = Differences(before, moving);
    ASSERT_FALSE(moved.Empty()) << "the pointer did not move";
    EXPECT_LE(moved.Width(), 2 * PointerSize);
    EXPECT_LE(moved.Height(), 2 * PointerSize);
    EXPECT_LT(moved.left, 400) << "moved left";
    EXPECT_LT(moved.top, 276) << "moved up";
    EXPECT_GE(moved.right, 408) << "and left its start";

    // On the title the menu drops down; the click keeps it open. The title
    // is shown inverted (black) and the menu's box, white with its entry,
    // covers the desktop's pattern below it.
    RunTo(clickFrame + 30);
    const std::vector<uint16_t> open = Picture();
    const uint16_t white = before[10];              // the border: palette entry 0
    const uint16_t black = before[800 * 94 + 140];  // in the "D" of the title
    ASSERT_NE(white, black);
    auto share = [](const std::vector<uint16_t>& picture, const Box& area, uint16_t colour) {
        int n = 0;
        for (int y = area.top; y <= area.bottom; ++y)
            for (int x = area.left; x <= area.right; ++x) n += picture[y * 800 + x] == colour;
        return static_cast<double>(n) / (area.Width() * area.Height());
    };
    const Box title{124, 86, 210, 101};  // "Desk" on the menu bar
    const Box menu{122, 108, 436, 120};  // the first entry of the menu below it
    EXPECT_LT(share(before, title, black), 0.35) << "black letters on white before";
    EXPECT_GT(share(open, title, black), 0.6) << "the title is inverted";
    EXPECT_LT(share(before, menu, white), 0.6) << "the desktop's pattern and icons before";
    EXPECT_GT(share(open, menu, white), 0.7) << "the menu's white box";
}

TEST_F(FreeTos, PointerLandsWhereBurstsAndOneLongJumpTookTheMouse) {
    // From the middle (160, 100): eight motions within one frame, a single
    // motion back (more than one packet can carry), then a single motion of
    // 130 x 70 counts.
    std::string script;
    for (int i = 0; i < 8; ++i) script += std::to_string(DesktopFrames + 10) + " mouse -15 -10\n";
    script += std::to_string(DesktopFrames + 40) + " mouse 120 80\n";
    script += std::to_string(DesktopFrames + 70) + " mouse 130 70\n";
    Start(MachineType::Stfm, 2, script);
    RunTo(DesktopFrames);
    const std::vector<uint16_t> middle = Picture();
    RunTo(DesktopFrames + 30);
    const std::vector<uint16_t> burst = Picture();
    RunTo(DesktopFrames + 60);
    const std::vector<uint16_t> back = Picture();
    RunTo(DesktopFrames + 90);
    const std::vector<uint16_t> jump = Picture();

    // An ST pixel (x, y) is at (88 + 2x, 82 + 2y) on the picture. The tip of
    // the arrow is near its box's top left corner (the outline and the
    // desktop's pattern may shift the box's edge by a pixel).
    const auto near = [](const Box& b, int x, int y) {
        return std::abs(b.left - (88 + 2 * x)) <= 4 && std::abs(b.top - (82 + 2 * y)) <= 4;
    };
    const Box toBurst = Differences(middle, burst);
    ASSERT_FALSE(toBurst.Empty());
    EXPECT_TRUE(near(toBurst, 40, 20))
        << "8 x (-15, -10) from (160, 100): box at " << toBurst.left << ", " << toBurst.top;
    EXPECT_TRUE(Differences(middle, back).Empty()) << "(120, 80) brings it back exactly";
    // The new place lies right of and below the pointer's old box.
    const Box toJump = Differences(back, jump, {toBurst.right + 1, toBurst.bottom + 1, 799, 599});
    ASSERT_FALSE(toJump.Empty());
    EXPECT_TRUE(near(toJump, 290, 170))
        << "(130, 70) from (160, 100): box at " << toJump.left << ", " << toJump.top;
}

// Opening the empty drive A gives the alert "Drive A: is not responding".
// Where a Blitter answers (the STE) the TOS draws the alert's icon with it,
// straight from the ROM; the icon must come out as the processor draws it
// on the STFM. The models' palettes differ, black is black on both.
TEST_F(FreeTos, EmptyDriveAlertShowsItsIconWithTheBlitter) {
    // From the middle to drive A's icon (top left), then a double click.
    std::string script;
    for (int i = 0; i < 30; ++i)
        script +=
            std::to_string(DesktopFrames + 10 + i) + " mouse -4 " + (i < 24 ? "-3" : "0") + "\n";
    for (int i = 0; i < 4; ++i)
        script +=
            std::to_string(DesktopFrames + 50 + 2 * i) + " buttons " + (i % 2 ? "0" : "1") + " 0\n";
    const Box icon{136, 240, 215, 315};  // the alert's icon, left of its text
    auto blackInIcon = [&](MachineType model) {
        Start(model, 2, script);
        RunTo(DesktopFrames + 150);
        const std::vector<uint16_t> picture = Picture();
        std::vector<bool> black;
        for (int y = icon.top; y <= icon.bottom; ++y)
            for (int x = icon.left; x <= icon.right; ++x)
                black.push_back(picture[y * 800 + x] == 0);
        return black;
    };
    const std::vector<bool> stfm = blackInIcon(MachineType::Stfm);
    const auto drawn = std::count(stfm.begin(), stfm.end(), true);
    ASSERT_GT(drawn, 1000) << "the STFM shows the alert's icon";
    const std::vector<bool> ste = blackInIcon(MachineType::Ste);
    EXPECT_EQ(std::count(ste.begin(), ste.end(), true), drawn);
    EXPECT_TRUE(ste == stfm) << "the STE's icon differs from the STFM's";
}

// ---------------------------------------------------------------------------
// GEMDOS: a program in the AUTO folder writes a file

// A 720 KB double-sided floppy with a FAT12 file system: 2 sectors per
// cluster, 5 sectors per FAT, 112 root entries, data from sector 18.
constexpr int SectorBytes = 512;
constexpr int ClusterBytes = 1024;
constexpr int FatStart = 1, FatSectors = 5, RootStart = 11, RootEntries = 112, DataStart = 18;

uint32_t ClusterOffset(int cluster) { return (DataStart + (cluster - 2) * 2) * SectorBytes; }

void PutLe16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t GetLe16(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

void SetFat(std::vector<uint8_t>& d, int cluster, uint16_t value) {
    for (int copy = 0; copy < 2; ++copy) {
        const size_t at = (FatStart + copy * FatSectors) * SectorBytes + cluster * 3 / 2;
        if (cluster & 1) {
            d[at] = static_cast<uint8_t>((d[at] & 0x0F) | (value << 4));
            d[at + 1] = static_cast<uint8_t>(value >> 4);
        } else {
            d[at] = static_cast<uint8_t>(value);
            d[at + 1] = static_cast<uint8_t>((d[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
}

uint16_t GetFat(const std::vector<uint8_t>& d, int cluster) {
    const size_t at = FatStart * SectorBytes + cluster * 3 / 2;
    const uint16_t v = GetLe16(d, at);
    return (cluster & 1) ? v >> 4 : v & 0xFFF;
}

void PutEntry(std::vector<uint8_t>& d, size_t at, const char name[11], uint8_t attributes,
              int cluster, uint32_t size) {
    std::copy(name, name + 11, d.begin() + static_cast<ptrdiff_t>(at));
    d[at + 11] = attributes;
    PutLe16(d, at + 26, static_cast<uint16_t>(cluster));
    PutLe16(d, at + 28, static_cast<uint16_t>(size));
    PutLe16(d, at + 30, static_cast<uint16_t>(size >> 16));
}

// The floppy: \AUTO\GEMDOS.PRG holding `program`.
std::vector<uint8_t> AutoFloppy(const uint8_t* program, size_t size) {
    std::vector<uint8_t> d(80 * 2 * 9 * SectorBytes, 0);
    d[0] = 0x60;  // a branch, as Atari boot sectors start; not executable
    d[1] = 0x38;
    PutLe16(d, 11, SectorBytes);
    d[13] = 2;          // sectors per cluster
    PutLe16(d, 14, 1);  // reserved sectors
    d[16] = 2;          // FATs
    PutLe16(d, 17, RootEntries);
    PutLe16(d, 19, 1440);
    d[21] = 0xF9;
    PutLe16(d, 22, FatSectors);
    PutLe16(d, 24, 9);
    PutLe16(d, 26, 2);
    SetFat(d, 0, 0xFF9);
    SetFat(d, 1, 0xFFF);
    // The AUTO folder in cluster 2, the program from cluster 3.
    PutEntry(d, RootStart * SectorBytes, "AUTO       ", 0x10, 2, 0);
    SetFat(d, 2, 0xFFF);
    PutEntry(d, ClusterOffset(2), ".          ", 0x10, 2, 0);
    PutEntry(d, ClusterOffset(2) + 32, "..         ", 0x10, 0, 0);
    PutEntry(d, ClusterOffset(2) + 64, "GEMDOS  PRG", 0x00, 3, static_cast<uint32_t>(size));
    const int clusters = static_cast<int>((size + ClusterBytes - 1) / ClusterBytes);
    for (int i = 0; i < clusters; ++i)
        SetFat(d, 3 + i, i + 1 == clusters ? 0xFFF : static_cast<uint16_t>(4 + i));
    std::copy(program, program + size, d.begin() + ClusterOffset(3));
    return d;
}

struct FoundFile {
    bool found = false;
    std::string contents;
    uint16_t date = 0, time = 0;
};

FoundFile FindInRoot(const std::vector<uint8_t>& d, const char name[11]) {
    FoundFile f;
    for (int i = 0; i < RootEntries; ++i) {
        const size_t at = RootStart * SectorBytes + i * 32;
        if (!std::equal(name, name + 11, d.begin() + static_cast<ptrdiff_t>(at))) continue;
        f.found = true;
        f.time = GetLe16(d, at + 22);
        f.date = GetLe16(d, at + 24);
        uint32_t left = GetLe16(d, at + 28) | static_cast<uint32_t>(GetLe16(d, at + 30)) << 16;
        int cluster = GetLe16(d, at + 26);
        while (left > 0 && cluster >= 2 && cluster < 0xFF0) {
            const uint32_t n = std::min<uint32_t>(left, ClusterBytes);
            const auto from = d.begin() + ClusterOffset(cluster);
            f.contents.append(from, from + n);
            left -= n;
            cluster = GetFat(d, cluster);
        }
        break;
    }
    return f;
}

TEST_F(FreeTos, AutoProgramWritesAFileDatedByTheKeyboardClock) {
    const std::filesystem::path disk = dir / "auto.st";
    {
        const std::vector<uint8_t> image = AutoFloppy(TosGemdosProgram, TosGemdosProgramSize);
        std::ofstream out(disk, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        ASSERT_TRUE(out.good());
    }
    // A first boot runs the program and leaves the floppy controller after
    // its last command; a warm reset (F11) with the clock set anew boots
    // again, and the file is written a second time. The TOS looks for clocks
    // on the hard-disk bus at each boot through the floppy's interrupt line:
    // the dates show that only the keyboard processor's clock answered.
    const int resetFrame = DesktopFrames + 100;
    Start(MachineType::Ste, 2,
          "0 utc 2030-01-02 03:04:06\n" + std::to_string(resetFrame) + " utc 2031-05-17 14:22:08\n",
          disk.string());
    RunTo(resetFrame);
    MachineReset(false);
    RunTo(resetFrame + DesktopFrames + 100);
    EjectImage();  // the changed image goes back to its file

    const std::vector<uint8_t> image = ReadFileBytes(disk);
    ASSERT_EQ(image.size(), 737280u);
    const FoundFile f = FindInRoot(image, "TAVRO   TXT");
    ASSERT_TRUE(f.found) << "the program's file is not in the image";
    EXPECT_EQ(f.contents, "Written through GEMDOS by an AUTO program.\r\n");
    // GEMDOS dates: year - 1980 in bits 15-9, month, day; times: hours,
    // minutes, seconds / 2. The clock was set at the reset; the file is
    // written some seconds of machine time later.
    EXPECT_EQ(f.date >> 9, 2031 - 1980);
    EXPECT_EQ((f.date >> 5) & 15, 5);
    EXPECT_EQ(f.date & 31, 17);
    const int seconds = (f.time >> 11) * 3600 + ((f.time >> 5) & 63) * 60 + (f.time & 31) * 2;
    const int set = 14 * 3600 + 22 * 60 + 8;
    EXPECT_GE(seconds, set - 2);
    EXPECT_LE(seconds, set + 30) << "written " << seconds - set << " s after the clock was set";
}

// ---------------------------------------------------------------------------
// Keys typed fast reach a TOS program exactly

// A line with both cases and punctuation whose keys sit at the same place
// on the UK and US layouts, as DIK codes with Shift held or not.
constexpr const char* TypedLine = "Hello, World! Mixed-Case (x) 42% ok?";

struct TypedKey {
    char c;
    int dik;
    bool shift;
};

bool KeyOf(char c, TypedKey* key) {
    static const char* const rows[] = {"1234567890-", "qwertyuiop", "asdfghjkl", "zxcvbnm,."};
    static const int rowStart[] = {0x02, 0x10, 0x1E, 0x2C};
    static const TypedKey others[] = {{' ', 0x39, false}, {'!', 0x02, true}, {'%', 0x06, true},
                                      {'(', 0x0A, true},  {')', 0x0B, true}, {'?', 0x35, true}};
    for (const TypedKey& k : others) {
        if (k.c == c) {
            *key = k;
            return true;
        }
    }
    const bool upper = c >= 'A' && c <= 'Z';
    const char plain = upper ? static_cast<char>(c - 'A' + 'a') : c;
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            if (rows[r][i] == plain) {
                *key = {c, rowStart[r] + i, upper};
                return true;
            }
        }
    }
    return false;
}

// The typing program on an AUTO floppy, written to `path`.
bool WriteTypingFloppy(const std::string& path) {
    const std::vector<uint8_t> image = AutoFloppy(TosTypingProgram, TosTypingProgramSize);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return out.good();
}

TEST_F(FreeTos, ALineTypedFastReachesAProgramExactly) {
    const std::filesystem::path disk = dir / "typing.st";
    ASSERT_TRUE(WriteTypingFloppy(disk.string()));
    // Three characters a frame, each with its Shift pressed and released
    // around it within the frame, then Return.
    const int typeFrame = 400;
    std::string script;
    int frameOf = typeFrame;
    int n = 0;
    const std::string line = TypedLine;
    for (char c : line) {
        TypedKey k{};
        ASSERT_TRUE(KeyOf(c, &k)) << c;
        const std::string f = std::to_string(frameOf) + " ";
        if (k.shift) script += f + "press 0x2A\n";
        script += f + "press " + std::to_string(k.dik) + "\n";
        script += f + "release " + std::to_string(k.dik) + "\n";
        if (k.shift) script += f + "release 0x2A\n";
        if (++n % 3 == 0) ++frameOf;
    }
    script += std::to_string(frameOf + 1) + " press 0x1C\n";
    script += std::to_string(frameOf + 1) + " release 0x1C\n";
    Start(MachineType::Stfm, 2, script, disk.string());
    RunTo(frameOf + 200);
    EjectImage();

    const std::vector<uint8_t> image = ReadFileBytes(disk);
    const FoundFile f = FindInRoot(image, "TYPED   TXT");
    ASSERT_TRUE(f.found) << "the program wrote no file: it did not see Return";
    EXPECT_EQ(f.contents, line);
}

// ---------------------------------------------------------------------------
// Determinism: a run resumed from a snapshot in memory repeats itself

// FNV-1a over everything the machine is and everything it put out.
class MachineHash {
public:
    void Add(const void* data, size_t size) { value = Fnv1a(data, size, value); }
    template <typename T>
    void Scalars(std::initializer_list<T> values) {
        for (T v : values) Add(&v, sizeof v);
    }
    uint64_t value = Fnv1aStart;
};

// The machine's state as the snapshot chunks hold it, one hash per chunk's
// record through its field list, with the name of each part so that a
// difference says where it is.
std::vector<std::pair<std::string, uint64_t>> MachineParts() {
    static SavedMachine m;
    TakeSavedMachine(m);
    FieldPartHashes h;
    m.Fields(h);
    return h.parts;
}

// The machine's records as a load must leave them, compared through the same
// lists, so a field added to a record's list takes part without this test
// changing. The RAM is compared by MachineParts.
struct MachineRecords {
    std::shared_ptr<SavedMachine> saved;

    static MachineRecords Take() {
        MachineRecords r{std::make_shared<SavedMachine>()};
        TakeSavedMachine(*r.saved);
        r.saved->memory.ram = {};
        return r;
    }

    // The names of the fields that differ.
    static std::vector<std::string> Differences(const MachineRecords& a, const MachineRecords& b) {
        return FieldDifferences(*a.saved, *b.saved);
    }
};

// A TOS booting from a floppy whose AUTO program reads and writes it, at real
// drive speed, with the mouse, its buttons and keys busy all along.
class Determinism : public FreeTos {
protected:
    static constexpr int RunFrames = 500;

    void SetUp() override {
        FreeTos::SetUp();
        disk = dir / "auto.st";
        original = AutoFloppy(TosGemdosProgram, TosGemdosProgramSize);
        WriteDisk();
    }

    void WriteDisk() const {
        std::ofstream out(disk, std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()),
                  static_cast<std::streamsize>(original.size()));
    }

    // Mouse moves every frame, clicks and key strokes every few, never held
    // across a multiple of 50 (where the tests save): the host's devices are
    // not the machine's, so none is caught mid-press.
    static std::string Script() {
        std::string script = "0 utc 2030-01-02 03:04:06\n";
        for (int f = 1; f < 2000; ++f) {
            script += std::to_string(f) + " mouse " + std::to_string((f * 7) % 23 - 11) + " " +
                      std::to_string((f * 5) % 17 - 8) + "\n";
            if (f % 50 == 10) script += std::to_string(f) + " buttons 1 0\n";
            if (f % 50 == 13) script += std::to_string(f) + " buttons 0 0\n";
            if (f % 50 == 15) script += std::to_string(f) + " buttons 1 0\n";
            if (f % 50 == 17) script += std::to_string(f) + " buttons 0 0\n";
            if (f % 50 == 30) script += std::to_string(f) + " press 0x1E\n";  // A
            if (f % 50 == 33) script += std::to_string(f) + " release 0x1E\n";
            if (f % 50 == 40) script += std::to_string(f) + " press 0x39\n";  // Space
            if (f % 50 == 41) script += std::to_string(f) + " release 0x39\n";
            // Seventeen keys let go at once, more bytes than one frame's
            // keyboard ticks deliver: some still wait at the frame end.
            for (int dik : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x2C, 0x2D,
                            0x2E, 0x2F, 0x30, 0x31, 0x32}) {
                if (f % 50 == 45)
                    script += std::to_string(f) + " press " + std::to_string(dik) + "\n";
                if (f % 50 == 49)
                    script += std::to_string(f) + " release " + std::to_string(dik) + "\n";
            }
        }
        return script;
    }

    // Runs `frames` frames, fast-forward on for those `fastForward` says,
    // and hashes every frame's sound, then the last picture and the machine.
    std::vector<std::pair<std::string, uint64_t>> Run(int frames,
                                                      bool (*fastForward)(int) = nullptr) {
        MachineHash sound;
        uint64_t first = 0;
        const int end = frame + frames;
        for (; frame < end; ++frame) {
            fastForwardActive = fastForward && fastForward(end - frame);
            HeadlessScriptFrame(frame);
            uint32_t status = 0;
            EXPECT_EQ(FrameLoop(&status), FrameResult::Completed) << "at frame " << frame;
            sound.Add(machine.soundMix.output,
                      sizeof machine.soundMix.output[0] * machine.soundMix.lastBlockCount);
            if (frame == end - frames) first = PictureHash();
        }
        fastForwardActive = false;
        auto parts = MachineParts();
        parts.emplace_back("sound", sound.value);
        parts.emplace_back("first picture", first);
        parts.emplace_back("picture", PictureHash());
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(SnapshotSaveBuffer(bytes));
        MachineHash b;
        b.Add(bytes.data(), bytes.size());
        parts.emplace_back("snapshot bytes", b.value);
        return parts;
    }

    static uint64_t PictureHash() {
        const std::vector<uint16_t> picture = Picture();
        MachineHash h;
        h.Add(picture.data(), picture.size() * sizeof picture[0]);
        return h.value;
    }

    // Puts the floppy back as it was at the save (the snapshot names the
    // image, it does not hold it), then loads the machine.
    void Resume(const std::vector<uint8_t>& saved, int savedFrame) {
        EjectImage();
        WriteDisk();
        ASSERT_TRUE(SnapshotLoadBuffer(saved.data(), saved.size()));
        frame = savedFrame;
    }

    // Boots and saves while the boot reads the floppy: a command under way,
    // its delays drawn at random, and keyboard bytes waiting for the ACIA.
    void StartAndSaveWhileBusy() {
        Start(MachineType::Ste, 2, Script(), disk.string());
        machine.config.fastDisk = 0;
        RegisterSnapshotChunks();
        for (int f = 50; f <= 1500 && savedFrame < 0; f += 50) {
            RunTo(f);
            if (machine.fdc.eventKind != FdcNone && machine.fdc.eventKind != MotorOff &&
                machine.ikbdQueue.count > 0)
                savedFrame = f;
        }
        ASSERT_GT(savedFrame, 0) << "no frame end found with the drive and the keyboard busy";
        ASSERT_TRUE(SnapshotSaveBuffer(saved));
    }

    int savedFrame = -1;
    std::vector<uint8_t> saved;
    std::filesystem::path disk;
    std::vector<uint8_t> original;
};

TEST_F(Determinism, ResumedRunsRepeatTheRunWithAndWithoutFastForward) {
    StartAndSaveWhileBusy();

    const auto straight = Run(RunFrames);
    EjectImage();
    {
        const std::vector<uint8_t> image = ReadFileBytes(disk);
        EXPECT_TRUE(FindInRoot(image, "TAVRO   TXT").found)
            << "the AUTO program wrote its file within the run";
    }

    Resume(saved, savedFrame);
    EXPECT_EQ(Run(RunFrames), straight) << "resumed";

    // Fast-forward through the desktop's start, off for the first frame and
    // the last ones: pictures are skipped by the host's clock, the machine
    // must not notice.
    Resume(saved, savedFrame);
    EXPECT_EQ(Run(RunFrames, [](int left) { return left > 20 && left < RunFrames; }), straight)
        << "resumed with fast-forward";

    // With no frame driver at all (nothing drawn, nothing queued) the machine
    // and its sound are the same: only the pictures are missing.
    Resume(saved, savedFrame);
    frameEndHooks.host = nullptr;
    auto alone = Run(RunFrames);
    FrameDriverInstall();
    auto withoutPictures = [](std::vector<std::pair<std::string, uint64_t>> parts) {
        std::erase_if(parts, [](const auto& p) {
            return p.first == "picture" || p.first == "first picture";
        });
        return parts;
    };
    EXPECT_EQ(withoutPictures(alone).size() + 2, straight.size());
    EXPECT_EQ(withoutPictures(alone), withoutPictures(straight))
        << "resumed without the frame driver";
}

// Loading after a run with every chip busy puts back each record as it was
// at the save, field by field, and saving again gives the same bytes: a
// field that no chunk saves shows here once a run has changed it.
TEST_F(Determinism, LoadPutsBackEveryRecordAsSaved) {
    StartAndSaveWhileBusy();
    const MachineRecords before = MachineRecords::Take();
    RunTo(frame + RunFrames);
    ASSERT_NE(MachineRecords::Differences(before, MachineRecords::Take()),
              std::vector<std::string>{})
        << "the run changed nothing";
    Resume(saved, savedFrame);
    EXPECT_EQ(MachineRecords::Differences(before, MachineRecords::Take()),
              std::vector<std::string>{});
    std::vector<uint8_t> again;
    ASSERT_TRUE(SnapshotSaveBuffer(again));
    EXPECT_TRUE(again == saved) << "saved again, the bytes differ";
}

// ---------------------------------------------------------------------------
// Rewind: stepping back through the kept states, then the same input again

class Rewind : public Determinism {
protected:
    void TearDown() override {
        RewindConfigure(false, RewindDefaultSeconds, 0);
        Determinism::TearDown();
    }

    // The desktop with the busy script (no disk: what a run writes to a disk
    // is not undone), rewind on with its default limits.
    void StartDesktop() {
        Start(MachineType::Ste, 2, Script());
        RegisterSnapshotChunks();
        RewindConfigure(true, RewindDefaultSeconds, size_t{RewindDefaultMegabytes} << 20);
        RewindClear();
        firstFrameCount = machine.scheduler.frameCount - frame;
    }

    // Runs to `end` as the application does, a state kept every few frames;
    // hashes each frame's sound from `soundFrom` on.
    void RunKeeping(int end, int soundFrom = INT32_MAX) {
        for (; frame < end; ++frame) {
            HeadlessScriptFrame(frame);
            uint32_t status = 0;
            ASSERT_EQ(FrameLoop(&status), FrameResult::Completed) << "at frame " << frame;
            if (frame >= soundFrom)
                sound.Add(machine.soundMix.output,
                          sizeof machine.soundMix.output[0] * machine.soundMix.lastBlockCount);
            RewindRecordFrame();
        }
    }

    // The frame the machine is at, from its own frame counter.
    int MachineFrame() const { return machine.scheduler.frameCount - firstFrameCount; }

    // What the window does for each state stepped to: one muted frame for
    // its picture.
    static void ShowPicture() {
        fastForwardActive = true;
        uint32_t status = 0;
        FrameLoop(&status);
        fastForwardActive = false;
    }

    std::vector<std::pair<std::string, uint64_t>> Outcome() {
        auto parts = MachineParts();
        parts.emplace_back("sound", sound.value);
        parts.emplace_back("picture", PictureHash());
        return parts;
    }

    int firstFrameCount = 0;
    MachineHash sound;
};

TEST_F(Rewind, TenSecondsBackThenTheSameInputGivesTheUninterruptedRun) {
    constexpr int End = 1500, Back = 500;  // 30 s and 10 s at 50 Hz
    StartDesktop();
    RunKeeping(End, End - Back);
    const auto straight = Outcome();
    const RewindStats full = RewindGetStats();
    EXPECT_EQ(full.frames, RewindDefaultSeconds * 50) << "30 s kept";
    EXPECT_LE(full.bytes, size_t{RewindDefaultMegabytes} << 20);

    int steps = 0;
    while (MachineFrame() > End - Back) {
        ASSERT_TRUE(RewindStepBack(ShowPicture)) << "at frame " << MachineFrame();
        ++steps;
    }
    ASSERT_EQ(MachineFrame(), End - Back) << "states every " << RewindFramesPerState << " frames";
    EXPECT_EQ(RewindGetStats().states, full.states - Back / RewindFramesPerState)
        << "the states after the one reached are dropped";
    EXPECT_EQ(steps, Back / RewindFramesPerState + 1) << "the first step loads the newest state";

    frame = MachineFrame();
    sound = MachineHash{};
    RunKeeping(End, End - Back);
    EXPECT_EQ(Outcome(), straight);
}

// A program writes a file on the floppy; stepping back to before the write
// puts the disk's bytes back as well (the TOS's own copies of its sectors in
// RAM go back with the machine), and the same input again gives the same
// machine and the same disk.
TEST_F(Rewind, SteppingBackAcrossADiskWritePutsTheDiskBack) {
    Start(MachineType::Ste, 2, Script(), disk.string());
    const std::vector<uint8_t> inserted = machine.driveA.data;
    RegisterSnapshotChunks();
    RewindConfigure(true, 60, size_t{RewindDefaultMegabytes} << 20);
    RewindClear();
    firstFrameCount = machine.scheduler.frameCount - frame;
    int written = -1;
    for (int f = 50; f <= 2500 && written < 0; f += 50) {
        RunKeeping(f);
        if (FindInRoot(machine.driveA.data, "TAVRO   TXT").found) written = f;
    }
    ASSERT_GT(written, 0) << "the program wrote its file";
    const int end = written + 100;
    RunKeeping(end);
    const auto straight = Outcome();
    const std::vector<uint8_t> straightDisk = machine.driveA.data;

    while (MachineFrame() > 50) ASSERT_TRUE(RewindStepBack(ShowPicture));
    EXPECT_TRUE(machine.driveA.data == inserted) << "the disk as it was before the write";
    EXPECT_FALSE(FindInRoot(machine.driveA.data, "TAVRO   TXT").found);

    frame = MachineFrame();
    RunKeeping(end);
    EXPECT_EQ(Outcome(), straight);
    EXPECT_TRUE(machine.driveA.data == straightDisk) << "the same bytes written again";
}

// A state stepped back to is the machine as it was kept, record by record
// and byte for byte; each further step goes one state further back, and the
// oldest one ends the steps.
TEST_F(Rewind, AStateInTheRingRestoresExactly) {
    StartDesktop();
    RewindConfigure(true, 1, size_t{RewindDefaultMegabytes} << 20);  // ten states
    RunKeeping(600);
    const MachineRecords kept = MachineRecords::Take();
    const auto keptParts = MachineParts();
    std::vector<uint8_t> keptBytes;
    ASSERT_TRUE(SnapshotSaveBuffer(keptBytes));
    RunKeeping(603);  // not yet the next state

    ASSERT_TRUE(RewindStepBack(ShowPicture));
    EXPECT_EQ(MachineFrame(), 600);
    EXPECT_EQ(MachineRecords::Differences(kept, MachineRecords::Take()),
              std::vector<std::string>{});
    EXPECT_EQ(MachineParts(), keptParts);
    std::vector<uint8_t> again;
    ASSERT_TRUE(SnapshotSaveBuffer(again));
    EXPECT_TRUE(again == keptBytes) << "saved again, the bytes differ";

    for (int back = 1; back < 10; ++back) {
        ASSERT_TRUE(RewindStepBack());
        EXPECT_EQ(MachineFrame(), 600 - back * RewindFramesPerState);
    }
    EXPECT_FALSE(RewindStepBack()) << "the oldest state reached";
    EXPECT_EQ(MachineFrame(), 555);
}

// Ten minutes of a busy desktop: the ring never holds more than its bound,
// whether the bound or the seconds limit it.
TEST_F(Rewind, MemoryBoundHoldsOverTenMinutes) {
    StartDesktop();
    constexpr size_t Bound = size_t{4} << 20;
    RewindConfigure(true, RewindMaxSeconds, Bound);
    size_t most = 0;
    for (int end = 500; end <= 30000; end += 500) {
        RunKeeping(end);
        const RewindStats s = RewindGetStats();
        most = std::max(most, s.bytes);
        ASSERT_LE(s.bytes, Bound) << "at frame " << end;
        ASSERT_GT(s.states, 0u);
        if (end == 30000)
            std::printf("[ rewind   ] %zu states, %zu bytes, largest %zu bytes\n", s.states,
                        s.bytes, s.largest);
    }
    EXPECT_GT(most, Bound / 2) << "the bound, not the seconds, limited the ring";
    // Fewer states (the seconds) drop the oldest at once.
    RewindConfigure(true, 2, Bound);
    EXPECT_EQ(RewindGetStats().states, 20u);
}

}  // namespace

// With --write-typing-floppy PATH it only writes the typing program's floppy
// (for the window test) and ends.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-typing-floppy")
        return WriteTypingFloppy(argv[2]) ? 0 : 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
