// Sound output: the frame pipeline, the device write and its pacing, the
// failures of opening the device, the drive noise chain, the low-pass filter
// and the sound view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "capture/recording.h"
#include "floppy/fdc.h"
#include "host/host.h"
#include "host/host_dialogs.h"
#include "host/host_sound.h"
#include "shell/display.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "sound/dma_sound.h"
#include "sound/drive_noise.h"
#include "sound/sound_output.h"
#include "sound/ym2149.h"
#include "video/osd.h"

namespace {

void YmSet(int reg, int value, int32_t time = 0) {
    IoWriteByte(0xFF8800, static_cast<uint8_t>(reg), MemoryRegion{}, time);
    IoWriteByte(0xFF8802, static_cast<uint8_t>(value), MemoryRegion{}, time);
}

// A device under the test's control: a queue that drains by a simulated
// clock advanced only by the waits, and the last error message.
struct FakeDevice {
    int openResult = SoundOpened;
    int32_t queued = 0;
    int sleeps = 0;
    int32_t drainPerSleep = 88;  // 1 ms of samples
    std::vector<int32_t> queuedAtWrite;
    std::vector<int16_t> played;
} fake;

const HostSoundOps FakeSound{
    .name = "fake",
    .realTime = true,
    .open = [](bool) { return fake.openResult; },
    .close = [] {},
    .start =
        [] {
            fake.queued = 0;
            return true;
        },
    .stop = [] {},
    .queuedBytes = [] { return fake.queued; },
    .queue =
        [](const int16_t* s, int32_t bytes) {
            fake.queuedAtWrite.push_back(fake.queued);
            fake.queued += bytes;
            fake.played.insert(fake.played.end(), s, s + bytes / 2);
            return true;
        },
    .sleepShort =
        [] {
            ++fake.sleeps;
            fake.queued = std::max(0, fake.queued - fake.drainPerSleep);
        },
};

// The test's clock: time moves only when the program sleeps or the test
// says so.
int64_t clockNs = 0;
const HostClockOps TestClock{
    .nowNs = [] { return clockNs; },
    .sleepNs = [](int64_t ns) { clockNs += ns > 0 ? ns : 0; },
};

// A device that plays in real time by the test's clock: the queue drains at
// 88,200 bytes a second of that clock; a short sleep is a millisecond of it.
struct ClockedDevice {
    bool opened = true;
    int32_t queued = 0;
    int64_t drainedUntilNs = 0;
    int64_t queries = 0;
    int64_t sleeps = 0;
    void Drain() {
        // Whole samples of 2 bytes played since the last look.
        const int64_t samples = (clockNs - drainedUntilNs) * SoundSampleRate / 1000000000LL;
        drainedUntilNs += samples * 1000000000LL / SoundSampleRate;
        queued = static_cast<int32_t>(std::max<int64_t>(0, queued - 2 * samples));
    }
} clocked;

const HostSoundOps ClockedSound{
    .name = "clocked",
    .realTime = true,
    .open = [](bool) { return clocked.opened ? int{SoundOpened} : int{SoundNoDevice}; },
    .close = [] {},
    .start =
        [] {
            clocked.queued = 0;
            clocked.drainedUntilNs = clockNs;
            return true;
        },
    .stop = [] {},
    .queuedBytes =
        [] {
            ++clocked.queries;
            clocked.Drain();
            return clocked.queued;
        },
    .queue =
        [](const int16_t*, int32_t bytes) {
            clocked.Drain();
            clocked.queued += bytes;
            return true;
        },
    .sleepShort =
        [] {
            ++clocked.sleeps;
            clockNs += 1000000;
        },
};

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override {
        settings = Settings{};
        fake = FakeDevice{};
        clocked = ClockedDevice{};
        clockNs = 1000000000;
        HostClockSelect(&TestClock);
        ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
        FrameDriverInstall();
        HostSoundSelect(&HeadlessSound);
        SoundInit();
        SoundStart();
    }
    void TearDown() override {
        SoundShutdown();
        HostSoundSelect(nullptr);
        HostClockSelect(nullptr);
        machine.currentFrame = FrameGeometryOf(FrameKind::Colour50);
        settings = Settings{};
        display.refreshRate = 0;
    }

