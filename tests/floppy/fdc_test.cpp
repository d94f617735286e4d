// The floppy controller and its DMA: each command's status, completion time
// and DMA address, the transfer rules, the timed events and the interrupt
// through MFP channel 7.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "floppy_test_support.h"
#include "shell/settings.h"

namespace {

using namespace floppy_test;

int randomValue = 32767;  // Random(K) = K
std::vector<int> cues;    // drive noise: cue numbers, -1 for a stop
std::vector<std::string> osdTexts;
uint8_t portA = 0xFF;  // side 0

constexpr uint16_t SelectCommand = 0x80, SelectTrack = 0x82, SelectSector = 0x84, SelectData = 0x86,
                   SelectCount = 0x90;

class Fdc : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        randomValue = 32767;
        settings = Settings{};
        cues.clear();
        osdTexts.clear();
        portA = 0xFF;
        fdcHooks = FdcHooks{
            .soundPortA = [] { return portA; },
            .setSoundPortA = [](uint8_t v) { portA = v; },
            .driveNoisePlay = [](DriveNoiseCue c) { cues.push_back(c); },
            .driveNoiseStop = [] { cues.push_back(-1); },
            .osdSetText =
                [](int slot, const char* text) {
                    osdTexts.push_back(std::to_string(slot) + ":" + text);
                },
            .randomSource = [] { return randomValue; },
        };
        // Channel 7 enabled and unmasked; no software end of interrupt.
        machine.mfp.regs[MfpIerb] |= 0x80;
        machine.mfp.regs[MfpImrb] |= 0x80;
        machine.mfp.regs[MfpVr] = 0x40;
        ASSERT_FALSE(dir.path.empty());
        imagePath = dir.File("disk.st");
        ASSERT_TRUE(WriteFile(imagePath, DumpWithBootSector(80, 2, 9)));
        ASSERT_TRUE(InsertImage(imagePath.c_str()));
        machine.cpu.cycleCounter = 0;
    }
    void TearDown() override {
        fdcHooks = FdcHooks{};
        fdcHooks.randomSource = StandardRandom;
        settings = Settings{};
        DiskImagePowerOn();
    }

    static void Mode(uint16_t v) { FdcRegisterWrite(0x06, 2, v, 0); }
    static void Set(uint16_t select, uint16_t v) {
        Mode(select);
        FdcRegisterWrite(0x04, 2, v, 0);
    }
    static uint16_t Get(uint16_t select) {
        Mode(select);
        return FdcRegisterRead(0x04, 2);
    }
    static void Command(uint8_t command, int32_t t) {
        Mode(SelectCommand);
        FdcRegisterWrite(0x04, 2, command, t);
    }
    static void SetDma(uint32_t address) {
        FdcRegisterWrite(0x09, 1, (address >> 16) & 0xFF, 0);
        FdcRegisterWrite(0x0B, 1, (address >> 8) & 0xFF, 0);
        FdcRegisterWrite(0x0D, 1, address & 0xFF, 0);
    }
    // The pending event, serviced at its time.
    static bool Service() {
        machine.cpu.cycleCounter = machine.fdc.eventTime;
        return FdcServiceEvent();
    }
    static bool GpipHigh() { return (machine.mfp.regs[MfpGpip] & 0x20) != 0; }
    static bool Level6Pending() { return (machine.cpu.pendingLevels & 0x40) != 0; }
    static uint8_t Byte(int t, int h, int s, int i) { return PatternByte(t, h, s, i); }

    TempDir dir;
    std::string imagePath;
};

