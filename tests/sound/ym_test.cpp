// The YM2149: register page rules, the write log, and the generator's
// output measured from the samples it produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "bus/io_bus.h"
#include "sound/ym2149.h"

namespace {

constexpr int FrameSamples = 881;
// CPU cycles x 4096 per sample period at the normal block size.
constexpr uint64_t PeriodQ12 = 743038;

uint8_t ReadByte(uint32_t a) { return static_cast<uint8_t>(IoReadByte(a, MemoryRegion{}, 0)); }
uint16_t ReadWord(uint32_t a) { return static_cast<uint16_t>(IoReadWord(a, MemoryRegion{}, 0)); }
void WriteByte(uint32_t a, uint8_t v, int32_t time = 0) { IoWriteByte(a, v, MemoryRegion{}, time); }
void WriteWord(uint32_t a, uint16_t v, int32_t time = 0) {
    IoWriteWord(a, v, MemoryRegion{}, time);
}

class Ym : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BuildMachine(MachineConfig{})); }

    // A register write as a program makes it: select, then data.
    static void Set(int reg, int value, int32_t time = 0) {
        WriteByte(0xFF8800, static_cast<uint8_t>(reg), time);
        WriteByte(0xFF8802, static_cast<uint8_t>(value), time);
    }

    // One frame: close the log, generate, start the next frame's log.
    static std::vector<int32_t> Frame(int count = FrameSamples) {
        std::vector<int32_t> out(count);
        YmLogClose();
        YmGenerate(machine.ymWriteLog, out.data(), count);
        YmLogClear();
        return out;
    }

    static std::vector<int32_t> Frames(int n) {
        std::vector<int32_t> all;
        for (int i = 0; i < n; ++i) {
            const auto f = Frame();
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    }
};

// Rising edges of a square wave of full swing `swing`: jumps of more than
// three quarters of it (frame centring never moves a level that far).
int RisingEdges(const std::vector<int32_t>& s, int32_t swing) {
    int edges = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] - s[i - 1] > swing * 3 / 4) ++edges;
    return edges;
}

TEST_F(Ym, RegisterPageAnswersByOffsetModuloFour) {
    // Select 7 and write 0x3E through two mirrors of the page.
    WriteByte(0xFF8804, 7);
    WriteByte(0xFF88FE, 0x3E);
    EXPECT_EQ(machine.ymSelect, 7);
    EXPECT_EQ(machine.ymRegisters[7], 0x3E);
    struct Case {
        uint32_t address;
        uint8_t byte;
        uint16_t word;
    } cases[] = {
        {0xFF8800, 0x3E, 0x3EFF},  // data
        {0xFF8802, 0x07, 0x07FF},  // the selected register number
        {0xFF8880, 0x3E, 0x3EFF}, {0xFF88FA, 0x07, 0x07FF},
        {0xFF8801, 0xFF, 0x3EFF},  // odd bytes read 0xFF (words use the even address)
        {0xFF8803, 0xFF, 0x07FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadByte(c.address), c.byte) << std::hex << c.address;
        EXPECT_EQ(ReadWord(c.address), c.word) << std::hex << c.address;
    }
    // Odd addresses ignore writes.
    WriteByte(0xFF8801, 9);
    WriteByte(0xFF8803, 0x11);
    EXPECT_EQ(machine.ymSelect, 7);
    EXPECT_EQ(machine.ymRegisters[7], 0x3E);
    // Words: the high byte selects or writes.
    WriteWord(0xFF8800, 0x0812);
    WriteWord(0xFF8842, 0x0F34);
    EXPECT_EQ(machine.ymSelect, 8);
    EXPECT_EQ(machine.ymRegisters[8], 0x0F);
    EXPECT_EQ(machine.ymWriteLog.count, 2);
    EXPECT_EQ(machine.ymWriteLog.entries[1].reg, 8);
    EXPECT_EQ(machine.ymWriteLog.entries[1].value, 0x0F);
}

TEST_F(Ym, SelectAbove15IgnoresDataAndReadsFF) {
    uint8_t before[16];
    std::copy(machine.ymRegisters, machine.ymRegisters + 16, before);
    WriteByte(0xFF8800, 16);
    WriteByte(0xFF8802, 0x55);
    EXPECT_EQ(machine.ymWriteLog.count, 0) << "nothing logged";
    EXPECT_EQ(ReadByte(0xFF8800), 0xFF);
    EXPECT_EQ(ReadWord(0xFF8800), 0xFFFF);
    EXPECT_EQ(ReadByte(0xFF8802), 16) << "0xFF8802 gives the selection, not data";
    for (int r = 0; r < 16; ++r) EXPECT_EQ(machine.ymRegisters[r], before[r]) << r;
}

