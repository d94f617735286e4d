// Write-back: an assembled program writes a sector through the controller;
// after ejection the image file holds the new bytes (an MSA file stays a
// valid MSA file), and a write-back into a folder that refuses new files
// leaves the old file whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "floppy_test_support.h"
#include "shell/settings.h"
#include "tests/write_sector_program.h"

namespace {

using namespace floppy_test;

constexpr uint32_t ProgramStart = 0x10000;
constexpr uint32_t Done = 0x444F4E45;

Bytes WrittenSector() {
    Bytes b(512);
    for (int n = 0; n < 512; ++n) b[n] = static_cast<uint8_t>(n * 7 + 3);
    return b;
}

class WriteBack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        SetRamLong(0, 0x8000);
        SetRamLong(4, ProgramStart);
        for (uint32_t v = 2; v < 256; ++v) SetRamLong(v * 4, 0x600);
        RamWord(0x600) = 0x4E73;  // RTE
        for (size_t i = 0; i < WriteSectorProgramSize; ++i)
            RamByte(ProgramStart + static_cast<uint32_t>(i)) = WriteSectorProgram[i];
        ASSERT_EQ(CpuReset(), 0);
    }
    void TearDown() override {
        settings = Settings{};
        DiskImagePowerOn();
    }
    // Runs frames until the program reports; returns the final status.
    static uint32_t RunProgram() {
        for (int frame = 0; frame < 100 && machine.cpu.d[6] != Done; ++frame) {
            uint32_t status = SliceDone;
            EXPECT_EQ(FrameLoop(&status), FrameResult::Completed);
        }
        EXPECT_EQ(machine.cpu.d[6], Done);
        return machine.cpu.d[7];
    }
    static Bytes SectorOf(const Bytes& dump, int index) {
        return Bytes(dump.begin() + index * 512, dump.begin() + (index + 1) * 512);
    }
    TempDir dir;
};

TEST_F(WriteBack, PlainAndMsaImagesHoldTheNewSector) {
    struct Case {
        const char* file;
        Bytes image;
    };
    const Bytes dump = SectorDump(2, 2, 9);
    const Case cases[] = {{"disk.st", dump}, {"disk.msa", RawMsa(dump, 2, 2, 9)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        const std::string path = dir.File(c.file);
        ASSERT_TRUE(WriteFile(path, c.image));
        ASSERT_TRUE(InsertImage(path.c_str()));
        EXPECT_EQ(RunProgram(), 0x80u);
        EXPECT_TRUE(machine.driveA.modified);
        EXPECT_EQ(ReadFile(path), c.image);  // nothing written before the ejection
        EjectImage();
        EXPECT_FALSE(machine.driveA.modified);

        DiskImageInfo info;
        ASSERT_TRUE(IdentifyImage(path.c_str(), info));
        EXPECT_EQ(info.format, c.file[5] == 'm' ? Msa : St);
        ASSERT_TRUE(InsertImage(path.c_str()));
        EXPECT_EQ(DriveSector(0, 0, 2), WrittenSector());
        // The neighbours are untouched.
        ASSERT_TRUE(ReadSector(0, 0, 3));
        EXPECT_EQ(machine.driveA.sectorBuffer[0], (dump[2 * 512] << 8) | dump[2 * 512 + 1]);
        if (c.file[5] == 's') {
            const Bytes file = ReadFile(path);
            ASSERT_EQ(file.size(), dump.size());
            EXPECT_EQ(SectorOf(file, 1), WrittenSector());
            EXPECT_EQ(SectorOf(file, 0), SectorOf(dump, 0));
        }
        EjectImage();
    }
}

TEST_F(WriteBack, AProtectedDriveRefusesTheWrite) {
    const Bytes dump = SectorDump(2, 2, 9);
    const std::string path = dir.File("disk.st");
    ASSERT_TRUE(WriteFile(path, dump));
    ASSERT_TRUE(InsertImage(path.c_str()));
    machine.config.floppyAProtected = 1;
    EXPECT_EQ(RunProgram(), 0xC0u);
    EXPECT_FALSE(machine.driveA.modified);
    EjectImage();
    EXPECT_EQ(ReadFile(path), dump);
}

// The folder refuses new files (as another user than root would see it): no
// temporary file, so the old image stays whole and the change stays in memory.
TEST_F(WriteBack, AFolderThatRefusesNewFilesKeepsTheOldImage) {
    const Bytes dump = SectorDump(2, 2, 9);
    const std::filesystem::path folder = dir.path / "readonly";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "disk.st").string();
    ASSERT_TRUE(WriteFile(path, dump));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(InsertImage(path.c_str()));
    EXPECT_EQ(RunProgram(), 0x80u);
    ASSERT_TRUE(machine.driveA.modified);

    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(seteuid(65534), 0) << "cannot act as an unprivileged user";
    }
    EjectImage();
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
    chmod(folder.c_str(), 0755);

    EXPECT_TRUE(machine.driveA.modified);  // kept: a later ejection may succeed
    EXPECT_EQ(ReadFile(path), dump);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.path() != path;
    EXPECT_EQ(entries, 0);
}

}  // namespace
