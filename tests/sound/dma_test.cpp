// STE DMA sound: sample production at the four rates, mono and stereo
// levels, the frame counter, loop and stop, start-address writes while
// playing, the microwire volumes and reads that stay inside memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/fields.h"
#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "sound/dma_sound.h"
#include "tests/dma_signal_program.h"
#include "tests/microwire_program.h"

namespace {

void Byte(uint32_t a, uint8_t v, int32_t time = 0) { IoWriteByte(a, v, MemoryRegion{}, time); }
void Word(uint32_t a, uint16_t v, int32_t time = 0) { IoWriteWord(a, v, MemoryRegion{}, time); }
uint8_t ReadByte(uint32_t a, int32_t time) {
    return static_cast<uint8_t>(IoReadByte(a, MemoryRegion{}, time));
}
uint16_t ReadWord(uint32_t a, int32_t time) {
    return static_cast<uint16_t>(IoReadWord(a, MemoryRegion{}, time));
}

class DmaSound : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
        DmaFrameStart();
    }

    static void SetStart(uint32_t address, int32_t time = 0) {
        Byte(0xFF8903, static_cast<uint8_t>(address >> 16), time);
        Byte(0xFF8905, static_cast<uint8_t>(address >> 8), time);
        Byte(0xFF8907, static_cast<uint8_t>(address), time);
    }
    static void SetEnd(uint32_t address, int32_t time = 0) {
        Byte(0xFF890F, static_cast<uint8_t>(address >> 16), time);
        Byte(0xFF8911, static_cast<uint8_t>(address >> 8), time);
        Byte(0xFF8913, static_cast<uint8_t>(address), time);
    }
    static void Fill(uint32_t from, uint32_t to, int8_t value) {
        for (uint32_t a = from; a < to; ++a) RamByte(a) = static_cast<uint8_t>(value);
    }
    static uint32_t Counter(int32_t time) {
        return (ReadByte(0xFF8909, time) << 16) | (ReadByte(0xFF890B, time) << 8) |
               ReadByte(0xFF890D, time);
    }
    // Ends the frame and returns its DMA samples; the next frame begins.
    static std::vector<int32_t> EndFrame() {
        DmaFrameEnd();
        std::vector<int32_t> s(machine.dma.frameSamples,
                               machine.dma.frameSamples + machine.dma.sampleCount);
        DmaFrameStart();
        return s;
    }
};

TEST_F(DmaSound, EachRateGivesItsSamplesPerFrame) {
    Fill(0x20000, 0x30000, 0x40);
    SetStart(0x20000);
    SetEnd(0x30000);
    struct Case {
        uint8_t mode;
        int perFrame;
    } cases[] = {{0x80, 130}, {0x81, 250}, {0x82, 500}, {0x83, 1001}};
    for (const Case& c : cases) {
        Byte(0xFF8921, c.mode);
        Byte(0xFF8901, 3);
        EndFrame();  // the mode's first frame
        const auto s = EndFrame();
        ASSERT_EQ(static_cast<int>(s.size()), c.perFrame) << "mode " << int(c.mode);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int32_t v) { return v == 0x40 * 128; }));
        // DmaMix stretches them over the output block without scaling.
        std::vector<int32_t> mix(881, 5);
        DmaFrameEnd();
        DmaMix(mix.data(), 881);
        EXPECT_TRUE(
            std::all_of(mix.begin(), mix.end(), [](int32_t v) { return v == 5 + 0x40 * 128; }));
        DmaFrameStart();
    }
}

TEST_F(DmaSound, MonoAtRateZeroStretchesEachSampleOverAboutSevenOutputs) {
    for (uint32_t a = 0x20000; a < 0x20100; ++a) RamByte(a) = static_cast<uint8_t>(a & 0xFF);
    SetStart(0x20000);
    SetEnd(0x20100);
    Byte(0xFF8921, 0x80);
    Byte(0xFF8901, 3);
    DmaFrameEnd();
    ASSERT_EQ(machine.dma.sampleCount, 130);
    std::vector<int32_t> mix(881, 0);
    DmaMix(mix.data(), 881);
    // Runs of the same value, 6 or 7 long, in sample order.
    std::vector<int> runs(1, 1);
    for (size_t i = 1; i < mix.size(); ++i) {
        if (mix[i] == mix[i - 1]) ++runs.back();
        else runs.push_back(1);
    }
    EXPECT_EQ(runs.size(), 130u);
    for (int r : runs) EXPECT_TRUE(r == 6 || r == 7) << r;
}

