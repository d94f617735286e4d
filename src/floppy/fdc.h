// The floppy disk controller and its DMA on page 0xFF8600: commands are
// worked out at once against drive A's image, and their completion is one
// timed event serviced by the scheduler.
#pragma once

#include <cstdint>

enum FdcEventKind : int32_t { FdcNone = 0, CommandDone = 1, MotorOff = 2, NextSector = 3 };

struct FdcState {
    int32_t eventTime;
    int32_t eventKind;
    bool motorOn;
    int32_t track;
    int32_t sector;
    int32_t data;
    int32_t status;
    int32_t finalStatus;
    int32_t stepIn;
    int32_t dmaAddress;
    int32_t dmaWrite;
    int32_t dmaOff;
    int32_t sectorCount;
    int32_t sectorsLeft;
    int32_t pendingDmaAddress;  // -1: none
    int32_t registerSelect;     // 0 status/command, 1 track, 2 sector, 3 data, 4 count
    bool hdcSelected;
    uint32_t randomState;  // the generator of the drive's delays (FdcRandom)
    bool operator==(const FdcState&) const = default;
    // In the order of the "FDC!" chunk, which keeps the sound chip's port A
    // (drive and side select) in the place version 2 gave it.
    template <class V>
    void Fields(V& v) {
        v("eventTime", eventTime);
        v("eventKind", eventKind);
        v("motorOn", motorOn);
        v("track", track);
        v("sector", sector);
        v("data", data);
        v("status", status);
        v("finalStatus", finalStatus);
        v("stepIn", stepIn);
        v("dmaAddress", dmaAddress);
        v("pendingDmaAddress", pendingDmaAddress);
        v("dmaWrite", dmaWrite);
        v("dmaOff", dmaOff);
        v("sectorCount", sectorCount);
        v("sectorsLeft", sectorsLeft);
        v.Since(2);
        v.Outside("soundPortA");
        v.Since(3);
        v("registerSelect", registerSelect);
        v("hdcSelected", hdcSelected);
        v("randomState", randomState);
    }
};

extern FdcState fdc;

constexpr int32_t StepRateCycles[4] = {48000, 96000, 16000, 24000};
// The track register's reach in steps either side of 0: a program stepping
// further stays here, so seek times and saved states stay in range.
constexpr int32_t TrackLimit = 1024;
constexpr int32_t SpinUpCycles = 9600000;
constexpr int32_t SettleCycles = 120000;
constexpr int32_t SectorCycles = 160000;
constexpr int32_t NotFoundCycles = 6400000;
constexpr int32_t MotorOffCycles = 14400000;
constexpr int32_t FastDiskCycles = 1024;
constexpr int32_t WriteTrackCycles = 1440000;

// Status bits.
constexpr int32_t FdcBusy = 0x01;
constexpr int32_t FdcTrack0 = 0x04;
constexpr int32_t FdcRecordNotFound = 0x10;
constexpr int32_t FdcSpinUp = 0x20;
constexpr int32_t FdcWriteProtect = 0x40;
constexpr int32_t FdcMotorOn = 0x80;

// The drive noise cues the controller starts are the sound module's; a build
// without it keeps the same numbering here.
#if __has_include("sound/drive_noise.h")
#include "sound/drive_noise.h"
#else
enum DriveNoiseCue : int {
    SeekShort = 0,
    MotorHum = 1,
    MotorStop = 2,
    SpinUp = 3,
    SeekLong = 4,
};
#endif

// What the controller needs from the sound chip, the drive noise and the
// on-screen messages. Unset entries do nothing (port A then selects side 0).
struct FdcHooks {
    uint8_t (*soundPortA)();               // last value written to sound-chip register 14
    void (*setSoundPortA)(uint8_t value);  // state restore
    void (*driveNoisePlay)(DriveNoiseCue cue);
    void (*driveNoiseStop)();
    void (*osdSetText)(int slot, const char* text);
};
extern FdcHooks fdcHooks;

// Random(K): 0..K from a 0..32767 source: the drive's own generator unless a
// test sets another. The drive's generator is a linear congruential one whose
// state is part of the machine (saved with the controller), so a resumed run
// draws the same delays as the run it continues.
int StandardRandom();
extern int (*fdcRandomSource)();
int32_t FdcRandom(int32_t k);
// The generator's state at power-on (FdcState::randomState).
constexpr uint32_t FdcRandomSeed = 1;

// The controller reads the settings "FastDisk" (commands end after 1024
// cycles) and "FloppyAProtected" (drive A refuses writes) at each command.
// With drive A empty at real-time speed, a command that waits for the disk
// to turn (spin-up, sector search) never ends: it stays busy until Force
// interrupt, as on the machine, whose drive then gives no index pulses.

// Start-of-program state, page 0xFF8600 installed, drive A empty.
void FdcPowerOn();

uint16_t FdcRegisterRead(uint32_t offset, int width);
void FdcRegisterWrite(uint32_t offset, int width, uint16_t value, int32_t time);
// The scheduler's floppy slot: whether a timed event waits (at
// fdc.eventTime), servicing it once due (true when the MFP signal of a
// completion was accepted), and moving its time back at a frame end.
inline bool FdcEventPending() { return fdc.eventKind != FdcNone; }
bool FdcServiceEvent();
void FdcRebase(int32_t frameCycles);

// Version of the controller's field list (FdcState::Fields).
constexpr int32_t FdcStateVersion = 3;
// Puts `state` in place; false (nothing changed) for event kinds, times,
// positions and counts the controller cannot reach.
bool FdcLoadState(const FdcState& state);
