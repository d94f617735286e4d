// Sound recording: WAV files read back by a standard reader, YM6 files
// with their header, interleaving and end mark, waiting for the chip, the
// on-screen texts, free numbering and a buffer that cannot grow.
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
#include "bus/io_bus.h"
#include "capture/recording.h"
#include "sound/ym2149.h"
#include "test_bytes.h"
#include "video/osd.h"

namespace fs = std::filesystem;

namespace {

void YmSet(int reg, int value) {
    IoWriteByte(0xFF8800, static_cast<uint8_t>(reg), MemoryRegion{}, 0);
    IoWriteByte(0xFF8802, static_cast<uint8_t>(value), MemoryRegion{}, 0);
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Texts of the open on-screen messages.
std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const OnScreenMessage& m : OsdSlots)
        if (m.active) texts.push_back(m.text);
    return texts;
}
bool Showing(const std::string& text) {
    for (const auto& t : Messages())
        if (t == text) return true;
    return false;
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        folder = fs::temp_directory_path() /
                 ("tavro_rec_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        recorderFolder = folder.string();
        recorderYmLimit = SIZE_MAX;
    }
    void TearDown() override { fs::remove_all(folder); }

    // One emulated frame of the YM generator, the way the sound output runs it.
    static void YmFrame() {
        YmLogClose();
        int32_t out[881];
        YmGenerate(machine.ymWriteLog, out, 881);
        YmLogClear();
    }

    fs::path folder;
    int16_t block[881] = {};
};

TEST_F(Recording, WavFileIsReadBackByAStandardReader) {
    SoundRecorder r;
    RecorderStart(r, nullptr, false);
    EXPECT_EQ(r.path, (folder / "song_000.wav").string());
    for (int frame = 0; frame < 50; ++frame) {
        for (int i = 0; i < 881; ++i) block[i] = static_cast<int16_t>((frame * 881 + i) * 37);
        RecorderFrame(r, block, 881);
    }
    EXPECT_FALSE(fs::exists(r.path)) << "written to a temporary file until the stop";
    RecorderStop(r);
    ASSERT_TRUE(fs::exists(r.path));
    EXPECT_TRUE(Showing(r.path + " is saved."));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file left";

    const auto bytes = ReadFileBytes(r.path);
    ASSERT_EQ(bytes.size(), 44u + 2 * 50 * 881);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), 2 * 50 * 881 + 36u);
    EXPECT_EQ(Le32(bytes, 24), 44100u);
    EXPECT_EQ(Le32(bytes, 28), 88200u);
    EXPECT_EQ(Le32(bytes, 40), 2 * 50 * 881u);
    const int16_t sample = static_cast<int16_t>(bytes[44 + 2 * 1000] | (bytes[45 + 2 * 1000] << 8));
    EXPECT_EQ(sample, static_cast<int16_t>(1000 * 37));

    if (Shell("command -v soxi").empty()) GTEST_SKIP() << "soxi (package sox) is not installed";
    EXPECT_EQ(Shell("soxi -s '" + r.path + "'"), "44050\n");
    EXPECT_EQ(Shell("soxi -r '" + r.path + "'"), "44100\n");
    EXPECT_EQ(Shell("soxi -c '" + r.path + "'"), "1\n");
    EXPECT_EQ(Shell("soxi -b '" + r.path + "'"), "16\n");
    EXPECT_EQ(Shell("soxi -e '" + r.path + "'"), "Signed Integer PCM\n");
}