TEST_F(Ym, LogHoldsDelaysSinceThePreviousWrite) {
    Set(0, 1, 100);
    Set(1, 2, 100);
    Set(8, 0x1F, 5000);
    ASSERT_EQ(machine.ymWriteLog.count, 3);
    EXPECT_EQ(machine.ymWriteLog.entries[0].delay, 100);
    EXPECT_EQ(machine.ymWriteLog.entries[1].delay, 0);
    EXPECT_EQ(machine.ymWriteLog.entries[2].delay, 4900);
    EXPECT_EQ(machine.ymWriteLog.entries[2].value, 0x1F) << "the log holds the raw value";
    YmLogClose();
    YmLogClose();
    EXPECT_EQ(machine.ymWriteLog.count, 3) << "closing twice adds nothing";
    EXPECT_EQ(machine.ymWriteLog.entries[3].delay, YmLogEnd);
}

TEST_F(Ym, ToneFrequencyFollowsThePeriod) {
    // Channel A alone at full volume: a square wave of 16 x P chip cycles.
    Set(7, 0x3E);
    Set(8, 15);
    const int32_t swing = YmVolumeTable[15];
    for (int period : {6, 28, 100, 284, 1000, 4095}) {
        Set(0, period & 0xFF);
        Set(1, period >> 8);
        Frame();  // settle
        const int frames = 200;
        const auto s = Frames(frames);
        const double seconds = static_cast<double>(s.size()) / 44100.0;
        const double expected = 2000000.0 / (16.0 * period) * seconds;
        EXPECT_NEAR(RisingEdges(s, swing), expected, 1.0) << "period " << period;
    }
}

TEST_F(Ym, TonePeriodsUpToFiveHoldTheOutputHigh) {
    // With the tone held high, a volume change mid-frame is heard in full;
    // a channel held low (or oscillating) would not give two flat halves.
    Set(7, 0x3E);
    for (int period : {0, 1, 2, 3, 4, 5}) {
        Set(0, period, 0);
        Set(1, 0, 0);
        Set(8, 15, 0);
        Set(8, 0, 80000);
        const auto s = Frame();
        const int split = static_cast<int>(80000ull * 4096 / PeriodQ12);
        for (int i = 1; i < split; ++i) ASSERT_EQ(s[i], s[0]) << "period " << period << " @" << i;
        for (int i = split + 1; i < FrameSamples; ++i)
            ASSERT_EQ(s[i], s[FrameSamples - 1]) << "period " << period << " @" << i;
        EXPECT_EQ(s[0] - s[FrameSamples - 1], YmVolumeTable[15] - YmVolumeTable[0])
            << "period " << period;
    }
    // Period 6 oscillates.
    Set(0, 6);
    Set(8, 15);
    const auto s = Frame();
    EXPECT_GT(RisingEdges(s, YmVolumeTable[15]), 100);
}

TEST_F(Ym, NoisePeriodsOneAndTwoHoldTheNoiseHigh) {
    // Channel A with noise only.
    Set(7, 0x37);
    for (int period : {0, 1, 2}) {
        Set(6, period, 0);
        Set(8, 15, 0);
        Set(8, 0, 80000);
        const auto s = Frame();
        EXPECT_EQ(s[0] - s[FrameSamples - 1], YmVolumeTable[15] - YmVolumeTable[0])
            << "noise period " << period;
        EXPECT_EQ(std::count(s.begin(), s.begin() + 400, s[0]), 400) << "noise period " << period;
    }
    // Period 3 gates the channel.
    Set(6, 3);
    Set(8, 15);
    const auto s = Frame();
    const auto highs = std::count(s.begin(), s.end(), *std::max_element(s.begin(), s.end()));
    EXPECT_GT(highs, 100);
    EXPECT_LT(highs, FrameSamples - 100);
}

// The shapes as drawn in the chip's documentation: four segments of 16
// levels, the last two repeating.
std::vector<int> ShapeLevels(int shape, int count) {
    static const char* const drawn[16] = {"\\_",  "\\_", "\\_", "\\_", "/_", "/_", "/_",  "/_",
                                          "\\\\", "\\_", "\\/", "\\~", "//", "/~", "/\\", "/_"};
    auto segment = [](char c, int k) {
        switch (c) {
            case '\\':
                return 15 - k;
            case '/':
                return k;
            case '~':
                return 15;
            default:
                return 0;
        }
    };
    std::vector<int> levels;
    const char* d = drawn[shape];
    // After the first two segments, a falling or rising shape repeats itself;
    // the others hold the level the second segment ended on.
    const bool repeats = shape >= 8 && shape != 9 && shape != 11 && shape != 13 && shape != 15;
    for (int n = 0; n < count; ++n) {
        const int seg = n / 16, k = n % 16;
        int level;
        if (seg < 2 || repeats) {
            level = segment(d[seg % 2], k);
        } else {
            level = segment(d[1], 15);  // the held end level
        }
        levels.push_back(level);
    }
    return levels;
}

