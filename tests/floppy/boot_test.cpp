// The built-in boot ROM boots a floppy: the headless program runs with a disk
// made here; an executable boot sector leaves its mark in RAM, any other disk
// leaves "no bootable disk" on the screen, an empty drive (which never
// answers at real-time speed) "no disk in drive A" once the ROM gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "floppy_test_support.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "rom/boot_rom_image.h"
#include "rom/boot_rom_symbols.h"
#include "shell/settings.h"

namespace {

using namespace floppy_test;
namespace sym = BootRomSymbols;

constexpr uint32_t Mark = 0x600DB007;
constexpr uint32_t MarkAddress = 0x9000;
constexpr uint8_t FloppyReading = 1;  // the ROM's floppy boot: waiting for track 0
constexpr uint8_t FloppyDone = 3;     // booted, or no bootable disk

// A boot sector that stores Mark at MarkAddress and returns, its last word
// chosen so that the big-endian words add up to `sum`.
void WriteBootSector(Bytes& image, uint16_t sum) {
    const uint8_t code[] = {0x23, 0xFC, 0x60, 0x0D, 0xB0,
                            0x07, 0x00, 0x00, 0x90, 0x00,  // move.l #Mark,$9000
                            0x4E, 0x75};                   // rts
    std::fill(image.begin(), image.begin() + 512, 0);
    std::copy(std::begin(code), std::end(code), image.begin());
    uint16_t total = 0;
    for (int i = 0; i < 510; i += 2)
        total = static_cast<uint16_t>(total + ((image[i] << 8) | image[i + 1]));
    const uint16_t last = static_cast<uint16_t>(sum - total);
    image[510] = static_cast<uint8_t>(last >> 8);
    image[511] = static_cast<uint8_t>(last);
}

// The glyphs of `text` in bit plane 0 (colour 1) at a text cell.
bool ShowsText(int row, int column, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = column + static_cast<uint32_t>(i);
        const uint32_t cell = sym::ScreenMemory + row * 8 * 160 + (c / 2) * 8 + (c & 1);
        const uint32_t glyph = sym::Font - sym::RomHeader + (text[i] - 0x20) * 8;
        for (uint32_t line = 0; line < 8; ++line)
            if (RamByte(cell + line * 160) != BootRomImage[glyph + line]) return false;
    }
    return true;
}

class FloppyBoot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ASSERT_TRUE(WriteFile(dir.File("TavroDefault.ROM"),
                              Bytes(BootRomImage, BootRomImage + BootRomImageSize)));
    }
    // The machine as the program starts it headless: the ROM file loaded, the
    // disk inserted, a cold reset, the frames run, drive A ejected at the end.
    void Run(const std::string& disk, bool fastDisk, int frames) {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        ASSERT_GT(LoadRom(dir.File("TavroDefault.ROM")), 0);
        machine.config.fastDisk = fastDisk ? 1 : 0;
        if (!disk.empty()) {
            ASSERT_TRUE(InsertImage(disk.c_str()));
        }
        HostSelect(&HeadlessHost);
        HeadlessReset();
        MachineReset(true);
        for (int frame = 0; frame < frames; ++frame) {
            uint32_t status = SliceDone;
            ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
        }
        EjectImage();
        HostSelect(nullptr);
        settings = Settings{};
    }
    TempDir dir;
};

TEST_F(FloppyBoot, RunsAnExecutableBootSectorAndRefusesOthers) {
    Bytes bootable = DumpWithBootSector(80, 2, 9);
    WriteBootSector(bootable, 0x1234);
    Bytes wrongSum = bootable;
    WriteBootSector(wrongSum, 0x1235);
    // The boot sector no longer states the geometry: the size rule reads
    // the 737,280 bytes as 72 x 2 x 10, which keeps sector 1 of side 0 first.
    const Bytes msa = RawMsa(bootable, 80, 2, 9);
    struct Case {
        const char* what;
        std::string file;
        Bytes image;
        bool runs;
        bool fast;
        const char* verdict;  // the disk line when the sector does not run
    };
    const Case cases[] = {
        {"bootable .st, real-time drive", "boot.st", bootable, true, false, ""},
        {"bootable .msa, fast drive", "boot.msa", msa, true, true, ""},
        {"checksum 0x1235", "other.st", wrongSum, false, false, "no bootable disk"},
        {"no disk, real-time drive", "", {}, false, false, "no disk in drive A"},
        {"no disk, fast drive", "", {}, false, true, "no bootable disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.file.empty()) {
            ASSERT_TRUE(WriteFile(dir.File(c.file), c.image));
        }
        Run(c.file.empty() ? "" : dir.File(c.file), c.fast, 200);
        EXPECT_EQ(RamLong(sym::bootStatus), sym::BootReady);
        EXPECT_EQ(RamWord(sym::exceptionVector), 0);
        EXPECT_EQ(RamByte(sym::floppyState), FloppyDone);
        EXPECT_EQ(RamLong(MarkAddress) == Mark, c.runs);
        EXPECT_EQ(RamWord(sym::bootSectorRuns), c.runs ? 1 : 0);
        if (!c.runs) {
            EXPECT_TRUE(ShowsText(15, 12, c.verdict));
        }
        EXPECT_EQ(ShowsText(15, 12, "boot sector returned"), c.runs);
        EXPECT_FALSE(machine.driveA.loaded);  // ejected at exit
        SetRamLong(MarkAddress, 0);
    }
}

// Before the drive has answered, the screen says the ROM is reading it.
TEST_F(FloppyBoot, ShowsThatItIsReadingFirst) {
    Run("", false, 20);
    EXPECT_EQ(RamByte(sym::floppyState), FloppyReading);
    EXPECT_TRUE(ShowsText(15, 12, "reading drive A"));
}

}  // namespace