    // The frame end's sound steps, the machine's and the frame driver's,
    // without running the CPU.
    static void EndFrame() {
        YmLogClose();
        SoundFrame();
        FrameDriverSound();
        YmLogClear();
        DmaFrameStart();
    }
    static std::vector<int16_t> Output() {
        return {machine.soundMix.output, machine.soundMix.output + machine.soundMix.lastBlockCount};
    }
};

TEST_F(SoundOutput, OpenFailuresAreOneStatusLineMessageAndRunSilent) {
    SoundShutdown();
    HostSoundSelect(&FakeSound);
    HostSelectDialogs(&HeadlessDialogs);
    OsdPowerOn();
    soundOutput.deviceFailureTold = false;
    for (int code = 0; code < 5; ++code) {
        fake = FakeDevice{};
        fake.openResult = code;
        HeadlessClearMessages();
        EXPECT_TRUE(SoundInit()) << "the program goes on";
        EXPECT_FALSE(soundOutput.soundReady);
        EXPECT_TRUE(HeadlessShownMessages().empty()) << "no message box";
        int shown = 0;
        for (const OnScreenMessage& m : OsdSlots)
            if (m.active &&
                std::strstr(m.text, "Audio Error: Unable to create Direct Sound device."))
                ++shown;
        EXPECT_EQ(shown, 1) << "the first failure's text, once on the status line, code " << code;
        SoundStart();
        const int16_t block[4] = {1, 2, 3, 4};
        SoundWrite(block, sizeof block, true);
        EXPECT_TRUE(fake.played.empty()) << "silent";
    }
}

TEST_F(SoundOutput, WriteWaitsForRoomInTheBuffer) {
    SoundShutdown();
    HostSoundSelect(&FakeSound);
    SoundInit();
    SoundStart();
    std::vector<int16_t> block(SoundFrameSamples, 7);
    for (int frame = 0; frame < 30; ++frame) SoundWrite(block.data(), 2 * SoundFrameSamples, true);
    ASSERT_EQ(fake.queuedAtWrite.size(), 30u);
    for (int32_t queued : fake.queuedAtWrite)
        EXPECT_LE(queued + 2 * SoundFrameSamples, SoundBufferBytes) << "never more than 8192 bytes";
    EXPECT_EQ(fake.queuedAtWrite[0], 0);
    EXPECT_EQ(fake.queuedAtWrite[3], 3 * 2 * SoundFrameSamples) << "the first blocks go at once";
    EXPECT_GT(fake.sleeps, 0) << "then the writes wait";
    EXPECT_EQ(soundOutput.writeOffset, 30 * 2 * SoundFrameSamples % SoundBufferBytes);
    // Not playing: no wait.
    SoundStop();
    fake.queued = SoundBufferBytes;
    const int sleeps = fake.sleeps;
    SoundWrite(block.data(), 2 * SoundFrameSamples, true);
    EXPECT_EQ(fake.sleeps, sleeps);
}

TEST_F(SoundOutput, SilenceIsWrittenEveryFrameWithEverySourceOff) {
    machine.config.ymSound = machine.config.dacSound = machine.config.diskSound =
        machine.config.lowPass = 0;
    YmSet(7, 0x3E);
    YmSet(0, 100);
    YmSet(8, 15);
    DriveNoisePlay(SpinUp);
    const uint64_t before = HeadlessSoundBytes();
    for (int frame = 0; frame < 10; ++frame) {
        EndFrame();
        const auto out = Output();
        ASSERT_EQ(out.size(), static_cast<size_t>(SoundFrameSamples));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    }
    EXPECT_EQ(HeadlessSoundBytes() - before, 10u * 2 * SoundFrameSamples);
    // Turned on again, the generator takes the writes from then on.
    machine.config.ymSound = 1;
    YmSet(7, 0x3E);
    YmSet(0, 100);
    YmSet(8, 15);
    EndFrame();
    const auto out = Output();
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 4000);
}

