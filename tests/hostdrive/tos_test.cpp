// The host drive under the real TOS: a boot floppy starts C:\TEST.PRG from
// the host folder; the program works with files on C:, searches a folder,
// starts C:\CHILD.PRG and leaves the results of its calls in C:\RESULT.BIN.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "boot_floppy.h"
#include "bus/memory.h"
#include "floppy/disk_image.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/input.h"
#include "hostdrive/host_drive.h"
#include "hostdrive/host_names.h"
#include "shell/settings.h"
#include "tests/hostdrive_boot_loader.h"
#include "tests/hostdrive_child_program.h"
#include "tests/hostdrive_file_program.h"
#include "tests/hostdrive_hello_program.h"

namespace fs = std::filesystem;

namespace {

uint32_t Be32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
           static_cast<uint8_t>(s[at + 1]) << 16 | static_cast<uint8_t>(s[at + 2]) << 8 |
           static_cast<uint8_t>(s[at + 3]);
}

const std::string TosImage = TAVRO_FREE_TOS;

class HostDriveTos : public ::testing::Test {
protected:
    fs::path work, root;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavro-hostdrive-tos-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work = pattern;
        root = work / "drive";
        fs::create_directories(root);
    }
    void TearDown() override {
        HostDriveSetFolder("");
        EjectImage();
        HostSelect(nullptr);
        settings = Settings{};
        std::error_code ec;
        if (!work.empty()) fs::remove_all(work, ec);
    }

    // Boots TOS with a floppy whose boot sector runs `bootCode` (none when
    // empty), the drive and the input `script`; runs until `done` is on the
    // host or the frames run out.
    void Boot(const std::string& bootCode, const std::string& script, const fs::path& done,
              int frames) {
        const fs::path floppy = work / "boot.st";
        WriteHost(floppy, BootFloppy(bootCode));
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        ASSERT_GT(LoadRom(TosImage), 0);
        machine.config.fastDisk = bootCode.empty() ? 0 : 1;
        ASSERT_TRUE(InsertImage(floppy.c_str()));
        ASSERT_TRUE(HostDriveSetFolder(root.string()));
        HostSelect(&HeadlessHost);
        HeadlessReset();
        ASSERT_EQ(HeadlessLoadScript(script.c_str()), 0);
        ASSERT_TRUE(InputInit());
        InputAcquire();
        MachineReset(true);
        for (int frame = 0; frame < frames; ++frame) {
            HeadlessScriptFrame(frame);
            uint32_t status = SliceDone;
            ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
            if (frame % 10 == 0 && fs::exists(done)) break;
        }
        InputShutdown();
    }
};

TEST_F(HostDriveTos, ProgramsOnTheDriveWorkWithItsFiles) {
    WriteHost(root / "TEST.PRG", Bytes(HostdriveFileProgram, HostdriveFileProgramSize));
    WriteHost(root / "CHILD.PRG", Bytes(HostdriveChildProgram, HostdriveChildProgramSize));
    WriteHost(root / "LOCKED.TXT", "locked");
    fs::permissions(root / "LOCKED.TXT", fs::perms::owner_read);
    fs::create_directories(root / "LIST" / "Folder Two");
    for (const char* name : {"note.txt", "A Long Name.text", "odd+name.c", "UPPER.TXT"})
        WriteHost(root / "LIST" / name, "x");

    Boot(Bytes(HostdriveBootLoader, HostdriveBootLoaderSize), "", root / "RESULT.BIN", 3000);
    const std::string record = ReadHost(root / "RESULT.BIN");
    ASSERT_EQ(record.size(), 128u + 256 + 128) << "TEST.PRG did not finish";

    const int32_t Handle = 1;  // any handle of the drive
    const struct {
        const char* call;
        int32_t expected;
    } results[] = {{"Fcreate", Handle},
                   {"Fwrite", 10},
                   {"Fclose", 0},
                   {"Fopen", Handle},
                   {"Fseek", 4},
                   {"Fread", 3},
                   {"bytes read", 0x34353600},
                   {"Fseek from the end", 8},
                   {"Fwrite", 2},
                   {"Fclose", 0},
                   {"Frename", 0},
                   {"Fcreate", Handle},
                   {"Fdelete", 0},
                   {"Fopen deleted", TosEFileNotFound},
                   {"Fopen through ..", TosEPathNotFound},
                   {"Fopen read-only for writing", TosEAccessDenied},
                   {"Fread on a closed handle", TosEInvalidHandle},
                   {"Fsfirst", 0},
                   {"Fsnext at the end", TosENoMoreFiles},
                   {"names found", 7},
                   {"Pexec", 42},
                   {"Dsetdrv", -1},
                   {"Dsetpath", 0},
                   {"Fopen relative", Handle},
                   {"Dgetpath", 0}};
    for (size_t i = 0; i < std::size(results); ++i) {
        const int32_t got = static_cast<int32_t>(Be32(record, i * 4));
        if (results[i].expected == Handle) {
            EXPECT_GE(got, HostHandleFirst) << results[i].call;
        } else if (results[i].expected == -1) {
            EXPECT_EQ(got & 4, 4) << results[i].call << ": C: in the drive map";
        } else {
            EXPECT_EQ(got, results[i].expected) << results[i].call << " (result " << i << ")";
        }
    }
    EXPECT_EQ(ReadHost(root / "RENAMED.TXT"), "01234567AB");
    EXPECT_FALSE(fs::exists(root / "DATA.TXT"));
    EXPECT_FALSE(fs::exists(root / "GONE.TXT"));
    EXPECT_EQ(ReadHost(root / "LOCKED.TXT"), "locked");
    EXPECT_EQ(ReadHost(root / "CHILD.TXT"), "child was here");

    // The names of the search: the folder's own listing, with "." and "..".
    std::vector<std::string> found;
    for (size_t at = 128; at < 128 + 256 && record[at];) {
        const std::string name = record.c_str() + at;
        found.push_back(name);
        at += name.size() + 1;
    }
    std::vector<std::string> expected = {".", ".."};
    for (const TosDirEntry& e : ListTosFolder(root / "LIST", fs::canonical(root)))
        expected.push_back(e.tos);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(std::string(record.c_str() + 128 + 256), "\\LIST");
    // Nothing but the files the programs made is left in the folder.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"CHILD.PRG", "CHILD.TXT", "LIST", "LOCKED.TXT",
                                              "RENAMED.TXT", "RESULT.BIN", "TEST.PRG"}));
}

// The desktop: a double click on the C: icon opens the drive's window, a
// double click on HELLO.TOS in it starts the program from the host folder,
// which writes C:\HELLO.TXT: the script of the README's pictures.
TEST_F(HostDriveTos, TheDesktopOpensTheDriveAndStartsAProgramFromIt) {
    WriteHost(root / "HELLO.TOS", Bytes(HostdriveHelloProgram, HostdriveHelloProgramSize));
    WriteHost(root / "My Long Document.text", "doc");
    WriteHost(root / "notes.txt", "notes");
    WriteHost(root / "README.TXT", "readme");
    fs::create_directories(root / "Sources");
    const std::string script = ReadHost(TAVRO_HOST_DRIVE_SCRIPT);
    ASSERT_FALSE(script.empty());
    Boot("", script, root / "HELLO.TXT", 1800);
    EXPECT_EQ(ReadHost(root / "HELLO.TXT"), "Written by HELLO.TOS on the emulated ST.\n");
}

}  // namespace
