// The settings file: defaults, sections, bad values and the ROM list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/rom_list.h"
#include "settings_fixture.h"
#include "shell/settings.h"
#include "snapshot/slots.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SettingsFile_ : public SettingsFolderTest {
protected:
    SettingsFile_() : SettingsFolderTest("tavro_settings_") {}
    void Write(const std::string& text) { std::ofstream(dir / "Tavro.ini") << text; }
    std::string Rom(const std::string& name) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            << std::string("\x60\x2E\x01\x04", 4) << std::string(60, '\0');
        return p.string();
    }
};

TEST_F(SettingsFile_, FirstStartHasDefaultsAndWritesFourSectionsInOrder) {
    settings.ymSound = 0;
    LoadSettings();
    EXPECT_EQ(settings.ymSound, 1);
    EXPECT_EQ(settings.ramSize, 2);
    EXPECT_EQ(settings.softwareMode, 1);
    EXPECT_EQ(settings.askFullscreen, 1);
    EXPECT_EQ(settings.currentSlot, -1);
    ASSERT_TRUE(SaveSettings());
    const std::string text = ReadAll(dir / "Tavro.ini");
    const size_t roms = text.find("[ROMS]"), graphics = text.find("[Graphics]"),
                 machine = text.find("[Machine]"), disks = text.find("[Disks]");
    ASSERT_NE(disks, std::string::npos);
    EXPECT_LT(roms, graphics);
    EXPECT_LT(graphics, machine);
    EXPECT_LT(machine, disks);
    EXPECT_NE(text.find("bDACSound=1"), std::string::npos);
    EXPECT_NE(text.find("RAMSize=2"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "Tavro.ini.tmp"));
}

TEST_F(SettingsFile_, ValuesAreReadWithoutRegardToCaseAndBadOnesTakeDefaults) {
    Write(
        "[machine]\nramsize=7\nBDACSOUND=0\nYMSound=banana\ng_softwareMode=9\n"
        "this line has no equals sign\n[Graphics]\nFrameSkip=-4\nbFullscreen=5\n"
        "[Disks]\nDriveA=/images/game.st\nhostdrive=/home/me/st files\n");
    LoadSettings();
    EXPECT_EQ(settings.ramSize, 3) << "7 masked with 3";
    EXPECT_EQ(settings.dacSound, 0);
    EXPECT_EQ(settings.ymSound, 1) << "an unreadable number takes the default";
    EXPECT_EQ(settings.softwareMode, 1) << "out of range takes the default";
    EXPECT_EQ(settings.frameSkip, 0);
    EXPECT_EQ(settings.fullscreen, 1) << "non-zero counts as on";
    EXPECT_EQ(settings.driveA, "/images/game.st");
    EXPECT_EQ(settings.hostDrive, "/home/me/st files");
    ASSERT_TRUE(SaveSettings());
    const std::string text = ReadAll(dir / "Tavro.ini");
    EXPECT_GT(text.find("HostDrive=/home/me/st files"), text.find("[Disks]"));
}