TEST_F(SoundOutput, WholeFramesRunThroughTheSchedulerFeedTheDevice) {
    // A program of NOPs: the frame end produces and writes one block per frame.
    SetRamLong(0, 0x8000);
    SetRamLong(4, 0x1000);
    for (uint32_t a = 0x1000; a < 0x80000; a += 2) RamWord(a) = 0x4E71;
    ASSERT_EQ(CpuReset(), 0);
    YmSet(7, 0x3E);
    YmSet(0, 142);  // 880 Hz
    YmSet(8, 15);
    const uint64_t before = HeadlessSoundBytes();
    int edges = 0;
    for (int frame = 0; frame < 5; ++frame) {
        uint32_t status = 0;
        ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
        const auto out = Output();
        for (size_t i = 1; i < out.size(); ++i) edges += out[i - 1] < 0 && out[i] >= 0;
    }
    EXPECT_EQ(HeadlessSoundBytes() - before, 5u * 2 * SoundFrameSamples);
    EXPECT_NEAR(edges, 5 * 881 * 880.3 / 44100, 2);
}

TEST_F(SoundOutput, UltraFastDriveSpeedSilencesTheDriveNoise) {
    machine.config.ymSound = machine.config.dacSound = machine.config.lowPass = 0;
    DriveNoisePlay(SeekLong);
    machine.config.fastDisk = 1;
    EndFrame();
    auto out = Output();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    machine.config.fastDisk = 0;
    DriveNoisePlay(SeekLong);
    EndFrame();
    out = Output();
    const int16_t* cue = DriveNoiseSamples(SeekLong);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), cue)) << "added at full scale";
}

TEST_F(SoundOutput, SeekCutsTheHumWhichResumesWhereItWasCut) {
    DriveNoisePlay(SpinUp);
    std::vector<int32_t> buf(DriveNoiseLength[SpinUp] + 1000, 0);
    DriveNoiseMix(buf.data(), static_cast<int>(buf.size()));
    ASSERT_EQ(DriveNoiseCurrent(), MotorHum) << "spin-up runs into the hum";
    ASSERT_EQ(DriveNoisePosition(MotorHum), 1000);
    const int16_t* hum = DriveNoiseSamples(MotorHum);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(buf[DriveNoiseLength[SpinUp] + i], hum[i]) << "the hum from its start";

    DriveNoisePlay(SeekShort);
    std::vector<int32_t> seek(DriveNoiseLength[SeekShort] + 500, 0);
    DriveNoiseMix(seek.data(), static_cast<int>(seek.size()));
    const int16_t* click = DriveNoiseSamples(SeekShort);
    for (int i = 0; i < DriveNoiseLength[SeekShort]; ++i) ASSERT_EQ(seek[i], click[i]);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(seek[DriveNoiseLength[SeekShort] + i], hum[1000 + i]) << "resumed where cut";

    // Motor off: the stop cue from its stored position, then silence.
    DriveNoiseStop();
    std::vector<int32_t> stop(DriveNoiseLength[MotorStop] + 100, 0);
    DriveNoiseMix(stop.data(), static_cast<int>(stop.size()));
    EXPECT_EQ(DriveNoiseCurrent(), -1);
    EXPECT_TRUE(std::all_of(stop.end() - 100, stop.end(), [](int32_t v) { return v == 0; }));
    // A second seek restarts the short cue from its first sample.
    DriveNoisePlay(SeekShort);
    EXPECT_EQ(DriveNoisePosition(SeekShort), 0);
}