TEST_F(DmaSound, FullScaleLevelsMonoAndStereo) {
    Fill(0x20000, 0x20100, 127);
    SetStart(0x20000);
    SetEnd(0x20100);
    Byte(0xFF8921, 0x83);
    Byte(0xFF8901, 3);
    auto s = EndFrame();
    EXPECT_EQ(s.back(), 127 * 128) << "mono";
    // Stereo with both microwire volumes at 20 (the most): 128 each.
    Word(0xFF8924, 0x07FF);
    Word(0xFF8922, 0x0540 | 20);
    Word(0xFF8922, 0x0500 | 20);
    Byte(0xFF8921, 0x03);
    Byte(0xFF8901, 3);  // from the start again: pairs begin at even addresses
    s = EndFrame();
    EXPECT_EQ(machine.dma.volumeLeft, 128);
    EXPECT_EQ(machine.dma.volumeRight, 128);
    EXPECT_EQ(s.back(), 32512);
    // Volume 10 of 20 is 64; the other microwire commands act after the DMA
    // samples, in the output.
    Word(0xFF8922, 0x0540 | 10);
    Word(0xFF8922, 0x04C0 | 5);  // master volume
    Word(0xFF8922, 0x0480 | 3);  // treble
    s = EndFrame();
    EXPECT_EQ(machine.dma.volumeLeft, 64);
    EXPECT_EQ(machine.dma.volumeRight, 128);
    EXPECT_EQ(s.back(), 127 * 64 + 127 * 128);
    EXPECT_EQ(ReadWord(0xFF8922, 1000), 0) << "the data is all shifted out";
    EXPECT_EQ(ReadWord(0xFF8924, 1000), 0x07FF);
}

TEST_F(DmaSound, CounterAdvancesOneSampleAtATime) {
    SetStart(0x20000);
    SetEnd(0x28000);
    Byte(0xFF8921, 0x82);  // mono, 320 cycles a sample
    Byte(0xFF8901, 1);
    for (int32_t t = 0; t < 20000; t += 97)
        // The low counter register drops bit 0.
        ASSERT_EQ(Counter(t), (0x20000u + (t / 320)) & ~1u) << "mono at " << t;
    EndFrame();
    Byte(0xFF8901, 1);  // from the start
    const uint32_t from = Counter(0);
    ASSERT_EQ(from, 0x20000u);
    Byte(0xFF8921, 0x02);  // stereo: two bytes a sample
    for (int32_t t = 0; t < 20000; t += 97)
        ASSERT_EQ(Counter(t), from + 2 * (t / 320)) << "stereo at " << t;
}

TEST_F(DmaSound, NonLoopingFrameStopsAtItsEnd) {
    Fill(0x20000, 0x20064, 50);
    SetStart(0x20000);
    SetEnd(0x20064);  // 100 samples
    Byte(0xFF8921, 0x83);
    Byte(0xFF8901, 1);  // play once
    const auto s = EndFrame();
    EXPECT_EQ(std::count(s.begin(), s.end(), 50 * 128), 100);
    EXPECT_TRUE(std::all_of(s.begin() + 100, s.end(), [](int32_t v) { return v == 0; }));
    EXPECT_EQ(ReadByte(0xFF8901, 0) & 1, 0) << "play cleared";
    EXPECT_EQ(Counter(0), 0x20000u) << "the counter shows the frame start";
}

