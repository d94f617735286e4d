// The floppy disk controller and its DMA on page 0xFF8600: commands are
// worked out at once against drive A's image, and their completion is one
// timed event serviced by the scheduler.
#pragma once

#include <cstdint>

#include "records/machine.h"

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
    // The 0..32767 source of FdcRandom: StandardRandom unless a test sets
    // another; null gives 0.
    int (*randomSource)();
};
extern FdcHooks fdcHooks;  // hooks: sound and messages include the controller

// Random(K): 0..K from a 0..32767 source: the drive's own generator unless a
// test sets another. The drive's generator is a linear congruential one whose
// state is part of the machine (saved with the controller), so a resumed run
// draws the same delays as the run it continues.
int StandardRandom();
int32_t FdcRandom(int32_t k);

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
// machine.fdc.eventTime), servicing it once due (true when the MFP signal of a
// completion was accepted), and moving its time back at a frame end.
inline bool FdcEventPending() { return machine.fdc.eventKind != FdcNone; }
bool FdcServiceEvent();
void FdcRebase(int32_t frameCycles);

// Version of the controller's field list (FdcState::Fields).
constexpr int32_t FdcStateVersion = 3;
// Puts `state` in place; false (nothing changed) for event kinds, times,
// positions and counts the controller cannot reach.
bool FdcLoadState(const FdcState& state);