TEST_F(SoundOutput, FloppyControllerStartsTheCues) {
    auto io = [](uint32_t a, uint16_t v) { IoWriteWord(a, v, MemoryRegion{}, 0); };
    io(0xFF8606, 0x86);  // data register
    io(0xFF8604, 10);
    io(0xFF8606, 0x80);  // command register
    io(0xFF8604, 0x18);  // seek, no spin-up
    EXPECT_EQ(DriveNoiseCurrent(), SeekLong) << "ten tracks";
    io(0xFF8606, 0x86);
    io(0xFF8604, 12);
    io(0xFF8606, 0x80);
    io(0xFF8604, 0x18);
    EXPECT_EQ(DriveNoiseCurrent(), SeekShort) << "two tracks";
    // Port A of the sound chip is the controller's side select.
    YmSet(14, 0xFE);
    EXPECT_EQ(fdcHooks.soundPortA(), 0xFE);
}

TEST_F(SoundOutput, RecordingsHaveTheirLengthsAndTheHumLoopsWithoutASeam) {
    const int16_t* hum = DriveNoiseSamples(MotorHum);
    const int n = DriveNoiseLength[MotorHum];
    int32_t largestStep = 0;
    for (int i = 1; i < n; ++i) largestStep = std::max(largestStep, std::abs(hum[i] - hum[i - 1]));
    EXPECT_LE(std::abs(hum[0] - hum[n - 1]), largestStep) << "the loop point is like any other";
    for (int cue = 0; cue < DriveNoiseCueCount; ++cue) {
        const int16_t* s = DriveNoiseSamples(static_cast<DriveNoiseCue>(cue));
        int32_t peak = 0;
        for (int i = 0; i < DriveNoiseLength[cue]; ++i)
            peak = std::max(peak, std::abs(int32_t{s[i]}));
        EXPECT_GT(peak, 500) << "cue " << cue << " is audible";
        EXPECT_LT(peak, 16000) << "cue " << cue << " leaves room for the chips";
    }
}

TEST_F(SoundOutput, LowPassRunsAcrossBlockBoundaries) {
    // One stream filtered in one block, and the same split in two.
    std::vector<int32_t> stream;
    for (int i = 0; i < 300; ++i) stream.push_back((i * 7919) % 20001 - 10000);
    std::vector<int32_t> whole = stream;
    SoundLowPass(whole.data(), 300);
    machine.soundMix.lowPassHistory[0] = machine.soundMix.lowPassHistory[1] = 0;
    std::vector<int32_t> split = stream;
    SoundLowPass(split.data(), 123);
    SoundLowPass(split.data() + 123, 177);
    EXPECT_EQ(split, whole);
    // An impulse at the end of a block rings into the next: 1/4, 2/4, 1/4.
    machine.soundMix.lowPassHistory[0] = machine.soundMix.lowPassHistory[1] = 0;
    std::vector<int32_t> a = {0, 0, 4000};
    std::vector<int32_t> b = {0, 0, 0};
    SoundLowPass(a.data(), 3);
    SoundLowPass(b.data(), 3);
    EXPECT_EQ(a, (std::vector<int32_t>{0, 0, 1000}));
    EXPECT_EQ(b, (std::vector<int32_t>{2000, 1000, 0}));
    // Negative values shift arithmetically.
    std::vector<int32_t> c = {-1, 0, 0};
    machine.soundMix.lowPassHistory[0] = machine.soundMix.lowPassHistory[1] = 0;
    SoundLowPass(c.data(), 3);
    EXPECT_EQ(c, (std::vector<int32_t>{-1, -1, -1}));
}

