#include "floppy/fdc.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bus/frame.h"
#include "bus/io_bus.h"
#include "bus/machine_config.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"

namespace {

FdcState PowerOnState() {
    FdcState s{};
    s.pendingDmaAddress = -1;
    s.randomState = FdcRandomSeed;
    return s;
}

}  // namespace

FdcState fdc = PowerOnState();
FdcHooks fdcHooks{};
// Bits 30-16 of a linear congruential generator: the 0..32767 range the
// drive timings are scaled from.
int StandardRandom() {
    fdc.randomState = fdc.randomState * 1103515245u + 12345u;
    return static_cast<int>((fdc.randomState >> 16) & 0x7FFF);
}
int (*fdcRandomSource)() = StandardRandom;

namespace {

constexpr int GpipFdcBit = 5;
constexpr int32_t CommandGap = FastDiskCycles;  // commands that finish at once

int32_t RamSize() { return static_cast<int32_t>(RamTop + 1); }

void NoisePlay(DriveNoiseCue cue) {
    if (fdcHooks.driveNoisePlay) fdcHooks.driveNoisePlay(cue);
}

void NoiseStop() {
    if (fdcHooks.driveNoiseStop) fdcHooks.driveNoiseStop();
}

void OsdText(const char* text) {
    if (fdcHooks.osdSetText) fdcHooks.osdSetText(0, text);
}

// Side 1 when port A bit 0 is low.
int32_t Side() {
    if (!fdcHooks.soundPortA) return 0;
    return (fdcHooks.soundPortA() & 1) ? 0 : 1;
}

void LineInactive() { MfpSetGpipBit(GpipFdcBit, true); }

// Drive A without a disk sends no index pulses and holds its write-protect
// line active. The controller counts index pulses to end a spin-up (six),
// to give up looking for an ID field (five) and to stop the motor (nine
// idle turns), so with no disk those waits never end: the command stays
// busy until the program gives up and sends Force interrupt, and the motor
// keeps running. Ultra Fast keeps answering at once (sector not found), so
// that nothing waits for an empty drive there.
bool NoDisk() { return !driveA.loaded && !machineConfig.fastDisk; }

int32_t WriteProtectLine() { return NoDisk() ? FdcWriteProtect : 0; }

// The command waits for index pulses that never come: busy, no event, no
// interrupt.
void WaitForIndexPulses() {
    LineInactive();
    fdc.status |= FdcBusy;
    fdc.eventKind = FdcNone;
}

// Returns false when the spin-up never ends (no disk), the command then
// waiting for ever.
bool ApplySpinUp(int command) {
    if ((command & 0x08) == 0 && !fdc.motorOn) {
        fdc.eventTime += SpinUpCycles + FdcRandom(4000000);
        fdc.motorOn = true;
        NoisePlay(DriveNoiseCue::SpinUp);
        if (NoDisk()) {
            WaitForIndexPulses();
            return false;
        }
    }
    return true;
}

// Type I commands: the spin-up bit or the spin-up done bit; false when the
// spin-up never ends.
bool TypeOneMotor(int command) {
    if ((command & 0x08) == 0 && fdc.motorOn) {
        fdc.status |= FdcSpinUp;
        return true;
    }
    return ApplySpinUp(command);
}

void UltraFast(int32_t start) {
    if (machineConfig.fastDisk) fdc.eventTime = start + FastDiskCycles;
}

void Complete(int32_t kind, int32_t start) {
    fdc.eventKind = kind;
    EndTimeSlice();
    UltraFast(start);
}

int32_t TypeOneStatus() { return (fdc.track != 0 ? 0x85 : 0x81) | WriteProtectLine(); }

void SeekNoise(int32_t distance) {
    NoisePlay(std::abs(distance) > 5 ? DriveNoiseCue::SeekLong : DriveNoiseCue::SeekShort);
}

uint8_t SectorByte(int32_t i) {
    const uint16_t w = driveA.sectorBuffer[i >> 1];
    return static_cast<uint8_t>((i & 1) ? w : w >> 8);
}

// Disk to memory, at once; bytes below address 8 are never written.
void DmaRead(int32_t n) {
    const int32_t ramSize = RamSize();
    if (int64_t{fdc.dmaAddress} + n > ramSize) n = ramSize - fdc.dmaAddress;
    if (driveA.loaded && !fdc.dmaOff && !fdc.dmaWrite && fdc.dmaAddress >= 0 &&
        fdc.dmaAddress < ramSize && n > 0) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t at = fdc.dmaAddress + i;
            if (at >= 8) RamByte(static_cast<uint32_t>(at)) = SectorByte(i);
        }
        fdc.pendingDmaAddress = fdc.dmaAddress + n;
    } else if (fdc.dmaAddress >= 0 && fdc.dmaAddress < 8) {
        fdc.pendingDmaAddress = 8;
    }
}