TEST_F(DmaSound, StartWrittenWhilePlayingTakesEffectAtTheNextLoop) {
    Fill(0x20000, 0x20100, 20);  // the new start's part
    Fill(0x20100, 0x20200, 10);  // the first loop
    SetStart(0x20100);
    SetEnd(0x20200);
    Byte(0xFF8921, 0x83);
    Byte(0xFF8901, 3);
    SetStart(0x20000, 10000);  // while playing
    const auto s = EndFrame();
    // 256 samples of 10, then the new loop from 0x20000: 256 of 20, 256 of 10 ...
    ASSERT_GE(s.size(), 800u);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(s[i], 10 * 128) << i;
    for (size_t i = 256; i < 512; ++i) ASSERT_EQ(s[i], 20 * 128) << i;
    for (size_t i = 512; i < 768; ++i) ASSERT_EQ(s[i], 10 * 128) << i;
}

TEST_F(DmaSound, WritesTakeEffectAtTheirTime) {
    Fill(0x20000, 0x28000, 1);
    SetStart(0x20000);
    SetEnd(0x28000);
    Byte(0xFF8921, 0x83);
    Byte(0xFF8901, 1, 0);
    Byte(0xFF8901, 0, 16080);  // stop after 100 samples
    const auto s = EndFrame();
    EXPECT_EQ(std::count(s.begin(), s.end(), 128), 100);
    // A mode change mid-frame: 50 samples at 160 cycles, then 320.
    Byte(0xFF8901, 1, 0);
    Byte(0xFF8921, 0x82, 8080);
    const auto t = EndFrame();
    EXPECT_EQ(t.size(), 50u + (160256u - 8000u) / 320u);
}

TEST_F(DmaSound, ReadsStayInsideMemoryWhenTheEndIsBelowTheStart) {
    SetStart(0x3FFF00);
    SetEnd(0x000100);
    Byte(0xFF8921, 0x83);
    Byte(0xFF8901, 3);
    uint32_t highest = 0;
    for (int frame = 0; frame < 8; ++frame) {
        EndFrame();
        highest = std::max(highest, machine.dma.soundDmaAddress);
        EXPECT_LE(Counter(0), 0x3FFFFFu);
    }
    EXPECT_LE(highest, 0x3FFFFFu);
    // 8 frames of 1001 samples: past the top of memory, round through 0 to
    // the end, back to the start.
    EXPECT_TRUE(machine.dma.soundDmaAddress >= 0x3FFF00u || machine.dma.soundDmaAddress < 0x100u);
}

TEST_F(DmaSound, RegisterReadsAndResets) {
    EXPECT_EQ(ReadByte(0xFF8900, 0), 0xFF) << "even bytes are no registers";
    EXPECT_EQ(ReadByte(0xFF8931, 0), 0xFF) << "unassigned offsets";
    EXPECT_EQ(ReadWord(0xFF8930, 0), 0xFFFF);
    Byte(0xFF8921, 0xFF, 1000);
    EXPECT_EQ(ReadByte(0xFF8921, 500), 0xFF) << "stored at once";
    EXPECT_EQ(ReadByte(0xFF8921, 1000), 0x83) << "masked when the engine gets there";
    EXPECT_EQ(machine.dma.samplePeriod, 160);
    Byte(0xFF8921, 0x80);
    EndFrame();
    EXPECT_EQ(machine.dma.samplePeriod, 1227);
    SetStart(0x123456);
    Byte(0xFF8901, 3);
    EndFrame();
    DmaReset();
    EXPECT_EQ(ReadByte(0xFF8901, 0), 0);
    EXPECT_EQ(ReadByte(0xFF8921, 0), 0);
    EXPECT_EQ(machine.dma.samplePeriod, 160);
    EXPECT_EQ(machine.dma.soundFrameStart, 0u);
}

