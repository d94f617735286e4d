// Files users own are never half-written: every writer runs in a child
// process whose files may not grow past a few bytes (the write fails midway
// with EFBIG, SIGXFSZ ignored), and the old file must stay whole and
// byte-identical, no temporary file may be left, and the writer must report
// the failure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../floppy/floppy_test_support.h"
#include "board/machine_setup.h"
#include "capture/recording.h"
#include "capture/screenshot.h"
#include "capture/screenshot_png.h"
#include "floppy/disk_image.h"
#include "shell/settings.h"
#include "snapshot/slots.h"
#include "snapshot/snapshot.h"
#include "sound/ym2149.h"

namespace {

namespace fs = std::filesystem;
using floppy_test::Bytes;
using floppy_test::ReadFile;
using floppy_test::TempDir;
using floppy_test::WriteFile;

// What the child's writer reported, or that it died.
enum class Outcome { Succeeded, Failed, Died };

// Runs `write` in a child whose files may not grow past `limit` bytes.
Outcome WriteUnderLimit(rlim_t limit, const std::function<bool()>& write) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(3);
        _exit(write() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return Outcome::Died;
    if (WEXITSTATUS(status) == 0) return Outcome::Succeeded;
    return WEXITSTATUS(status) == 1 ? Outcome::Failed : Outcome::Died;
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(e.path(), folder).string());
    return names;
}

// Bytes that no writer produces, so that a rewrite always shows.
Bytes OldContent(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 7);
    return b;
}

struct Writer {
    const char* what;
    const char* file;  // the user's file, relative to the folder
    Bytes old;         // its old content
    // Runs in the child with the folder as its current directory.
    std::function<bool(const fs::path& folder)> write;
};

class UserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        previous = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(previous);
        SetProgramFolder(".");
    }
    fs::path previous;
};

TEST_F(UserFiles, AFailedWriteLeavesTheOldFileWholeAndIsReported) {
    const Writer writers[] = {
        {"disk write-back (.st)", "game.st", floppy_test::SectorDump(80, 2, 9),
         [](const fs::path& folder) {
             if (!InsertImage((folder / "game.st").string().c_str())) return false;
             machine.driveA.data[5000] ^= 0xFF;
             machine.driveA.modified = true;
             return FlushImage();
         }},
        {"disk write-back (.msa)", "game.msa",
         floppy_test::RawMsa(floppy_test::SectorDump(2, 1, 9), 2, 1, 9),
         [](const fs::path& folder) {
             if (!InsertImage((folder / "game.msa").string().c_str())) return false;
             machine.driveA.data[700] ^= 0xFF;
             machine.driveA.modified = true;
             return FlushImage();
         }},
        {"settings", "Tavro.ini", OldContent(300),
         [](const fs::path& folder) {
             SetProgramFolder(folder.string());
             settings = Settings{};
             settings.frameSkip = 3;
             return SaveSettings();
         }},
        {"snapshot", "MemoryShot/TavroMemoryShot_1.Tavro", OldContent(5000),
         [](const fs::path& folder) {
             SetProgramFolder(folder.string());
             return SlotSave(0);
         }},
        {"screenshot", "shot/Tavro_000.tga", OldContent(700),
         [](const fs::path&) {
             std::string path;  // the next free name: shot/Tavro_001
             return SaveScreenshot(path, false);
         }},
        {"PNG picture", "picture.png", OldContent(700),
         [](const fs::path& folder) {
             const std::vector<uint16_t> pixels(64 * 64, 0x1234);
             return WritePng565((folder / "picture.png").string(), pixels.data(), 64, 64, 128);
         }},
        {"WAV recording", "take.wav", OldContent(900),
         [](const fs::path& folder) {
             SoundRecorder r;
             RecorderStartFile(r, (folder / "take.wav").string());
             int16_t block[881] = {};
             for (int frame = 0; frame < 10; ++frame) RecorderFrame(r, block, 881);
             return RecorderStop(r);
         }},
        {"YM recording", "song_000.ym", OldContent(900),
         [](const fs::path& folder) {
             recorderFolder = folder.string();  // the next free name: song_001.ym
             SoundRecorder r;
             RecorderStart(r, &machine.ym, false);
             int16_t block[881] = {};
             for (int frame = 0; frame < 200; ++frame) RecorderFrame(r, block, 881);
             return RecorderStop(r);
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        const fs::path file = dir.path / w.file;
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(WriteFile(file.string(), w.old));
        const std::set<std::string> before = Names(dir.path);
        fs::current_path(dir.path);

        // The same write without a limit succeeds, so the limit is what fails it.
        EXPECT_EQ(WriteUnderLimit(RLIM_INFINITY,
                                  [&] {
                                      const TempDir copy;
                                      fs::copy(dir.path, copy.path, fs::copy_options::recursive);
                                      fs::current_path(copy.path);
                                      return w.write(copy.path);
                                  }),
                  Outcome::Succeeded);
        EXPECT_EQ(WriteUnderLimit(64, [&] { return w.write(dir.path); }), Outcome::Failed)
            << "the failure is reported";
        fs::current_path(previous);
        EXPECT_EQ(ReadFile(file.string()), w.old) << "the old file is whole";
        EXPECT_EQ(Names(dir.path), before) << "no temporary or partial file is left";
    }
}

}  // namespace