TEST_F(Recording, YmFileOfThreeThousandFrames) {
    SoundRecorder r;
    RecorderStart(r, &machine.ym, false);
    EXPECT_EQ(r.path, (folder / "song_000.ym").string());
    YmSet(7, 0x38);
    for (int frame = 0; frame < 3000; ++frame) {
        YmSet(0, frame & 0xFF);
        YmSet(8, frame % 16);
        YmSet(11, (frame >> 8) + 1);
        if (frame % 100 == 7) YmSet(13, frame % 16);
        YmFrame();
        RecorderFrame(r, block, 881);
        if (frame == 2999) {
            EXPECT_TRUE(Showing("Recording YM file. (0:59)"));
        }
    }
    RecorderStop(r);

    const auto b = ReadFileBytes(r.path);
    ASSERT_GT(b.size(), 34u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "YM6!VeXaLoT!");
    EXPECT_EQ(Be32(b, 12), 0x00000BB8u);
    EXPECT_EQ(Be32(b, 16), 1u) << "interleaved";
    EXPECT_EQ(b[20] << 8 | b[21], 0) << "no digidrums";
    EXPECT_EQ(Be32(b, 22), 2000000u);
    EXPECT_EQ(b[26] << 8 | b[27], 50);
    EXPECT_EQ(Be32(b, 28), 0u);
    EXPECT_EQ(b[32] << 8 | b[33], 0);
    size_t at = 34;
    auto text = [&] {
        std::string s(reinterpret_cast<const char*>(&b[at]));
        at += s.size() + 1;
        return s;
    };
    EXPECT_EQ(text(), r.path);
    EXPECT_EQ(text(), "Unknown.");
    EXPECT_EQ(text(), "Generated with Tavro v1.32");
    ASSERT_EQ(b.size(), at + 16 * 3000 + 4);
    auto reg = [&](int r, int frame) { return b[at + r * 3000 + frame]; };
    for (int frame = 0; frame < 3000; ++frame) {
        ASSERT_EQ(reg(0, frame), frame & 0xFF) << frame;
        ASSERT_EQ(reg(7, frame), 0x38);
        ASSERT_EQ(reg(8, frame), frame % 16);
        ASSERT_EQ(reg(11, frame), (frame >> 8) + 1);
        ASSERT_EQ(reg(13, frame), frame % 100 == 7 ? frame % 16 : 0xFF) << frame;
        ASSERT_EQ(reg(14, frame), 0);
        ASSERT_EQ(reg(15, frame), 0);
    }
    EXPECT_EQ(std::string(b.end() - 4, b.end()), "End!");
}

TEST_F(Recording, TimeShownIsWholeSecondsOfRecordedSamples) {
    SoundRecorder r;
    RecorderStart(r, nullptr, false);
    // The text shows the samples recorded before each frame.
    for (int frame = 0; frame < 3004; ++frame) RecorderFrame(r, block, 881);
    EXPECT_TRUE(Showing("Recording WAV file. (0:59)")) << "2,645,643 samples before the last frame";
    RecorderFrame(r, block, 881);
    EXPECT_TRUE(Showing("Recording WAV file. (1:00)")) << "2,646,524 samples";
    RecorderStop(r);
}