void Restore(int command, int32_t t) {
    if (fdc.track != 0) SeekNoise(fdc.track);
    LineInactive();
    fdc.eventTime = t;
    fdc.status = TypeOneStatus();
    if (!TypeOneMotor(command)) return;
    fdc.eventTime +=
        StepRateCycles[command & 3] * std::abs(fdc.track) + FdcRandom(4000) + SettleCycles;
    fdc.track = 0;
    fdc.finalStatus = 0xA4 | WriteProtectLine();
    Complete(CommandDone, t);
}

void Seek(int command, int32_t t) {
    const int32_t target = fdc.data & 0xFF;
    LineInactive();
    fdc.eventTime = t;
    fdc.status = TypeOneStatus();
    if (fdc.track != target) SeekNoise(fdc.track - target);
    if (!TypeOneMotor(command)) return;
    if (fdc.track > target) fdc.stepIn = 0;
    if (fdc.track < target) fdc.stepIn = 1;
    fdc.eventTime +=
        StepRateCycles[command & 3] * std::abs(fdc.track - target) + FdcRandom(4000) + SettleCycles;
    fdc.track = target;
    fdc.finalStatus = (target != 0 ? 0xA4 : 0xA0) | WriteProtectLine();
    Complete(CommandDone, t);
}

void StepInOut(int command, int32_t t, bool in) {
    NoisePlay(DriveNoiseCue::SeekShort);
    LineInactive();
    fdc.stepIn = in ? 1 : 0;
    fdc.eventTime = t;
    fdc.status = TypeOneStatus();
    if (!TypeOneMotor(command)) return;
    fdc.eventTime += StepRateCycles[command & 3] + FdcRandom(4000);
    fdc.track = std::clamp(fdc.track + (in ? 1 : -1), -TrackLimit, TrackLimit);
    fdc.finalStatus = (fdc.track != 0 ? 0xA4 : 0xA0) | WriteProtectLine();
    Complete(CommandDone, t);
}

void NotFound(int32_t start) {
    fdc.eventTime += NotFoundCycles;
    fdc.finalStatus = 0x90;
    Complete(CommandDone, start);
}

void ReadSectorCommand(int command, int32_t t) {
    LineInactive();
    fdc.eventTime = t;
    fdc.status = 0x81;
    if (!ApplySpinUp(command)) return;
    if (command & 0x04) fdc.eventTime += SettleCycles;
    if (NoDisk()) {  // no ID field ever passes the head
        WaitForIndexPulses();
        return;
    }
    if (!ReadSector(fdc.track, Side(), fdc.sector)) {
        NotFound(t);
        return;
    }
    const bool multiple = (command & 0x10) != 0;
    fdc.sectorsLeft = multiple ? fdc.sectorCount : 1;
    const int32_t n = driveA.lastSectorSize;
    fdc.eventTime += (n / 512) * SectorCycles + FdcRandom(8000);
    DmaRead(n);
    fdc.sectorsLeft -= 1;
    fdc.finalStatus = 0x80;
    int32_t kind = CommandDone;
    if (multiple && fdc.sectorsLeft > 0) {
        fdc.sector += 1;
        kind = NextSector;
    }
    Complete(kind, t);
}