TEST_F(SoundOutput, MixIsClampedToSixteenBits) {
    // DMA stereo with the volumes at their power-on 256: a (127, 127) pair
    // sums to 65,024 and a (-128, -128) pair to -65,536.
    machine.config.ymSound = machine.config.diskSound = machine.config.lowPass = 0;
    for (uint32_t a = 0x10000; a < 0x10100; a += 2) {
        RamByte(a) = RamByte(a + 1) = (a < 0x10080) ? 0x7F : 0x80;
    }
    auto io = [](uint32_t a, uint8_t v) { IoWriteByte(a, v, MemoryRegion{}, 0); };
    io(0xFF8903, 0x01);
    io(0xFF8905, 0x00);
    io(0xFF8907, 0x00);  // start 0x010000
    io(0xFF890F, 0x01);
    io(0xFF8911, 0x01);
    io(0xFF8913, 0x00);  // end 0x010100
    io(0xFF8921, 0x03);  // stereo, 50 kHz
    io(0xFF8901, 0x03);  // play, loop
    EndFrame();
    const auto out = Output();
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
}

TEST_F(SoundOutput, SteMasterVolumeAndYmMixActOnTheOutput) {
    // A DMA level of 64 x 128 looped, then the LMC1992's master volume 34
    // (12 dB down); the YM2149 held at a steady level, then mixed 12 dB
    // down and left out. The STFM has no LMC1992: the same commands cannot
    // reach it.
    machine.config.diskSound = machine.config.lowPass = 0;
    auto io = [](uint32_t a, uint8_t v) { IoWriteByte(a, v, MemoryRegion{}, 0); };
    auto microwire = [](uint16_t command) {
        IoWriteWord(0xFF8924, 0x07FF, MemoryRegion{}, 0);
        IoWriteWord(0xFF8922, command, MemoryRegion{}, 0);
    };
    auto last = [] { return static_cast<int32_t>(Output().back()); };
    for (uint32_t a = 0x10000; a < 0x10100; ++a) RamByte(a) = 0x40;
    io(0xFF8903, 0x01);
    io(0xFF8905, 0x00);
    io(0xFF8907, 0x00);
    io(0xFF890F, 0x01);
    io(0xFF8911, 0x01);
    io(0xFF8913, 0x00);
    io(0xFF8921, 0x83);  // mono, 50 kHz
    io(0xFF8901, 0x03);
    machine.config.ymSound = 0;
    EndFrame();
    EXPECT_EQ(last(), 64 * 128);
    microwire(0x04C0 | 34);
    EndFrame();
    EXPECT_NEAR(last(), 64 * 128 * 0.2512, 2) << "12 dB down";
    microwire(0x04C0 | 40);
    io(0xFF8901, 0x00);
    EndFrame();

    // Channel A at its loudest playing a tone: its peak level in the output.
    machine.config.ymSound = 1;
    auto peak = [] {
        int32_t most = 0;
        for (int i = 0; i < machine.soundMix.lastBlockCount; ++i)
            most = std::max(most, std::abs(static_cast<int32_t>(machine.soundMix.output[i])));
        return most;
    };
    io(0xFF8800, 0);
    io(0xFF8802, 200);
    io(0xFF8800, 7);
    io(0xFF8802, 0x3E);
    io(0xFF8800, 8);
    io(0xFF8802, 15);
    EndFrame();
    EndFrame();
    const int32_t ymPeak = peak();
    ASSERT_GT(ymPeak, 1000);
    microwire(0x0400 | 0);  // the YM 12 dB down
    EndFrame();
    EXPECT_NEAR(peak(), ymPeak / 4, ymPeak / 50);
    microwire(0x0400 | 2);  // the YM left out
    EndFrame();
    EXPECT_EQ(peak(), 0);
}

// Full screen with "ForceVBLSync" on a display whose refresh matches the
// 50 Hz frame: the sound output plays what the device played.
void VblSyncAt50Hz() {
    settings.forceVblSync = settings.fullscreen = 1;
    settings.frameSkip = 1;
    display.refreshRate = 50;
}