// Rewind: on by default with 30 s in at most 64 MB; values out of range take
// the defaults; what was set comes back.
TEST_F(SettingsFile_, RewindKeysKeepTheirRanges) {
    struct Case {
        const char* text;
        int on, seconds, megabytes;
    };
    const Case cases[] = {
        {"", 1, 30, 64},
        {"[Machine]\nbRewind=0\nRewindSeconds=120\nRewindMemoryMB=256\n", 0, 120, 256},
        {"[Machine]\nbRewind=7\nRewindSeconds=601\nRewindMemoryMB=4\n", 1, 30, 64},
        {"[Machine]\nRewindSeconds=0\nRewindMemoryMB=4097\n", 1, 30, 64},
        {"[Machine]\nRewindSeconds=1\nRewindMemoryMB=8\n", 1, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Write(c.text);
        LoadSettings();
        EXPECT_EQ(settings.rewind, c.on);
        EXPECT_EQ(settings.rewindSeconds, c.seconds);
        EXPECT_EQ(settings.rewindMegabytes, c.megabytes);
        ASSERT_TRUE(SaveSettings());
        settings = Settings{};
        settings.rewind = -1;
        LoadSettings();
        EXPECT_EQ(settings.rewind, c.on) << "saved and read back";
        EXPECT_EQ(settings.rewindSeconds, c.seconds);
        EXPECT_EQ(settings.rewindMegabytes, c.megabytes);
    }
}

TEST_F(SettingsFile_, RomListSurvivesInOrderWithoutVanishedFiles) {
    const std::string a = Rom("a.img"), b = Rom("b.img"), c = Rom("c.img");
    ASSERT_GE(RomListAdd(c), 0);
    ASSERT_GE(RomListAdd(b), 0);
    const int32_t idA = RomListAdd(a);
    RomListSetActive(idA);
    ASSERT_TRUE(SaveSettings());
    RomListClear();
    fs::remove(b);
    LoadSettings();
    ASSERT_EQ(RomListCount(), 2);
    EXPECT_EQ(RomListPath(RomListIdAt(0)), a);
    EXPECT_EQ(RomListPath(RomListIdAt(1)), c);
    EXPECT_EQ(RomListPath(RomListActiveId(false)), a);
}

TEST_F(SettingsFile_, RomCountsOutOfProportionStillReadTheEntries) {
    const std::string a = Rom("a.img"), b = Rom("b.img");
    for (const char* count : {"1500", "2147483647"}) {
        SCOPED_TRACE(count);
        RomListClear();
        Write(std::string("[ROMS]\nCount=") + count + "\nROM0=" + a + "\nActive0=1\nROM1=" + b +
              "\n");
        LoadSettings();
        ASSERT_EQ(RomListCount(), 2);
        EXPECT_EQ(RomListPath(RomListIdAt(0)), a);
        EXPECT_EQ(RomListPath(RomListActiveId(false)), a);
        ASSERT_TRUE(SaveSettings());
        EXPECT_NE(ReadAll(dir / "Tavro.ini").find("ROM1=" + b), std::string::npos)
            << "the next save keeps the list";
    }
}

TEST_F(SettingsFile_, DeletedKeyComesBackWithItsDefault) {
    Write("[Machine]\nDiskSound=0\n");
    LoadSettings();
    EXPECT_EQ(settings.diskSound, 0);
    EXPECT_EQ(settings.lowPass, 1);
    settings.lowPass = 0;
    ASSERT_TRUE(SaveSettings());
    std::string text = ReadAll(dir / "Tavro.ini");
    const size_t at = text.find("bLowPass=0\n");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, 11);
    Write(text);
    LoadSettings();
    EXPECT_EQ(settings.lowPass, 1);
    ASSERT_TRUE(SaveSettings());
    EXPECT_NE(ReadAll(dir / "Tavro.ini").find("bLowPass=1"), std::string::npos);
}

TEST_F(SettingsFile_, MonitorIsColourOrMonochromeAndKeptInTheMachineSection) {
    // Out-of-range values fall back to the colour monitor.
    const struct {
        const char* value;
        int monitor;
    } cases[] = {{"0", 0}, {"1", 1}, {"2", 0}, {"-1", 0}};
    for (const auto& c : cases) {
        Write(std::string("[Machine]\nMonitor=") + c.value + "\n");
        LoadSettings();
        EXPECT_EQ(settings.monitor, c.monitor) << c.value;
    }
    settings.monitor = 1;
    ASSERT_TRUE(SaveSettings());
    const std::string text = ReadAll(dir / "Tavro.ini");
    const size_t machine = text.find("[Machine]"), monitor = text.find("Monitor=1\n");
    ASSERT_NE(monitor, std::string::npos);
    EXPECT_LT(machine, monitor);
    EXPECT_LT(monitor, text.find("[Disks]"));
}

TEST_F(SettingsFile_, FailedWriteReportsFailureAndKeepsTheOldFile) {
    Write("[Machine]\nYMSound=0\n");
    // A folder where the temporary file must go makes the write fail, for
    // any user.
    fs::create_directories(dir / "Tavro.ini.tmp");
    EXPECT_FALSE(SaveSettings());
    EXPECT_NE(ReadAll(dir / "Tavro.ini").find("YMSound=0"), std::string::npos);
}

}  // namespace