void NextSectorEvent() {
    const int32_t e = fdc.eventTime;
    LineInactive();
    fdc.status = 0x81;
    if (NoDisk()) {  // ejected during the read
        WaitForIndexPulses();
        return;
    }
    if (!ReadSector(fdc.track, Side(), fdc.sector)) {
        NotFound(e);
        return;
    }
    int32_t n = driveA.lastSectorSize;
    fdc.eventTime += (n / 512) * SectorCycles + FdcRandom(8000);
    n = static_cast<int32_t>(std::min<int64_t>(n, int64_t{fdc.sectorCount} * 512));
    DmaRead(n);
    fdc.sector += 1;
    fdc.sectorsLeft -= 1;
    fdc.finalStatus = 0x80;
    Complete(fdc.sectorsLeft > 0 ? NextSector : CommandDone, e);
}

void WriteSectorCommand(int32_t t) {
    fdc.status = 0x80;
    fdc.finalStatus = 0x80;
    fdc.eventTime = t + CommandGap;
    if (machineConfig.floppyAProtected || NoDisk()) {
        fdc.eventTime += NotFoundCycles;
        fdc.finalStatus = 0xC0;
    } else if (!WriteSector(fdc.track, Side(), fdc.sector,
                            static_cast<uint32_t>(fdc.dmaAddress) & 0x3FFFFF)) {
        fdc.eventTime += NotFoundCycles;
        fdc.finalStatus = 0x90;
    } else {
        fdc.eventTime += SectorCycles + FdcRandom(8000);
        fdc.pendingDmaAddress = fdc.dmaAddress + 512;
        fdc.finalStatus = 0x80;
    }
    Complete(CommandDone, t);
}

void ForceInterrupt(int command, int32_t t) {
    if (command & 0x0C) {
        fdc.eventTime = t;
        fdc.eventKind = CommandDone;
        fdc.finalStatus = 0xA0;
        EndTimeSlice();
        return;
    }
    MfpSetGpipBit(GpipFdcBit, false);
    fdc.eventTime = t + MotorOffCycles + FdcRandom(160000);
    fdc.eventKind = MotorOff;
    fdc.status = 0xA0 | WriteProtectLine();
}

// Commands that finish 1024 cycles later with status 0xA0.
void QuickCommand(int32_t t) {
    fdc.status = fdc.finalStatus = 0xA0;
    fdc.eventTime = t + CommandGap;
    fdc.eventKind = CommandDone;
    EndTimeSlice();
}

// Read address and Read track look for an ID field or the index hole.
void IndexCommand(int command, int32_t t) {
    if (NoDisk()) {
        ApplySpinUp(command);
        fdc.status = FdcMotorOn;
        WaitForIndexPulses();
        return;
    }
    QuickCommand(t);
}

void WriteTrackCommand(int32_t t) {
    QuickCommand(t);
    if (machineConfig.floppyAProtected || NoDisk()) {
        fdc.eventTime += NotFoundCycles;
        fdc.finalStatus = 0xC0;
        Complete(CommandDone, t);
        return;
    }
    fdc.eventTime += WriteTrackCycles;
    FormatTrack(fdc.track, Side(), static_cast<uint32_t>(fdc.dmaAddress) & 0x3FFFFF);
    OsdText("FDC WRITE TRACK");
}

void StartCommand(int command, int32_t t) {
    const int code = (command >> 4) & 0x0F;
    if ((fdc.status & FdcBusy) && code != 0x1 && code != 0xD) return;
    switch (code) {
        case 0x0:
            Restore(command, t);
            break;
        case 0x1:
            Seek(command, t);
            break;
        case 0x2:
        case 0x3:
            NoisePlay(DriveNoiseCue::SeekShort);
            StepInOut(command, t, fdc.stepIn == 1);
            break;
        case 0x4:
        case 0x5:
            StepInOut(command, t, true);
            break;
        case 0x6:
        case 0x7:
            StepInOut(command, t, false);
            break;
        case 0x8:
        case 0x9:
            ReadSectorCommand(command, t);
            break;
        case 0xA:
        case 0xB:
            WriteSectorCommand(t);
            break;
        case 0xC:
            IndexCommand(command, t);
            break;
        case 0xD:
            ForceInterrupt(command, t);
            break;
        case 0xE:
            IndexCommand(command, t);
            OsdText("FDC READ TRACK !");
            break;
        case 0xF:
            WriteTrackCommand(t);
            break;
    }
}