TEST_F(SoundOutput, VblSyncFirstFrameAfterStartProducesNothing) {
    VblSyncAt50Hz();
    SoundStart();
    const uint64_t before = HeadlessSoundBytes();
    EndFrame();
    EXPECT_EQ(HeadlessSoundBytes(), before);
    clockNs += 20000000;
    EndFrame();
    EXPECT_EQ((HeadlessSoundBytes() - before) / 2, 882u) << "what the device played in 20 ms";
}

TEST_F(SoundOutput, VblSyncOnARefreshOtherThanTheFrameRateWritesWholeFrames) {
    // 60 Hz refresh against the 50 Hz frame, or no blanks waited: the sound
    // output writes each frame's samples and paces the run itself.
    for (const int32_t refresh : {60, 50}) {
        VblSyncAt50Hz();
        display.refreshRate = refresh;
        if (refresh == 50) settings.frameSkip = 0;
        SoundStart();
        for (int frame = 0; frame < 2; ++frame) {
            const uint64_t before = HeadlessSoundBytes();
            EndFrame();
            EXPECT_EQ(HeadlessSoundBytes() - before, 2u * 881) << refresh << " Hz, frame " << frame;
        }
    }
}

TEST_F(SoundOutput, RecorderGetsWholeFramesWhileVblSyncPlaysWhatTheDevicePlayed) {
    VblSyncAt50Hz();
    SoundStart();
    const std::string path = ::testing::TempDir() + "tavro_vblsync.wav";
    soundRecorder = new SoundRecorder;
    RecorderStartFile(*soundRecorder, path);
    const uint64_t first = HeadlessSoundBytes();
    EndFrame();
    EXPECT_EQ(HeadlessSoundBytes(), first) << "the device has played nothing yet";
    EXPECT_EQ(soundRecorder->totalSamples, 881u) << "the recorder gets the machine's frame";
    clockNs += 30000000;
    const uint64_t before = HeadlessSoundBytes();
    EndFrame();
    EXPECT_EQ(soundRecorder->totalSamples, 2u * 881) << "the recorder always gets 881";
    EXPECT_EQ(HeadlessSoundBytes() - before, 2u * 1323) << "the device gets what it played";
    RecorderFinish();
    EXPECT_EQ(soundRecorder, nullptr);
    std::remove(path.c_str());
}

TEST_F(SoundOutput, WithoutADeviceAWindowedRunIsPacedByTheClock) {
    SoundShutdown();
    HostSoundSelect(&FakeSound);
    fake.openResult = SoundNoDevice;
    HostSelectDialogs(&HeadlessDialogs);
    SoundInit();
    SoundStart();
    ASSERT_FALSE(soundOutput.soundReady);
    const int64_t start = clockNs;
    for (int frame = 0; frame < 10; ++frame) EndFrame();
    // Ten frames of 160,256 cycles (19.979 ms); the first one starts the clock.
    EXPECT_EQ(clockNs - start, 10 * (int64_t{FrameCycles} * 1000000000LL / CpuClockHz));
    // The machine stalled (a slow host): it does not race to catch up later.
    clockNs += 1000000000;
    const int64_t late = clockNs;
    EndFrame();
    EndFrame();
    EXPECT_EQ(clockNs - late, 2 * (int64_t{FrameCycles} * 1000000000LL / CpuClockHz));
    // The headless host is not paced.
    HostSoundSelect(&HeadlessSound);
    SoundInit();
    SoundStart();
    const int64_t again = clockNs;
    for (int frame = 0; frame < 10; ++frame) EndFrame();
    EXPECT_EQ(clockNs, again);
}