TEST_F(Fdc, TypeOneCommands) {
    struct Case {
        const char* what;
        int32_t track, data;
        bool motorOn;
        int32_t stepIn;
        uint8_t command;
        int32_t status, eventTime, finalStatus, endTrack;
        std::vector<int> cues;
    };
    constexpr int32_t t = 1000;
    const Case cases[] = {
        {"restore from 40, rate 3, no spin-up",
         40,
         0,
         false,
         0,
         0x0B,
         0x85,
         t + 40 * 24000 + 4000 + 120000,
         0xA4,
         0,
         {SeekLong}},
        {"restore at 0 with the motor on",
         0,
         0,
         true,
         0,
         0x03,
         0xA1,
         t + 4000 + 120000,
         0xA4,
         0,
         {}},
        {"restore from 3 with spin-up",
         3,
         0,
         false,
         0,
         0x00,
         0x85,
         t + 9600000 + 4000000 + 3 * 48000 + 4000 + 120000,
         0xA4,
         0,
         {SeekShort, SpinUp}},
        {"seek 0 to 0: no noise", 0, 0, true, 0, 0x13, 0xA1, t + 4000 + 120000, 0xA0, 0, {}},
        {"seek 10 to 30, rate 2",
         10,
         30,
         false,
         0,
         0x1A,
         0x85,
         t + 20 * 16000 + 4000 + 120000,
         0xA4,
         30,
         {SeekLong}},
        {"seek 30 to 28, rate 1",
         30,
         28,
         false,
         1,
         0x19,
         0x85,
         t + 2 * 96000 + 4000 + 120000,
         0xA4,
         28,
         {SeekShort}},
        {"step-in from 5", 5, 0, false, 0, 0x48, 0x85, t + 48000 + 4000, 0xA4, 6, {SeekShort}},
        {"step-out at 0 gives -1",
         0,
         0,
         false,
         0,
         0x6B,
         0x81,
         t + 24000 + 4000,
         0xA4,
         -1,
         {SeekShort}},
        {"step-out from 1 to 0",
         1,
         0,
         false,
         0,
         0x6B,
         0x85,
         t + 24000 + 4000,
         0xA0,
         0,
         {SeekShort}},
        {"step goes out after a step-out",
         4,
         0,
         false,
         0,
         0x2B,
         0x85,
         t + 24000 + 4000,
         0xA4,
         3,
         {SeekShort, SeekShort}},
        {"step goes in after a step-in",
         4,
         0,
         false,
         1,
         0x2B,
         0x85,
         t + 24000 + 4000,
         0xA4,
         5,
         {SeekShort, SeekShort}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        machine.fdc.track = c.track;
        machine.fdc.motorOn = c.motorOn;
        machine.fdc.stepIn = c.stepIn;
        Set(SelectData, static_cast<uint16_t>(c.data));
        machine.mfp.regs[MfpGpip] &= ~0x20;
        Command(c.command, t);
        EXPECT_EQ(machine.fdc.status, c.status);
        EXPECT_EQ(machine.fdc.eventKind, CommandDone);
        EXPECT_EQ(machine.fdc.eventTime, c.eventTime);
        EXPECT_EQ(machine.fdc.track, c.endTrack);
        EXPECT_TRUE(machine.fdc.motorOn || (c.command & 0x08));
        EXPECT_TRUE(GpipHigh());
        EXPECT_EQ(cues, c.cues);
        EXPECT_TRUE(Service());
        EXPECT_EQ(machine.fdc.status, c.finalStatus);
        EXPECT_FALSE(GpipHigh());
        EXPECT_TRUE(Level6Pending());
        EXPECT_EQ(machine.cpu.pendingVector[6], 0x47);
    }
    // The track register reads back its 16 low bits.
    machine.fdc.track = -1;
    EXPECT_EQ(Get(SelectTrack), 0xFFFF);
    Set(SelectTrack, 0x1234);
    EXPECT_EQ(machine.fdc.track, -256 | 0x34);
}

// A program that steps past the register's reach stays at its edge: the next
// seek time fits and the machine's own snapshot loads again.
TEST_F(Fdc, SteppingStopsAtTheTrackLimit) {
    const std::pair<int32_t, uint8_t> edges[] = {{TrackLimit, 0x50}, {-TrackLimit, 0x70}};
    for (auto [edge, step] : edges) {
        machine.fdc.track = edge;
        Command(step, 0);
        Service();
        EXPECT_EQ(machine.fdc.track, edge);
        Command(0x00, 0);  // restore from there: the longest seek, forward in time
        EXPECT_EQ(machine.fdc.eventTime, TrackLimit * 48000 + 4000 + 120000) << edge;
        machine.fdc.track = edge;
        EXPECT_TRUE(FdcLoadState(machine.fdc));
    }
}

TEST_F(Fdc, ReadSectorCopiesAtOnceAndCompletesLater) {
    randomValue = 0;
    SetDma(0x10000);
    Set(SelectSector, 3);
    machine.fdc.track = 5;
    portA = 0xFE;  // bit 0 low: side 1
    Command(0x80, 500);
    EXPECT_EQ(machine.fdc.status, 0x81);
    EXPECT_TRUE(machine.fdc.motorOn);
    EXPECT_EQ(cues, std::vector<int>{SpinUp});
    EXPECT_EQ(machine.fdc.eventTime, 500 + 9600000 + 160000);
    EXPECT_EQ(machine.fdc.pendingDmaAddress, 0x10000 + 512);
    EXPECT_EQ(machine.fdc.dmaAddress, 0x10000);  // moves at the completion
    for (int i : {0, 1, 200, 511}) EXPECT_EQ(RamByte(0x10000 + i), Byte(5, 1, 3, i)) << i;
    EXPECT_FALSE(Level6Pending());
    EXPECT_TRUE(Service());
    EXPECT_EQ(machine.fdc.status, 0x80);
    EXPECT_EQ(machine.fdc.dmaAddress, 0x10000 + 512);
    EXPECT_EQ(machine.fdc.sector, 3);

    // Again with the motor running and the head-settle bit: no spin-up.
    machine.cpu.pendingLevels = 0;
    Command(0x84, 1000);
    EXPECT_EQ(machine.fdc.eventTime, 1000 + 120000 + 160000);
    EXPECT_EQ(RamByte(0x10200), Byte(5, 1, 3, 0));
}

TEST_F(Fdc, MultipleSectorsEndOnePastTheLastWithOneInterrupt) {
    randomValue = 0;
    machine.fdc.motorOn = true;
    SetDma(0x20000);
    Set(SelectCount, 9);
    Set(SelectSector, 1);
    machine.fdc.track = 2;
    Command(0x98, 0);  // multiple sectors, spin-up disabled
    int events = 0, interrupts = 0;
    while (machine.fdc.eventKind == CommandDone || machine.fdc.eventKind == NextSector) {
        ++events;
        interrupts += Service() ? 1 : 0;
        ASSERT_LE(events, 20);
    }
    EXPECT_EQ(events, 9);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(machine.fdc.status, 0x80);
    EXPECT_EQ(machine.fdc.dmaAddress, 0x20000 + 9 * 512);
    EXPECT_EQ(machine.fdc.sector, 10);
    for (int s = 1; s <= 9; ++s) {
        const uint32_t at = 0x20000 + (s - 1) * 512;
        EXPECT_EQ(RamByte(at + 300), Byte(2, 0, s, 300)) << s;
    }
    EXPECT_EQ(machine.fdc.eventKind, MotorOff);
}

TEST_F(Fdc, MissingSectorsAndNoDisk) {
    randomValue = 0;
    machine.fdc.motorOn = true;
    SetDma(0x30000);
    RamByte(0x30000) = 0x42;
    Set(SelectSector, 10);  // 9 sectors per track
    Command(0x88, 100);
    EXPECT_EQ(machine.fdc.eventTime, 100 + 6400000);
    EXPECT_EQ(machine.fdc.pendingDmaAddress, -1);
    Service();
    EXPECT_EQ(machine.fdc.status, 0x90);
    EXPECT_EQ(machine.fdc.dmaAddress, 0x30000);
    EXPECT_EQ(RamByte(0x30000), 0x42);

    // Ultra Fast answers an empty drive at once: sector not found.
    EjectImage();
    machine.config.fastDisk = 1;
    Set(SelectSector, 1);
    Command(0x88, 200);
    EXPECT_EQ(machine.fdc.eventTime, 200 + 1024);
    Service();
    EXPECT_EQ(machine.fdc.status, 0x90);
    EXPECT_EQ(RamByte(0x30000), 0x42);
}

// An empty drive at real-time speed: no index pulses, write protect active.
// What waits for the disk to turn never ends, other commands do with the
// write-protect bit; Force interrupt ends a waiting command, and the motor
// runs on until a disk brings index pulses again.
TEST_F(Fdc, EmptyDrive) {
    struct Case {
        const char* what;
        uint8_t command;
        bool motorOn;
        int32_t status;       // right after the command write
        int32_t finalStatus;  // -1: the command never ends
        int32_t endTrack;
    };
    const Case cases[] = {
        {"restore with spin-up, motor off", 0x03, false, 0xC5, -1, 5},
        {"seek with spin-up, motor off", 0x13, false, 0xC5, -1, 5},
        {"step-in with spin-up, motor off", 0x43, false, 0xC5, -1, 5},
        {"restore, spin-up disabled", 0x0B, false, 0xC5, 0xE4, 0},
        {"restore, motor on", 0x03, true, 0xE5, 0xE4, 0},
        {"seek to 2, motor on", 0x13, true, 0xE5, 0xE4, 2},
        {"step-out, motor on", 0x63, true, 0xE5, 0xE4, 4},
        {"read sector, motor off", 0x80, false, 0x81, -1, 5},
        {"read sector, motor on", 0x80, true, 0x81, -1, 5},
        {"read sectors with settle delay", 0x94, true, 0x81, -1, 5},
        {"read address", 0xC0, true, 0x81, -1, 5},
        {"read track", 0xE0, true, 0x81, -1, 5},
        {"write sector", 0xA0, true, 0x80, 0xC0, 5},
        {"write track", 0xF0, true, 0xA0, 0xC0, 5},
    };
    EjectImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.fdc = FdcState{};
        machine.fdc.track = 5;
        machine.fdc.motorOn = c.motorOn;
        Set(SelectData, 2);
        Set(SelectSector, 1);
        SetDma(0x30000);
        machine.mfp.regs[MfpGpip] &= ~0x20;  // a line left active by an earlier command
        machine.cpu.pendingLevels = 0;
        Command(c.command, 1000);
        EXPECT_EQ(machine.fdc.status, c.status);
        if (c.finalStatus >= 0) {
            ASSERT_NE(machine.fdc.eventKind, FdcNone);
            EXPECT_TRUE(Service());
            EXPECT_EQ(machine.fdc.status, c.finalStatus);
            EXPECT_EQ(machine.fdc.track, c.endTrack);
            continue;
        }
        // Waiting: busy, the line inactive, nothing to come; the motor has
        // started. Other commands are ignored.
        EXPECT_EQ(machine.fdc.eventKind, FdcNone);
        EXPECT_TRUE(GpipHigh());
        EXPECT_FALSE(Level6Pending());
        EXPECT_TRUE(machine.fdc.motorOn);
        Command(0x80, 2000);
        EXPECT_EQ(machine.fdc.eventKind, FdcNone);
        EXPECT_EQ(machine.fdc.track, c.endTrack);
        EXPECT_EQ(RamByte(0x30000), 0);
        // Force interrupt ends it with the write-protect bit. The motor
        // line stays on while the drive stays empty; the drive falls silent.
        Command(0xD0, 3000);
        EXPECT_EQ(machine.fdc.status, 0xE0);
        ASSERT_EQ(machine.fdc.eventKind, MotorOff);
        cues.clear();
        EXPECT_FALSE(Service());
        EXPECT_EQ(machine.fdc.eventKind, FdcNone);
        EXPECT_TRUE(machine.fdc.motorOn);
        EXPECT_EQ(machine.fdc.status, 0xE0);
        EXPECT_EQ(cues, std::vector<int>{-1});
    }

    // A disk taken out during a multi-sector read: the next sector is never
    // found either.
    ASSERT_TRUE(InsertImage(imagePath.c_str()));
    machine.fdc = FdcState{};
    machine.fdc.motorOn = true;
    Set(SelectCount, 9);
    Set(SelectSector, 1);
    Command(0x90, 0);
    ASSERT_EQ(machine.fdc.eventKind, NextSector);
    EjectImage();
    EXPECT_FALSE(Service());
    EXPECT_EQ(machine.fdc.status, 0x81);
    EXPECT_EQ(machine.fdc.eventKind, FdcNone);
    EXPECT_EQ(machine.fdc.sector, 2);
    Command(0xD0, 0);
    Service();

    // With a disk again the motor runs on, so a read needs no spin-up, and
    // stops 1.8 seconds after the read.
    ASSERT_TRUE(InsertImage(imagePath.c_str()));
    randomValue = 0;
    Command(0x80, 0);
    EXPECT_EQ(machine.fdc.eventTime, 160000);
    Service();
    EXPECT_EQ(machine.fdc.status, 0x80);
    EXPECT_FALSE(Service());
    EXPECT_FALSE(machine.fdc.motorOn);
    EXPECT_EQ(machine.fdc.status, 0);
}

