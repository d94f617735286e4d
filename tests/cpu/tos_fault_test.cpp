// Address errors under the free TOS. A program started from drive C: writes
// a word to an odd address with its own handler installed: the handler reads
// the frame the CPU stacked (access word, address, instruction register,
// status register, pc) and the program saves it to C:\FRAME.BIN. Its second
// odd write goes to the TOS's own handler, which keeps the frame in its
// crash record and ends the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../hostdrive/boot_floppy.h"
#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "hostdrive/host_drive.h"
#include "shell/settings.h"
#include "tests/cpu_fault_program.h"
#include "tests/hostdrive_boot_loader.h"

namespace fs = std::filesystem;

namespace {

const std::string TosImage = TAVRO_FREE_TOS;

// The TOS's crash record: a magic long, D0-D7, A0-A7, the exception
// number, the USP and the first 16 words of the supervisor stack at the crash.
constexpr uint32_t CrashMagicAddress = 0x380;
constexpr uint32_t CrashMagic = 0x12345678;
constexpr uint32_t CrashVector = 0x3C4;
constexpr uint32_t CrashStack = 0x3CC;

uint32_t Be16(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 8 |
           static_cast<uint8_t>(s[at + 1]);
}
uint32_t Be32(const std::string& s, size_t at) { return Be16(s, at) << 16 | Be16(s, at + 2); }

uint32_t RamLong(uint32_t address) { return RamWord(address) << 16 | RamWord(address + 2); }

TEST(TosFaults, HandlerReadsTheFrameAndTheCrashRecordKeepsIt) {
    std::string pattern = (fs::temp_directory_path() / "tavro-tos-faults-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path work = pattern, root = work / "drive";
    fs::create_directories(root);
    WriteHost(root / "TEST.PRG", Bytes(CpuFaultProgram, CpuFaultProgramSize));
    WriteHost(work / "boot.st", BootFloppy(Bytes(HostdriveBootLoader, HostdriveBootLoaderSize)));

    ASSERT_TRUE(BuildMachine(MachineConfig{}));
    ASSERT_GT(LoadRom(TosImage), 0);
    machine.config.fastDisk = 1;
    ASSERT_TRUE(InsertImage((work / "boot.st").c_str()));
    ASSERT_TRUE(HostDriveSetFolder(root.string()));
    HostSelect(&HeadlessHost);
    HeadlessReset();
    MachineReset(true);
    bool crashed = false;
    for (int frame = 0; frame < 1500 && !crashed; ++frame) {
        uint32_t status = SliceDone;
        ASSERT_EQ(FrameLoop(&status), FrameResult::Completed) << "frame " << frame;
        crashed = RamLong(CrashMagicAddress) == CrashMagic;
    }

    const std::string record = ReadHost(root / "FRAME.BIN");
    ASSERT_EQ(record.size(), 14u + 12) << "the program did not get past its first fault";
    const uint32_t faulting = Be32(record, 14);
    const uint32_t odd = Be32(record, 18);
    const uint32_t crashing = Be32(record, 22);
    // MOVE.W D0,(A0) in user mode: a write of user data.
    EXPECT_EQ(Be16(record, 0), 0x3080u | 0x01) << "access word";
    EXPECT_EQ(Be32(record, 2), odd) << "access address";
    EXPECT_EQ(Be16(record, 6), 0x3080u) << "instruction register";
    EXPECT_EQ(Be16(record, 8) & 0x2000, 0u) << "status register: user mode";
    EXPECT_EQ(Be32(record, 10), faulting + 4) << "pc";

    // MOVE.L D0,(A0) after it, with the TOS's handler: the same frame layout
    // is what the crash record shows.
    ASSERT_TRUE(crashed) << "the second fault did not reach the TOS's crash handler";
    EXPECT_EQ(RamWord(CrashStack), 0x2080u | 0x01) << "access word in the crash record";
    EXPECT_EQ(RamLong(CrashStack + 2), odd) << "access address in the crash record";
    EXPECT_EQ(RamWord(CrashStack + 6), 0x2080u) << "instruction register in the crash record";
    EXPECT_EQ(RamLong(CrashStack + 10), crashing + 4) << "pc in the crash record";
    EXPECT_EQ(RamLong(CrashVector), 3u) << "an address error";
    EXPECT_EQ(machine.cpu.lastGroup0.accessWord, 0x2081u);

    HostDriveSetFolder("");
    EjectImage();
    HostSelect(nullptr);
    settings = Settings{};
    std::error_code ec;
    fs::remove_all(work, ec);
}

}  // namespace