std::vector<int32_t> Runs(const std::vector<int32_t>& s) {
    std::vector<int32_t> runs;
    for (int32_t v : s)
        if (runs.empty() || runs.back() != v) runs.push_back(v);
    return runs;
}

TEST_F(Ym, EnvelopeShapesLevelByLevel) {
    // Envelope on channel A, tone and noise off: the output is the envelope
    // amplitude. Period 28: a level lasts 448 chip cycles (about 9.9 samples),
    // so a frame shows about 88 levels.
    Set(7, 0x3F);
    Set(8, 0x10);
    Set(11, 28);
    Set(12, 0);
    for (int shape = 0; shape < 16; ++shape) {
        Set(13, shape, 0);
        const auto s = Frame();
        const int levelsInFrame =
            static_cast<int>((FrameSamples - 1) * 2000000.0 / 44100.0 / 448.0) + 1;
        const auto levels = ShapeLevels(shape, levelsInFrame);
        std::vector<int32_t> expected;
        for (int level : levels) expected.push_back(YmVolumeTable[level]);
        // Compare level steps: the frame is centred, so only differences count.
        const auto got = Runs(s);
        const auto want = Runs(expected);
        ASSERT_EQ(got.size(), want.size()) << "shape " << shape;
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_EQ(got[i] - got[0], want[i] - want[0]) << "shape " << shape << " step " << i;
    }
}

TEST_F(Ym, ShapeWrittenTwiceInAFrameRestartsTwice) {
    Set(7, 0x3F);
    Set(8, 0x10);
    Set(11, 28);
    Set(12, 0);
    Set(13, 0, 0);      // fall to 0 and stay
    Set(13, 0, 80000);  // the same value again
    const auto s = Frame();
    const int32_t top = *std::max_element(s.begin(), s.end());
    const int split = static_cast<int>(80000ull * 4096 / PeriodQ12);
    EXPECT_EQ(s[0], top);
    EXPECT_LT(s[split - 1], top) << "the first fall is over";
    EXPECT_EQ(s[split], top) << "the second write starts the fall again";
    EXPECT_EQ(Runs(s).size(), 32u) << "two falls of 16 levels";
    uint8_t regs[14];
    bool restarted = false;
    YmSnapshotRegisters(regs, &restarted);
    EXPECT_TRUE(restarted);
    YmSnapshotRegisters(regs, &restarted);
    EXPECT_FALSE(restarted) << "the flag is handed out once";
}

TEST_F(Ym, ConstantFrameIsCentredToZero) {
    Set(7, 0x3F);  // tones and noise off: every channel at its fixed amplitude
    Set(8, 15);
    Set(9, 7);
    Set(10, 0x0C);
    Frame();
    const auto s = Frame();
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int32_t v) { return v == 0; }));
}

TEST_F(Ym, VolumeWritesLandInTheirSamplePeriod) {
    // 10,000 writes per second (every 800 CPU cycles) to channel A's volume,
    // tone and noise off: one sampled value per 44.1 kHz period, each write
    // heard from the period it was made in.
    Set(7, 0x3F);
    std::vector<std::pair<int32_t, int>> writes;
    for (int n = 0; 800 * n < 159000; ++n) {
        const int level = (n * 7 + 3) % 16;
        writes.push_back({800 * n + 13, level});
        Set(8, level, 800 * n + 13);
    }
    const auto s = Frame();
    // The value heard in sample k: the last write made before the period ends.
    std::vector<int32_t> expected(FrameSamples);
    for (int k = 0; k < FrameSamples; ++k) {
        int level = 0;
        for (const auto& [time, l] : writes)
            if (static_cast<uint64_t>(time) * 4096 < (k + 1) * PeriodQ12) level = l;
        expected[k] = YmVolumeTable[level];
    }
    for (int k = 0; k < FrameSamples; ++k)
        ASSERT_EQ(s[k] - s[0], expected[k] - expected[0]) << "sample " << k;
}