TEST_F(DmaSound, StateRoundTripsThroughItsRecord) {
    SetStart(0x21000);
    SetEnd(0x22000);
    Word(0xFF8922, 0x0540 | 15);
    Byte(0xFF8921, 0x81);
    Byte(0xFF8901, 3);
    DmaSync(5000);
    DmaSoundState saved = DmaSavedState();
    EXPECT_EQ(saved.microwireEnd, 128) << "the volume command still shifting out";
    DmaPowerOn();
    ASSERT_TRUE(DmaLoadState(saved, DmaStateVersion));
    EXPECT_EQ(std::vector<uint8_t>(machine.dma.page, machine.dma.page + 256),
              std::vector<uint8_t>(saved.page, saved.page + 256));
    EXPECT_EQ(machine.dma.soundFrameStart, 0x21000u);
    EXPECT_EQ(machine.dma.soundFrameEnd, 0x22000u);
    EXPECT_EQ(machine.dma.soundDmaAddress, saved.soundDmaAddress);
    EXPECT_EQ(machine.dma.volumeLeft, 96);
    EXPECT_EQ(machine.dma.samplePeriod, 640);
    EXPECT_EQ(machine.dma.periodPhase, saved.periodPhase);
    EXPECT_TRUE(machine.dma.microwireShifting);
    EXPECT_EQ(machine.dma.microwireEnd, 128);
    machine.dma.microwireShifting = false;
    EXPECT_EQ(DmaSavedState().microwireEnd, -1) << "no shift: -1 in the chunk";
    DmaSoundState loud = saved;
    loud.volumeLeft = 1000;
    EXPECT_FALSE(DmaLoadState(loud, DmaStateVersion)) << "a volume the engine cannot have";
    // Version 2 keeps the LMC1992's settings and its tone filters' memory;
    // version 1 has the start values.
    machine.dma.masterVolume = 30;
    machine.dma.ymMix = 2;
    machine.dma.bassState = 123.25f;
    machine.dma.trebleState = -7.5f;
    saved = DmaSavedState();
    DmaPowerOn();
    ASSERT_TRUE(DmaLoadState(saved, DmaStateVersion));
    EXPECT_EQ(machine.dma.masterVolume, 30);
    EXPECT_EQ(machine.dma.ymMix, 2);
    EXPECT_EQ(machine.dma.bassState, 123.25f);
    EXPECT_EQ(machine.dma.trebleState, -7.5f);
    ASSERT_TRUE(DmaLoadState(saved, 1));
    EXPECT_EQ(machine.dma.masterVolume, 40);
    EXPECT_EQ(machine.dma.ymMix, 1);
    EXPECT_EQ(machine.dma.volumeLeft, 96);
}

// The assembled signal program on an STE with a colour monitor: mode (see
// the program), sound frame length in bytes.
void StartSignalProgram(uint16_t mode, uint32_t length) {
    ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
    for (size_t i = 0; i < DmaSignalProgramSize; ++i) RamByte(0x10000 + i) = DmaSignalProgram[i];
    SetRamLong(0, 0x8000);
    SetRamLong(4, 0x10000);
    RamWord(0x600) = mode;
    SetRamLong(0x604, length);
    ASSERT_EQ(CpuReset(), 0);
}