// The pace a windowed run keeps, on the test's clock: with a real-time
// device the writes wait for room and the machine runs at the device's
// sample rate (881 samples a frame at 50 Hz: 50.06 frames a second; the
// monochrome frame's 617 and a fraction: 71.48); without a device the clock
// paces it at the frame rate (50.05). The waits are short sleeps, no spin.
TEST_F(SoundOutput, PaceOfAWindowedRunOnAClockTheTestControls) {
    struct Case {
        const char* name;
        FrameKind kind;
        bool device;
        double framesPerSecond;
    };
    for (const Case& c :
         {Case{"50 Hz, device", FrameKind::Colour50, true, 44100.0 / 881},
          Case{"monochrome, device", FrameKind::Mono, true,
               double{CpuClockHz} / FrameGeometryOf(FrameKind::Mono).frameCycles},
          Case{"50 Hz, no device", FrameKind::Colour50, false, double{CpuClockHz} / FrameCycles},
          Case{"monochrome, no device", FrameKind::Mono, false,
               double{CpuClockHz} / FrameGeometryOf(FrameKind::Mono).frameCycles}}) {
        SoundShutdown();
        clocked = ClockedDevice{};
        clocked.opened = c.device;
        HostSoundSelect(&ClockedSound);
        HostSelectDialogs(&HeadlessDialogs);
        SoundInit();
        SoundStart();
        ASSERT_EQ(soundOutput.soundReady, c.device) << c.name;
        machine.currentFrame = FrameGeometryOf(c.kind);
        // The first frames fill the device's buffer without waiting.
        for (int frame = 0; frame < 50; ++frame) EndFrame();
        const int64_t start = clockNs;
        const int64_t sleepsBefore = clocked.sleeps, queriesBefore = clocked.queries;
        soundOutput.mostQueued = 0;
        constexpr int Frames = 1000;
        for (int frame = 0; frame < Frames; ++frame) EndFrame();
        const double seconds = double(clockNs - start) / 1e9;
        EXPECT_NEAR(Frames / seconds, c.framesPerSecond, 0.05) << c.name;
        if (c.device) {
            EXPECT_LE(soundOutput.mostQueued, SoundBufferBytes) << c.name;
            const int64_t sleeps = clocked.sleeps - sleepsBefore;
            EXPECT_EQ(sleeps * 1000000, clockNs - start)
                << c.name << ": all waiting in 1 ms sleeps";
            EXPECT_LE(clocked.queries - queriesBefore, sleeps + 2 * Frames) << c.name;
        }
    }
}

TEST_F(SoundOutput, SoundViewDrawsTheBlockOverTheMiddleLines) {
    constexpr int Width = 800, Lines = 300;
    constexpr int32_t FrameStep = Width * 2;  // bytes per screen row
    std::vector<uint16_t> pixels(Width * 2 * Lines, 0x1234);
    for (int i = 0; i < SoundFrameSamples; ++i)
        machine.soundMix.output[i] = static_cast<int16_t>(i < 440 ? 0x4000 : -0x4000);
    DrawSoundView(pixels.data(), FrameStep, SoundFrameSamples);
    auto at = [&](int line, int x) { return pixels[line * 2 * Width + x]; };
    // High half: a = 0x40, stroke on line 22 + 127 - 64 = 85; low half on 213.
    EXPECT_EQ(at(85, 0), 0xFFFF);
    EXPECT_EQ(at(85, 1), 0xFFFF);
    EXPECT_EQ(at(213, 799), 0xFFFF);
    EXPECT_EQ(at(149, 0), 0xFF00) << "the zero line";
    EXPECT_EQ(at(149, 799), 0xFF00);
    EXPECT_EQ(at(85, 799), 0x1234);
    EXPECT_EQ(at(213, 0), 0x1234);
    // The column where the block falls joins both lines.
    int joining = 0;
    for (int x = 0; x < Width; x += 2) joining += at(150, x) == 0xFFFF;
    EXPECT_EQ(joining, 1);
    // Only the first row of each ST line and lines 22-277 are drawn.
    for (int x = 0; x < Width; ++x) {
        EXPECT_EQ(pixels[85 * 2 * Width + Width + x], 0x1234);
        EXPECT_EQ(at(21, x), 0x1234);
        EXPECT_EQ(at(278, x), 0x1234);
    }
}

}  // namespace