TEST_F(Fdc, DmaTransferRules) {
    struct Case {
        const char* what;
        uint32_t address;
        uint16_t mode;  // the mode word left before the command
        int32_t pending;
        uint32_t firstWritten, end;  // RAM written in [firstWritten, end)
    };
    const uint32_t ram = machine.ramTop + 1;
    const Case cases[] = {
        {"from 0: the reset vectors stay", 0, SelectCommand, 512, 8, 512},
        {"at the end of RAM: cut", ram - 100, SelectCommand, static_cast<int32_t>(ram), ram - 100,
         ram},
        {"DMA off", 0x40000, SelectCommand | 0x40, -1, 0, 0},
        {"memory to disk", 0x40000, SelectCommand | 0x100, -1, 0, 0},
        {"DMA off below 8", 4, SelectCommand | 0x40, 8, 0, 0},
        {"odd address", 0x40001, SelectCommand, 0x40001 + 512, 0x40001, 0x40001 + 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        machine.fdc.motorOn = true;
        for (uint32_t a : {0u, 4u, 0x3FFFFu, 0x40000u, 0x40001u, 0x40200u, ram - 101})
            RamByte(a) = 0x11;
        const uint32_t vectors = RamLong(0);
        if (c.end > c.firstWritten) RamByte(c.firstWritten - 1) = 0x11;
        SetDma(c.address);
        Set(SelectSector, 2);
        Mode(c.mode);
        FdcRegisterWrite(0x04, 2, 0x88, 0);
        EXPECT_EQ(machine.fdc.pendingDmaAddress, c.pending);
        EXPECT_EQ(RamLong(0), vectors);
        EXPECT_EQ(RamByte(4), 0x11);
        if (c.end > c.firstWritten) {
            EXPECT_EQ(RamByte(c.firstWritten), Byte(0, 0, 2, c.firstWritten - c.address));
            EXPECT_EQ(RamByte(c.end - 1), Byte(0, 0, 2, c.end - 1 - c.address));
            EXPECT_EQ(RamByte(c.firstWritten - 1), 0x11);
        } else {
            EXPECT_EQ(RamByte(0x40000), 0x11);
        }
    }
}

TEST_F(Fdc, WriteSectorAndProtection) {
    randomValue = 32767;
    for (int i = 0; i < 512; ++i) RamByte(0x50000 + i) = static_cast<uint8_t>(i ^ 0x5A);
    SetDma(0x50000);
    machine.fdc.track = 1;
    Set(SelectSector, 4);
    machine.mfp.regs[MfpGpip] |= 0x20;
    Command(0xA0, 300);
    EXPECT_EQ(machine.fdc.status, 0x80);  // no busy bit
    EXPECT_TRUE(GpipHigh());
    EXPECT_EQ(machine.fdc.eventTime, 300 + 1024 + 160000 + 8000);
    EXPECT_TRUE(machine.driveA.modified);
    ASSERT_TRUE(ReadSector(1, 0, 4));
    EXPECT_EQ(machine.driveA.sectorBuffer[0], 0x5A5B);
    Service();
    EXPECT_EQ(machine.fdc.status, 0x80);
    EXPECT_EQ(machine.fdc.dmaAddress, 0x50000 + 512);

    machine.config.floppyAProtected = 1;
    Set(SelectSector, 5);
    Command(0xA0, 400);
    EXPECT_EQ(machine.fdc.eventTime, 400 + 1024 + 6400000);
    Service();
    EXPECT_EQ(machine.fdc.status, 0xC0);
    ASSERT_TRUE(ReadSector(1, 0, 5));
    EXPECT_EQ(machine.driveA.sectorBuffer[0], (Byte(1, 0, 5, 0) << 8) | Byte(1, 0, 5, 1));

    machine.config.floppyAProtected = 0;
    machine.fdc.track = 90;  // no such track
    Command(0xA0, 500);
    Service();
    EXPECT_EQ(machine.fdc.status, 0x90);
}

TEST_F(Fdc, ForceInterrupt) {
    // Without bits 2-3: the line goes active at once, no interrupt, motor off later.
    randomValue = 32767;
    machine.mfp.regs[MfpGpip] |= 0x20;
    Command(0x80, 0);  // busy reading
    machine.cpu.pendingLevels = 0;
    Command(0xD0, 5000);
    EXPECT_FALSE(GpipHigh());
    EXPECT_FALSE(Level6Pending());
    EXPECT_EQ(machine.fdc.status, 0xA0);
    EXPECT_EQ(machine.fdc.eventKind, MotorOff);
    EXPECT_EQ(machine.fdc.eventTime, 5000 + 14400000 + 160000);

    // With bit 3 (or 2): completion at once with an interrupt, also while busy.
    machine.fdc.status = 0x81;
    Command(0xD8, 7000);
    EXPECT_EQ(machine.fdc.status, 0x81);  // left until the event
    EXPECT_EQ(machine.fdc.eventKind, CommandDone);
    EXPECT_EQ(machine.fdc.eventTime, 7000);
    EXPECT_TRUE(Service());
    EXPECT_EQ(machine.fdc.status, 0xA0);
    machine.cpu.pendingLevels = 0;
    machine.fdc.status = 0x81;
    Command(0xD4, 8000);
    EXPECT_EQ(machine.fdc.eventTime, 8000);
    EXPECT_TRUE(Service());
}

TEST_F(Fdc, BusyIgnoresAllButSeekAndForceInterrupt) {
    machine.fdc.motorOn = true;
    Command(0x88, 0);
    const int32_t due = machine.fdc.eventTime;
    EXPECT_EQ(machine.fdc.status & FdcBusy, FdcBusy);
    for (uint8_t c : {0x00, 0x48, 0x88, 0xA0, 0xC0, 0xE0, 0xF0}) {
        Command(c, 100);
        EXPECT_EQ(machine.fdc.eventTime, due) << int{c};
    }
    Set(SelectData, 3);
    Command(0x18, 100);
    EXPECT_EQ(machine.fdc.track, 3);
    EXPECT_NE(machine.fdc.eventTime, due);
}

TEST_F(Fdc, QuickCommandsAndWriteTrack) {
    Command(0xC0, 100);  // read address
    EXPECT_EQ(machine.fdc.status, 0xA0);
    EXPECT_EQ(machine.fdc.eventTime, 100 + 1024);
    Service();
    EXPECT_EQ(machine.fdc.status, 0xA0);

    Command(0xE0, 200);  // read track
    EXPECT_EQ(machine.fdc.eventTime, 200 + 1024);
    EXPECT_EQ(osdTexts, std::vector<std::string>{"0:FDC READ TRACK !"});

    // Write track formats track 3 side 0 from the DMA address, which stays.
    Bytes data(WriteTrackBytes, 0x4E);
    size_t p = 100;
    for (int s = 1; s <= 9; ++s, p += 600) {
        const uint8_t id[] = {0xF5, 0xF5, 0xF5, 0xFE, 3, 0, static_cast<uint8_t>(s), 2, 0xF7};
        std::copy(std::begin(id), std::end(id), data.begin() + p);
        const uint8_t mark[] = {0xF5, 0xF5, 0xF5, 0xFB};
        std::copy(std::begin(mark), std::end(mark), data.begin() + p + 30);
        std::fill(data.begin() + p + 34, data.begin() + p + 34 + 512,
                  static_cast<uint8_t>(0xC0 + s));
    }
    for (size_t i = 0; i < data.size(); ++i) RamByte(0x60000 + static_cast<uint32_t>(i)) = data[i];
    SetDma(0x60000);
    machine.fdc.track = 3;
    osdTexts.clear();
    Command(0xF0, 300);
    EXPECT_EQ(machine.fdc.eventTime, 300 + 1024 + 1440000);
    EXPECT_EQ(osdTexts, std::vector<std::string>{"0:FDC WRITE TRACK"});
    ASSERT_TRUE(ReadSector(3, 0, 7));
    EXPECT_EQ(machine.driveA.sectorBuffer[10], 0xC7C7);
    Service();
    EXPECT_EQ(machine.fdc.dmaAddress, 0x60000);

    machine.config.floppyAProtected = 1;
    Command(0xF0, 400);
    EXPECT_EQ(machine.fdc.eventTime, 400 + 1024 + 6400000);
    Service();
    EXPECT_EQ(machine.fdc.status, 0xC0);
}

TEST_F(Fdc, UltraFastEndsMostCommandsAfter1024Cycles) {
    machine.config.fastDisk = 1;
    struct Case {
        const char* what;
        uint8_t command;
        int32_t after;
    };
    const Case cases[] = {
        {"read with the motor off", 0x80, 1024},
        {"missing sector", 0x80, 1024},
        {"restore", 0x00, 1024},
        {"seek", 0x10, 1024},
        {"write sector", 0xA0, 1024},
        {"write track keeps its 1,440,000", 0xF0, 1024 + 1440000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(SelectSector, c.what[0] == 'm' ? 12 : 1);
        machine.fdc.motorOn = false;
        Command(c.command, 2000);
        EXPECT_EQ(machine.fdc.eventTime, 2000 + c.after);
        Service();
    }
}

TEST_F(Fdc, MotorStopsAfter1Point8Seconds) {
    machine.fdc.motorOn = true;
    Command(0x03, 0);
    EXPECT_TRUE(Service());
    EXPECT_EQ(machine.fdc.eventKind, MotorOff);
    EXPECT_EQ(machine.fdc.eventTime, machine.cpu.cycleCounter + 14400000);
    machine.mfp.regs[MfpIprb] |= 0x80;  // a request still waiting
    cues.clear();
    EXPECT_FALSE(Service());
    EXPECT_EQ(machine.fdc.eventKind, FdcNone);
    EXPECT_FALSE(machine.fdc.motorOn);
    EXPECT_EQ(machine.fdc.status, 0);
    EXPECT_EQ(machine.mfp.regs[MfpIprb] & 0x80, 0);
    EXPECT_EQ(cues, std::vector<int>{-1});
}

TEST_F(Fdc, HardDiskSelectClearsTheDmaTarget) {
    SetDma(0x70000);
    Set(SelectCount, 2);
    for (uint32_t a = 0x6FFFF; a <= 0x70400; ++a) RamByte(a) = 0x33;
    Mode(0x88);
    FdcRegisterWrite(0x04, 2, 0x80, 0);
    EXPECT_EQ(machine.fdc.eventKind, FdcNone);  // no command
    EXPECT_EQ(RamByte(0x6FFFF), 0x33);
    EXPECT_EQ(RamByte(0x70000), 0);
    EXPECT_EQ(RamByte(0x703FF), 0);
    EXPECT_EQ(RamByte(0x70400), 0x33);
}

TEST_F(Fdc, RegistersOnTheBus) {
    auto word = [](uint32_t a) { return IoReadWord(a, MemoryRegion{}, 0); };
    auto byte = [](uint32_t a) { return IoReadByte(a, MemoryRegion{}, 0); };
    SetDma(0x123456);
    EXPECT_EQ(machine.fdc.dmaAddress, 0x123456);
    EXPECT_EQ(byte(0xFF8609), 0x12u);
    EXPECT_EQ(byte(0xFF860B), 0x34u);
    EXPECT_EQ(byte(0xFF860D), 0x56u);
    EXPECT_EQ(word(0xFF8608), 0xFF12u);
    EXPECT_EQ(word(0xFF860C), 0xFF56u);
    EXPECT_EQ(word(0xFF8606), 0xFFFFu);
    EXPECT_EQ(byte(0xFF8604), 0xFFu);
    EXPECT_EQ(word(0xFF8600), 0xFFFFu);
    IoWriteWord(0xFF860A, 0xAB77, MemoryRegion{}, 0);
    EXPECT_EQ(machine.fdc.dmaAddress, 0x127756);
    IoWriteWord(0xFF8606, SelectCount, MemoryRegion{}, 0);
    IoWriteWord(0xFF8604, 0xBEEF, MemoryRegion{}, 0);
    EXPECT_EQ(machine.fdc.sectorCount, 0xBEEF);
    EXPECT_EQ(word(0xFF8604), 0xBEEFu);
    IoWriteWord(0xFF8606, SelectData, MemoryRegion{}, 0);
    IoWriteWord(0xFF8604, 0x1234, MemoryRegion{}, 0);
    EXPECT_EQ(machine.fdc.data, 0x1234);
    IoWriteByte(0xFF8605, 0x99, MemoryRegion{}, 0);  // byte writes there do nothing
    EXPECT_EQ(machine.fdc.data, 0x1234);
    machine.fdc.motorOn = true;
    IoWriteWord(0xFF8606, SelectCommand, MemoryRegion{}, 0);
    IoWriteWord(0xFF8604, 0x88, MemoryRegion{}, 0);
    EXPECT_EQ(word(0xFF8606), 0xFFFFu);  // also while a command runs
    EXPECT_EQ(word(0xFF8604), 0x81u);
}

TEST_F(Fdc, ReadingTheStatusReleasesTheInterruptLine) {
    struct Case {
        const char* what;
        uint16_t mode;  // written to FF8606 before the read of FF8604
        bool releases;
    };
    const Case cases[] = {
        {"status", SelectCommand, true},
        {"track", SelectTrack, false},
        {"sector", SelectSector, false},
        {"sector count", SelectCount, false},
        {"status with the hard-disk bus selected", 0x88, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Command(0x00, 0);  // restore
        Service();
        ASSERT_FALSE(GpipHigh()) << "a completed command pulls the line";
        IoWriteWord(0xFF8606, c.mode, MemoryRegion{}, 0);
        IoReadWord(0xFF8604, MemoryRegion{}, 0);
        EXPECT_EQ(GpipHigh(), c.releases);
        IoWriteWord(0xFF8606, SelectCommand, MemoryRegion{}, 0);
        IoReadWord(0xFF8604, MemoryRegion{}, 0);
        EXPECT_TRUE(GpipHigh());
    }
}

TEST(FdcPowerOn, InterruptLinesStartInactive) {
    // Nothing has interrupted yet: the floppy (bit 5) and keyboard (bit 4)
    // lines read high, as on a machine just switched on.
    ASSERT_TRUE(BuildMachine(MachineConfig{}));
    EXPECT_EQ(IoReadByte(0xFFFA01, MemoryRegion{}, 0) & 0x30, 0x30u);
}

TEST_F(Fdc, AnAddressWriteCancelsTheCompletionsUpdate) {
    machine.fdc.motorOn = true;
    SetDma(0x10000);
    Set(SelectSector, 1);
    Command(0x88, 0);
    EXPECT_EQ(machine.fdc.pendingDmaAddress, 0x10200);
    FdcRegisterWrite(0x0D, 1, 0x80, 10);
    Service();
    EXPECT_EQ(machine.fdc.dmaAddress, 0x10080);
}

TEST_F(Fdc, StateSavedAndRestored) {
    machine.fdc.motorOn = true;
    SetDma(0x10000);
    Set(SelectSector, 1);
    Command(0x88, 0);
    const FdcState saved = machine.fdc;
    Service();
    ASSERT_TRUE(FdcLoadState(saved));
    EXPECT_TRUE(machine.fdc == saved);
    EXPECT_EQ(machine.fdc.pendingDmaAddress, 0x10200);
    // A register select no register answers to: refused, nothing changed.
    FdcState wrong = saved;
    wrong.registerSelect = 5;
    wrong.track = 7;
    EXPECT_FALSE(FdcLoadState(wrong));
    EXPECT_TRUE(machine.fdc == saved);
}

// The scheduler services the event, requests channel 7 in the floppy slot and
// rebases the event time at the frame end; the CPU takes vector 0x47.
TEST_F(Fdc, InterruptThroughTheScheduler) {
    SetRamLong(0, 0x800);
    SetRamLong(4, 0x1000);
    for (uint32_t v = 2; v < 256; ++v) SetRamLong(v * 4, 0x600);
    RamWord(0x600) = 0x4E73;  // RTE
    SetRamLong(0x47 * 4, 0x700);
    RamWord(0x700) = 0x5287;  // ADDQ.L #1,D7
    RamWord(0x702) = 0x4E73;
    for (uint32_t a = 0x1000; a < 0x8000; a += 2) RamWord(a) = 0x4E71;  // NOP
    RamWord(0x8000) = 0x60FE;                                           // BRA.S to itself
    ASSERT_EQ(CpuReset(), 0);
    CpuSetSr(0x2500);
    machine.cpu.cycleCounter = 0;
    randomValue = 0;
    machine.fdc.motorOn = true;
    Command(0x03, 150000);  // completes at 150000 + 120000: in the next frame
    EXPECT_EQ(machine.fdc.eventTime, 270000);
    uint32_t status = SliceDone;
    ASSERT_EQ(FrameLoop(&status), FrameResult::Completed);
    EXPECT_EQ(machine.fdc.eventTime, 270000 - FrameCycles);
    EXPECT_EQ(machine.cpu.d[7], 0u);
    bool seen = false;
    for (int guard = 0; guard < 2000 && !seen; ++guard) {
        const int32_t r = MachineScheduler();
        if (r == 0 && machine.scheduler.eventKind == EventFloppy) seen = true;
        if (r > 0) {
            ASSERT_EQ(CpuExecute(r), SliceDone);
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_GE(machine.cpu.cycleCounter, 270000 - FrameCycles);
    EXPECT_EQ(CpuExecute(64), SliceDone);
    EXPECT_EQ(machine.cpu.d[7], 1u);
    EXPECT_EQ(machine.fdc.status, 0xA4);
}

}  // namespace