TEST(DmaSoundSignal, EachLoopEndsInOneInterruptAtItsCycle) {
    // 450 bytes at 160 cycles: a sound frame ends every 72,000 cycles. Timer
    // A counting events with data 1, and GPIP 7's falling edge (the line
    // rising at the start and at every loop), interrupt at each end; their
    // counts follow the clock through the video frames, and each handler
    // finds the DMA counter only a few bytes into the next loop.
    constexpr int32_t SoundFrame = 450 * 160;
    struct Case {
        const char* name;
        uint16_t mode;
        int extra;  // interrupts beyond one per end of frame
    } cases[] = {{"Timer A", 0, 0}, {"GPIP 7", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSignalProgram(c.mode, 450);
        for (int frame = 1; frame <= 10; ++frame) {
            ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
            // The program starts the sound within its first 2,000 cycles.
            const int32_t elapsed = frame * FrameCycles;
            ASSERT_EQ((elapsed - 2000) / SoundFrame, elapsed / SoundFrame) << frame;
            EXPECT_EQ(machine.cpu.d[6], static_cast<uint32_t>(elapsed / SoundFrame + c.extra))
                << frame;
        }
        EXPECT_LE(machine.cpu.d[4], 6u) << "the interrupts come when the frame ends, not later";
        EXPECT_TRUE(machine.mfp.soundActive);
    }
}

TEST(DmaSoundSignal, Gpip7PolledUntilASingleFrameEnds) {
    // GPIP 7 reads low while the frame plays; the polls until it is high
    // again grow with the frame's length, and the sound has stopped.
    uint32_t polls[2] = {};
    for (int i = 0; i < 2; ++i) {
        StartSignalProgram(1, 1000u << i);
        for (int frame = 0; frame < 4 && machine.cpu.d[7] != 1; ++frame)
            ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
        ASSERT_EQ(machine.cpu.d[7], 1u);
        polls[i] = machine.cpu.d[5];
        EXPECT_FALSE(machine.mfp.soundActive);
        EXPECT_EQ(IoReadByte(0xFFFA01, MemoryRegion{}, machine.cpu.cycleCounter) & 0x80, 0x80);
    }
    EXPECT_GT(polls[0], 1000u);
    const double ratio = static_cast<double>(polls[1]) / polls[0];
    EXPECT_NEAR(ratio, 2.0, 0.02);
}

TEST(DmaSoundSignal, Gpip7FollowsTheSoundLineAndTheMonitor) {
    // Pin 7 = monitor detect XOR sound line; an edge interrupts only in the
    // direction the active edge register selects.
    struct Case {
        bool mono, active;
        uint8_t aer, pin, pending;
    } cases[] = {
        {false, true, 0x00, 0x00, 0x80},  // colour: the pin falls
        {false, true, 0x80, 0x00, 0x00},
        {true, true, 0x80, 0x80, 0x80},  // monochrome: the pin rises
        {true, true, 0x00, 0x80, 0x00},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2, c.mono}));
        machine.mfp.regs[MfpIera] = 0x80;
        machine.mfp.regs[MfpAer] = c.aer;
        MfpSetSoundActive(c.active);
        EXPECT_EQ(IoReadByte(0xFFFA01, MemoryRegion{}, 0) & 0x80, c.pin) << c.mono << c.aer;
        EXPECT_EQ(machine.mfp.regs[MfpIpra] & 0x80, c.pending) << c.mono << c.aer;
    }
}

TEST(DmaSoundSignal, TimerAEventCounterCountsDownAndReloads) {
    ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
    IoWriteByte(0xFFFA07, 0x20, MemoryRegion{}, 0);  // IERA: Timer A
    IoWriteByte(0xFFFA1F, 3, MemoryRegion{}, 0);     // TADR
    IoWriteByte(0xFFFA19, 0x08, MemoryRegion{}, 0);  // event count
    const uint8_t expected[] = {2, 1, 3, 2};
    const uint8_t pending[] = {0, 0, 0x20, 0x20};
    for (int i = 0; i < 4; ++i) {
        MfpTimerAEvent();
        EXPECT_EQ(IoReadByte(0xFFFA1F, MemoryRegion{}, 0), expected[i]) << i;
        EXPECT_EQ(machine.mfp.regs[MfpIpra] & 0x20, pending[i]) << i;
    }
    // A snapshot keeps the counter: the MFP's field list names it.
    MfpState a = machine.mfp, b = machine.mfp;
    a.timerAEventCount = 2;
    b.timerAEventCount = 0;
    EXPECT_EQ(FieldDifferences(a, b), std::vector<std::string>{"timerAEventCount"});
}