// A word written to FF8604 while the hard-disk controller is selected clears
// the DMA's target memory.
void ClearDmaTarget() {
    const int64_t ramSize = RamSize();
    const int64_t from = fdc.dmaAddress;
    const int64_t to = std::min<int64_t>(from + int64_t{fdc.sectorCount} * 512, ramSize);
    for (int64_t a = std::max<int64_t>(from, 0); a < to; ++a) RamByte(static_cast<uint32_t>(a)) = 0;
}

void SetAddressByte(int shift, uint8_t value) {
    const int32_t mask = 0xFF << shift;
    fdc.dmaAddress = (fdc.dmaAddress & ~mask) | (int32_t{value} << shift);
    fdc.pendingDmaAddress = -1;
}

int AddressShift(uint32_t offset) {
    switch (offset & 0xFE) {
        case 0x08:
            return 16;
        case 0x0A:
            return 8;
        default:
            return 0;
    }
}

constexpr IoRegisterTable MakeFdcTable() {
    IoRegisterTable t{};
    t.wordRead[0x04 >> 1] = [](uint32_t a, int32_t) { return FdcRegisterRead(a & 0xFF, 2); };
    t.wordRead[0x06 >> 1] = t.wordRead[0x04 >> 1];
    t.wordWrite[0x04 >> 1] = [](uint32_t a, uint16_t v, int32_t time) {
        FdcRegisterWrite(a & 0xFF, 2, v, time);
    };
    t.wordWrite[0x06 >> 1] = t.wordWrite[0x04 >> 1];
    for (uint32_t offset : {0x08u, 0x0Au, 0x0Cu}) {
        t.wordRead[offset >> 1] = t.wordRead[0x04 >> 1];
        t.wordWrite[offset >> 1] = t.wordWrite[0x04 >> 1];
        t.byteRead[offset + 1] = [](uint32_t a, int32_t) {
            return static_cast<uint8_t>(FdcRegisterRead(a & 0xFF, 1));
        };
        t.byteWrite[offset + 1] = [](uint32_t a, uint8_t v, int32_t time) {
            FdcRegisterWrite(a & 0xFF, 1, v, time);
        };
    }
    return t;
}

constexpr IoRegisterTable fdcTable = MakeFdcTable();

}  // namespace

int32_t FdcRandom(int32_t k) {
    const int64_t r = fdcRandomSource ? (fdcRandomSource() & 0x7FFF) : 0;
    return static_cast<int32_t>(r * k / 32767);
}

uint16_t FdcRegisterRead(uint32_t offset, int width) {
    offset &= 0xFF;
    if (width == 1) {
        if (offset == 0x09 || offset == 0x0B || offset == 0x0D)
            return static_cast<uint8_t>(fdc.dmaAddress >> AddressShift(offset));
        return 0xFF;
    }
    switch (offset & 0xFE) {
        case 0x04:
            switch (fdc.registerSelect) {
                case 0:
                    // Reading the controller's status clears its interrupt
                    // request; with the hard-disk bus selected the read goes
                    // there and the controller's line stays.
                    if (!fdc.hdcSelected) LineInactive();
                    return static_cast<uint16_t>(fdc.status);
                case 1:
                    return static_cast<uint16_t>(fdc.track);
                case 2:
                    return static_cast<uint16_t>(fdc.sector);
                case 3:
                    return static_cast<uint16_t>(fdc.data);
                default:
                    return static_cast<uint16_t>(fdc.sectorCount);
            }
        case 0x08:
        case 0x0A:
        case 0x0C:
            return static_cast<uint16_t>(0xFF00 |
                                         ((fdc.dmaAddress >> AddressShift(offset)) & 0xFF));
        default:
            return 0xFFFF;
    }
}