TEST_F(Recording, WaitingForTheChipThenCancelledWritesNothing) {
    SoundRecorder r;
    RecorderStart(r, &machine.ym, true);
    EXPECT_EQ(r.state, RecWaiting);
    EXPECT_TRUE(Showing("Waiting for YM Chip access..."));
    YmSet(7, 0x3F);  // everything disabled
    YmSet(8, 15);
    for (int frame = 0; frame < 5; ++frame) {
        YmFrame();
        RecorderFrame(r, block, 881);
    }
    YmSet(7, 0x3E);  // a tone, but every volume 0
    YmSet(8, 0);
    YmFrame();
    RecorderFrame(r, block, 881);
    EXPECT_EQ(r.state, RecWaiting);
    RecorderStop(r);
    EXPECT_TRUE(Showing("Recording canceled."));
    EXPECT_FALSE(Showing("Waiting for YM Chip access..."));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(Recording, WaitingEndsWithTheFirstAudibleFrame) {
    SoundRecorder r;
    RecorderStart(r, &machine.ym, true);
    YmFrame();
    RecorderFrame(r, block, 881);
    YmSet(7, 0x3E);
    YmSet(9, 3);
    YmFrame();
    RecorderFrame(r, block, 881);
    EXPECT_EQ(r.state, RecActive);
    EXPECT_EQ(r.ymFrames, 1u) << "the first audible frame is recorded";
    EXPECT_FALSE(Showing("Waiting for YM Chip access..."));
    RecorderStop(r);
    const auto b = ReadFileBytes(r.path);
    ASSERT_GT(b.size(), 16u);
    EXPECT_EQ(Be32(b, 12), 1u);
}

// The YM6 player rate is the rounded rate of the frame run when the
// recording starts (when the chip is first heard, for a waiting one); a
// frame kind changing later does not change it.
TEST_F(Recording, YmPlayerRateFollowsTheFrameAtTheStart) {
    struct Case {
        FrameKind atStart;
        bool wait;
        FrameKind later;
        int rate;
    };
    const Case cases[] = {
        {FrameKind::Colour50, false, FrameKind::Mono, 50},
        {FrameKind::Colour60, false, FrameKind::Colour50, 60},
        {FrameKind::Mono, false, FrameKind::Colour50, 71},
        {FrameKind::Colour50, true, FrameKind::Colour60, 60},  // heard first at 60 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.atStart) * 10 + c.wait);
        machine.currentFrame = FrameGeometryOf(c.atStart);
        SoundRecorder r;
        YmSet(7, 0x3F);  // silent
        RecorderStart(r, &machine.ym, c.wait);
        YmFrame();
        RecorderFrame(r, block, 881);
        machine.currentFrame = FrameGeometryOf(c.later);
        YmSet(7, 0x3E);  // a tone: a waiting recording starts here
        YmSet(8, 15);
        for (int frame = 0; frame < 3; ++frame) {
            YmFrame();
            RecorderFrame(r, block, 881);
        }
        RecorderStop(r);
        const auto b = ReadFileBytes(r.path);
        ASSERT_GT(b.size(), 34u);
        EXPECT_EQ(b[26] << 8 | b[27], c.rate);
        EXPECT_EQ(Be32(b, 12), c.wait ? 3u : 4u);
        fs::remove(r.path);
    }
    machine.currentFrame = FrameGeometryOf(FrameKind::Colour50);
}

TEST_F(Recording, NextRecordingTakesTheFirstFreeNumber) {
    std::ofstream(folder / "song_000.wav") << "x";
    std::ofstream(folder / "song_002.wav") << "x";
    std::ofstream(folder / "song_001.ym") << "x";
    EXPECT_EQ(RecorderNextPath(folder.string(), ".wav"), (folder / "song_001.wav").string());
    EXPECT_EQ(RecorderNextPath(folder.string(), ".ym"), (folder / "song_000.ym").string());
    // Every three-digit number taken: the next one, never an old file.
    for (int n = 0; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "song_%03d.wav", n);
        std::ofstream(folder / name) << "x";
    }
    EXPECT_EQ(RecorderNextPath(folder.string(), ".wav"), (folder / "song_1000.wav").string());
}

TEST_F(Recording, FailedGrowthEndsTheRecording) {
    recorderYmLimit = 0;
    SoundRecorder r;
    RecorderStart(r, &machine.ym, false);
    YmFrame();
    RecorderFrame(r, block, 881);
    EXPECT_EQ(r.state, RecFailed);
    EXPECT_TRUE(Showing("MEMORY ALLOC Error !!!"));
    RecorderStop(r);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(Recording, WavRecordingReplacesAnOlderFileOnlyWhenDone) {
    const fs::path target = folder / "run.wav";
    std::ofstream(target) << "old";
    SoundRecorder r;
    RecorderStartFile(r, target.string());
    RecorderFrame(r, block, 881);
    EXPECT_EQ(ReadFileBytes(target).size(), 3u) << "the old file stays whole while recording";
    RecorderStop(r);
    EXPECT_EQ(ReadFileBytes(target).size(), 44u + 2 * 881);
}

}  // namespace