TEST(Microwire, ProgramPollsTheMaskWhileItRotatesOut) {
    // The mask reads rotated left by the bits gone out (one every 8 cycles)
    // and back at 0x07FF when done; the data register, polled until 0 for the
    // second command, shifts out; the LMC1992 takes the commands.
    ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
    for (size_t i = 0; i < MicrowireProgramSize; ++i) RamByte(0x10000 + i) = MicrowireProgram[i];
    SetRamLong(0, 0x8000);
    SetRamLong(4, 0x10000);
    ASSERT_EQ(CpuReset(), 0);
    ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
    ASSERT_EQ(machine.cpu.d[7], 1u);
    const uint32_t reads = machine.cpu.d[5];
    ASSERT_GE(reads, 4u);
    ASSERT_LE(reads, 16u);
    int previous = 0;
    for (uint32_t i = 0; i + 1 < reads; ++i) {
        const uint16_t v = RamWord(0x700 + 2 * i);
        int k = 1;
        while (k < 16 && static_cast<uint16_t>((0x07FF << k) | (0x07FF >> (16 - k))) != v) ++k;
        ASSERT_LT(k, 16) << "read " << i << " is no rotation: " << std::hex << v;
        EXPECT_GT(k, previous) << "read " << i;
        previous = k;
    }
    EXPECT_EQ(RamWord(0x700 + 2 * (reads - 1)), 0x07FF);
    EXPECT_EQ(machine.cpu.d[6] & 0xFFFF, 0u) << "the data register once shifted out";
    EXPECT_GE(machine.cpu.d[4], 2u) << "polls of the data register";
    DmaSync(FrameCycles);
    EXPECT_EQ(machine.dma.masterVolume, 34);
    EXPECT_EQ(machine.dma.ymMix, 2);
}

TEST(Microwire, CommandsTakeTheBitsUnderTheMask) {
    // The LMC1992 keeps the last 11 bits sent; other addresses and fewer
    // bits change nothing; levels stop at their maxima.
    struct Case {
        uint16_t mask, data;
        int32_t DmaSoundState::*field;
        int32_t expected;
    } cases[] = {
        {0x07FF, 0x04C0 | 20, &DmaSoundState::masterVolume, 20},
        {0x07FF, 0x04C0 | 63, &DmaSoundState::masterVolume, 40},
        {0xFFE0, 0x04C0 << 5 | 10 << 5, &DmaSoundState::masterVolume, 10},  // mask moved up
        {0x07FF, 0x0440 | 2, &DmaSoundState::bass, 2},
        {0x07FF, 0x0480 | 15, &DmaSoundState::treble, 12},
        {0x07FF, 0x0400 | 0, &DmaSoundState::ymMix, 0},
        {0x07FF, 0x0540 | 10, &DmaSoundState::volumeLeft, 64},
        {0x07FF, 0x02C0 | 10, &DmaSoundState::masterVolume, 40},  // address 01: not for it
        {0x03FF, 0x04C0 | 10, &DmaSoundState::masterVolume, 40},  // 10 bits only
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
        DmaFrameStart();
        Word(0xFF8924, c.mask);
        Word(0xFF8922, c.data);
        DmaSync(1000);
        EXPECT_EQ(machine.dma.*c.field, c.expected) << std::hex << c.mask << " " << c.data;
    }
}

TEST(Microwire, ToneAndMasterVolumeShapeTheOutput) {
    ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
    auto run = [](int bass, int treble, bool alternate) {
        machine.dma.bass = bass;
        machine.dma.treble = treble;
        machine.dma.bassState = machine.dma.trebleState = 0;
        std::vector<int32_t> block(4000);
        for (size_t i = 0; i < block.size(); ++i) block[i] = alternate && (i & 1) ? -1000 : 1000;
        LmcOutput(block.data(), static_cast<int>(block.size()));
        return std::abs(block.back());
    };
    EXPECT_EQ(run(6, 6, false), 1000) << "flat leaves the samples as they are";
    EXPECT_NEAR(run(12, 6, false), 3981, 5) << "bass +12 dB at a steady level";
    EXPECT_NEAR(run(0, 6, false), 251, 2) << "bass -12 dB";
    EXPECT_EQ(run(6, 12, false), 1000) << "treble leaves a steady level";
    EXPECT_GT(run(6, 12, true), 1500) << "treble boosts the highest frequency";
    EXPECT_LT(run(6, 0, true), 800);
    machine.dma.bass = machine.dma.treble = 6;
    machine.dma.masterVolume = 0;
    int32_t loud[2] = {30000, -30000};
    LmcOutput(loud, 2);
    EXPECT_EQ(loud[0], 3) << "80 dB down";
    EXPECT_EQ(loud[1], -3);
}

}  // namespace