void FdcRegisterWrite(uint32_t offset, int width, uint16_t value, int32_t time) {
    offset &= 0xFF;
    if (width == 1) {
        if (offset == 0x09 || offset == 0x0B || offset == 0x0D)
            SetAddressByte(AddressShift(offset), static_cast<uint8_t>(value));
        return;
    }
    switch (offset & 0xFE) {
        case 0x06:
            fdc.dmaOff = (value >> 6) & 1;
            fdc.dmaWrite = (value >> 8) & 1;
            fdc.hdcSelected = (value & 0x88) != 0x80;
            fdc.registerSelect = (value & 0x10) ? 4 : (value >> 1) & 3;
            break;
        case 0x04:
            if (fdc.hdcSelected) {
                ClearDmaTarget();
                break;
            }
            switch (fdc.registerSelect) {
                case 0:
                    StartCommand(value & 0xFF, time);
                    break;
                case 1:
                    fdc.track = (fdc.track & ~0xFF) | (value & 0xFF);
                    break;
                case 2:
                    fdc.sector = (fdc.sector & ~0xFF) | (value & 0xFF);
                    break;
                case 3:
                    fdc.data = value;
                    break;
                default:
                    fdc.sectorCount = value;
                    break;
            }
            break;
        case 0x08:
        case 0x0A:
        case 0x0C:
            SetAddressByte(AddressShift(offset), static_cast<uint8_t>(value));
            break;
        default:
            break;
    }
}

bool FdcServiceEvent() {
    if (fdc.pendingDmaAddress != -1) {
        fdc.dmaAddress = fdc.pendingDmaAddress;
        fdc.pendingDmaAddress = -1;
    }
    switch (fdc.eventKind) {
        case CommandDone:
            fdc.status = fdc.finalStatus;
            fdc.eventKind = MotorOff;
            fdc.eventTime = cpu.cycleCounter + MotorOffCycles;
            MfpSetGpipBit(GpipFdcBit, false);
            return MfpSignal(MfpChannelFloppy);
        case NextSector:
            NextSectorEvent();
            return false;
        case MotorOff:
            fdc.eventKind = FdcNone;
            mfp.regs[MfpIprb] &= static_cast<uint8_t>(~0x80);
            NoiseStop();
            // With no disk the controller gets no index pulses to count the
            // idle turns: its motor line stays on until a command finds a
            // disk again. The drive itself falls silent.
            if (fdc.motorOn && NoDisk()) return false;
            fdc.motorOn = false;
            fdc.status = WriteProtectLine();
            return false;
        default:
            return false;
    }
}

void FdcPowerOn() {
    fdc = PowerOnState();
    LineInactive();  // no interrupt request at power-on: the line is pulled high
    DiskImagePowerOn();
    IoMapPage(FdcPage, &fdcTable);
}

void FdcRebase(int32_t frameCycles) {
    if (FdcEventPending()) fdc.eventTime -= frameCycles;
}

bool FdcLoadState(const FdcState& s) {
    // Values that select an event, time it, or count and step through the
    // disk must be ones the controller can reach.
    constexpr int32_t MaxEventAhead = 1 << 28;
    const bool fits = s.eventKind >= FdcNone && s.eventKind <= NextSector &&
                      (s.eventKind == FdcNone || FrameTimeFits(s.eventTime, MaxEventAhead)) &&
                      s.track >= -TrackLimit && s.track <= TrackLimit && s.sector >= 0 &&
                      s.sector <= 0xFFFF && s.sectorCount >= 0 && s.sectorCount <= 0xFFFF &&
                      s.sectorsLeft >= -1 && s.sectorsLeft <= 0xFFFF && s.dmaAddress >= 0 &&
                      s.dmaAddress <= 0x1FFFFFF && s.pendingDmaAddress >= -1 &&
                      s.pendingDmaAddress <= 0x1FFFFFF && s.registerSelect >= 0 &&
                      s.registerSelect <= 4;
    if (!fits) return false;
    fdc = s;
    return true;
}