TEST_F(Ym, OverfullLogKeepsTheLastValueOfEveryRegister) {
    const int writes = YmLogCapacity + 300;
    for (int n = 0; n < writes; ++n) Set(8, n & 15, 7 * n);
    Set(9, 11, 7 * writes);  // written only after the log filled
    YmLogClose();
    EXPECT_LE(machine.ymWriteLog.count, YmLogCapacity + 16);
    std::vector<int32_t> out(FrameSamples);
    YmGenerate(machine.ymWriteLog, out.data(), FrameSamples);
    EXPECT_EQ(machine.ym.regs[8], (writes - 1) & 15);
    EXPECT_EQ(machine.ym.regs[9], 11);
}

TEST_F(Ym, ResetSilencesTheChipBeforeTheNextFrameWrites) {
    Set(7, 0x3E);
    Set(0, 100);
    Set(8, 15);
    Frame();
    YmRequestReset();  // between frames, as a machine reset happens
    const auto silenced = Frame();
    EXPECT_TRUE(std::all_of(silenced.begin(), silenced.end(), [](int32_t v) { return v == 0; }));
    EXPECT_EQ(machine.ym.regs[8], 0);
    EXPECT_EQ(machine.ym.regs[7], 0x7F);
    EXPECT_NE(machine.ym.channel[0].step, 0u) << "the tone step survives the reset";
    // The program's first writes after a reset are heard in that frame.
    YmRequestReset();
    Set(7, 0x3E, 100);
    Set(8, 15, 100);
    const auto rewritten = Frame();
    EXPECT_GT(RisingEdges(rewritten, YmVolumeTable[15]), 10);
}

TEST_F(Ym, StateRoundTripsThroughItsRecord) {
    Set(0, 0x9C);
    Set(1, 0x1F);  // stored masked as 0x0F
    Set(6, 0x07);
    Set(7, 0x30);
    Set(8, 0x1A);
    Set(9, 0x0C);
    Set(11, 0x40);
    Set(13, 0x2E);
    Frame();
    const YmSnapshot saved = YmSaveState();
    EXPECT_EQ(saved.version, 2);
    EXPECT_EQ(saved.versionAgain, 2);
    EXPECT_EQ(saved.regs[1], 0x0F);
    EXPECT_EQ(saved.regs[13], 0x0E);
    uint8_t regs[14];
    bool restarted = true;
    YmSnapshotRegisters(regs, &restarted);
    EXPECT_FALSE(restarted) << "saving clears the restart flag";
    const YmGenerator before = machine.ym;
    const std::vector<int32_t> next = Frame();

    // Version 2: the generator goes on exactly where it stood.
    YmPowerOn();
    ASSERT_TRUE(YmLoadState(saved));
    EXPECT_EQ(machine.ymRegisters[1], 0x1F) << "the register file keeps the raw value";
    EXPECT_EQ(machine.ym.channel[1].phase, before.channel[1].phase);
    EXPECT_EQ(machine.ym.noiseShift, before.noiseShift);
    EXPECT_EQ(machine.ym.envelopePhase, before.envelopePhase);
    EXPECT_FALSE(machine.ym.envelopeRestarted);
    EXPECT_EQ(Frame(), next);

    // Version 1: the registers alone, applied through their effects.
    YmSnapshot v1{};
    v1.version = v1.versionAgain = 1;
    std::copy(saved.regs, saved.regs + 14, v1.regs);
    YmPowerOn();
    ASSERT_TRUE(YmLoadState(v1));
    EXPECT_EQ(machine.ym.regs[0], 0x9C);
    EXPECT_EQ(machine.ym.regs[8], 0x1A);
    EXPECT_TRUE(machine.ym.channel[0].useEnvelope);
    EXPECT_EQ(machine.ym.shape, 0x0E);
    EXPECT_TRUE(machine.ym.envelopeRestarted) << "loading restarts the envelope";
    EXPECT_EQ(machine.ymRegisters[1], 0) << "version 1 leaves the register file";
    YmSnapshot newer = saved;
    newer.version = 3;
    const YmGenerator untouched = machine.ym;
    EXPECT_FALSE(YmLoadState(newer)) << "a newer version";
    EXPECT_EQ(machine.ym, untouched);
}

TEST_F(Ym, MachineResetSetsMixerAndVolumesInTheRegisterFile) {
    Set(7, 0x12);
    Set(8, 9);
    Set(10, 3);
    IoReset();
    EXPECT_EQ(machine.ymRegisters[7], 0xFF);
    EXPECT_EQ(machine.ymRegisters[8], 0);
    EXPECT_EQ(machine.ymRegisters[10], 0);
}

}  // namespace
