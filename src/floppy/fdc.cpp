#include "floppy/fdc.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "records/machine.h"

// Bits 30-16 of a linear congruential generator: the 0..32767 range the
// drive timings are scaled from.
int StandardRandom() {
    machine.fdc.randomState = machine.fdc.randomState * 1103515245u + 12345u;
    return static_cast<int>((machine.fdc.randomState >> 16) & 0x7FFF);
}

FdcHooks fdcHooks = [] {
    FdcHooks hooks{};
    hooks.randomSource = StandardRandom;
    return hooks;
}();

namespace {

constexpr int GpipFdcBit = 5;
constexpr int32_t CommandGap = FastDiskCycles;  // commands that finish at once

int32_t RamSize() { return static_cast<int32_t>(machine.ramTop + 1); }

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
bool NoDisk() { return !machine.driveA.loaded && !machine.config.fastDisk; }

int32_t WriteProtectLine() { return NoDisk() ? FdcWriteProtect : 0; }

// The command waits for index pulses that never come: busy, no event, no
// interrupt.
void WaitForIndexPulses() {
    LineInactive();
    machine.fdc.status |= FdcBusy;
    machine.fdc.eventKind = FdcNone;
}

// Returns false when the spin-up never ends (no disk), the command then
// waiting for ever.
bool ApplySpinUp(int command) {
    if ((command & 0x08) == 0 && !machine.fdc.motorOn) {
        machine.fdc.eventTime += SpinUpCycles + FdcRandom(4000000);
        machine.fdc.motorOn = true;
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
    if ((command & 0x08) == 0 && machine.fdc.motorOn) {
        machine.fdc.status |= FdcSpinUp;
        return true;
    }
    return ApplySpinUp(command);
}

void UltraFast(int32_t start) {
    if (machine.config.fastDisk) machine.fdc.eventTime = start + FastDiskCycles;
}

void Complete(int32_t kind, int32_t start) {
    machine.fdc.eventKind = kind;
    EndTimeSlice();
    UltraFast(start);
}

int32_t TypeOneStatus() { return (machine.fdc.track != 0 ? 0x85 : 0x81) | WriteProtectLine(); }

void SeekNoise(int32_t distance) {
    NoisePlay(std::abs(distance) > 5 ? DriveNoiseCue::SeekLong : DriveNoiseCue::SeekShort);
}

uint8_t SectorByte(int32_t i) {
    const uint16_t w = machine.driveA.sectorBuffer[i >> 1];
    return static_cast<uint8_t>((i & 1) ? w : w >> 8);
}

// Disk to memory, at once; bytes below address 8 are never written.
void DmaRead(int32_t n) {
    const int32_t ramSize = RamSize();
    if (int64_t{machine.fdc.dmaAddress} + n > ramSize) n = ramSize - machine.fdc.dmaAddress;
    if (machine.driveA.loaded && !machine.fdc.dmaOff && !machine.fdc.dmaWrite &&
        machine.fdc.dmaAddress >= 0 && machine.fdc.dmaAddress < ramSize && n > 0) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t at = machine.fdc.dmaAddress + i;
            if (at >= 8) RamByte(static_cast<uint32_t>(at)) = SectorByte(i);
        }
        machine.fdc.pendingDmaAddress = machine.fdc.dmaAddress + n;
    } else if (machine.fdc.dmaAddress >= 0 && machine.fdc.dmaAddress < 8) {
        machine.fdc.pendingDmaAddress = 8;
    }
}

void Restore(int command, int32_t t) {
    if (machine.fdc.track != 0) SeekNoise(machine.fdc.track);
    LineInactive();
    machine.fdc.eventTime = t;
    machine.fdc.status = TypeOneStatus();
    if (!TypeOneMotor(command)) return;
    machine.fdc.eventTime +=
        StepRateCycles[command & 3] * std::abs(machine.fdc.track) + FdcRandom(4000) + SettleCycles;
    machine.fdc.track = 0;
    machine.fdc.finalStatus = 0xA4 | WriteProtectLine();
    Complete(CommandDone, t);
}

void Seek(int command, int32_t t) {
    const int32_t target = machine.fdc.data & 0xFF;
    LineInactive();
    machine.fdc.eventTime = t;
    machine.fdc.status = TypeOneStatus();
    if (machine.fdc.track != target) SeekNoise(machine.fdc.track - target);
    if (!TypeOneMotor(command)) return;
    if (machine.fdc.track > target) machine.fdc.stepIn = 0;
    if (machine.fdc.track < target) machine.fdc.stepIn = 1;
    machine.fdc.eventTime += StepRateCycles[command & 3] * std::abs(machine.fdc.track - target) +
                             FdcRandom(4000) + SettleCycles;
    machine.fdc.track = target;
    machine.fdc.finalStatus = (target != 0 ? 0xA4 : 0xA0) | WriteProtectLine();
    Complete(CommandDone, t);
}

void StepInOut(int command, int32_t t, bool in) {
    NoisePlay(DriveNoiseCue::SeekShort);
    LineInactive();
    machine.fdc.stepIn = in ? 1 : 0;
    machine.fdc.eventTime = t;
    machine.fdc.status = TypeOneStatus();
    if (!TypeOneMotor(command)) return;
    machine.fdc.eventTime += StepRateCycles[command & 3] + FdcRandom(4000);
    machine.fdc.track = std::clamp(machine.fdc.track + (in ? 1 : -1), -TrackLimit, TrackLimit);
    machine.fdc.finalStatus = (machine.fdc.track != 0 ? 0xA4 : 0xA0) | WriteProtectLine();
    Complete(CommandDone, t);
}

void NotFound(int32_t start) {
    machine.fdc.eventTime += NotFoundCycles;
    machine.fdc.finalStatus = 0x90;
    Complete(CommandDone, start);
}

void ReadSectorCommand(int command, int32_t t) {
    LineInactive();
    machine.fdc.eventTime = t;
    machine.fdc.status = 0x81;
    if (!ApplySpinUp(command)) return;
    if (command & 0x04) machine.fdc.eventTime += SettleCycles;
    if (NoDisk()) {  // no ID field ever passes the head
        WaitForIndexPulses();
        return;
    }
    if (!ReadSector(machine.fdc.track, Side(), machine.fdc.sector)) {
        NotFound(t);
        return;
    }
    const bool multiple = (command & 0x10) != 0;
    machine.fdc.sectorsLeft = multiple ? machine.fdc.sectorCount : 1;
    const int32_t n = machine.driveA.lastSectorSize;
    machine.fdc.eventTime += (n / 512) * SectorCycles + FdcRandom(8000);
    DmaRead(n);
    machine.fdc.sectorsLeft -= 1;
    machine.fdc.finalStatus = 0x80;
    int32_t kind = CommandDone;
    if (multiple && machine.fdc.sectorsLeft > 0) {
        machine.fdc.sector += 1;
        kind = NextSector;
    }
    Complete(kind, t);
}

void NextSectorEvent() {
    const int32_t e = machine.fdc.eventTime;
    LineInactive();
    machine.fdc.status = 0x81;
    if (NoDisk()) {  // ejected during the read
        WaitForIndexPulses();
        return;
    }
    if (!ReadSector(machine.fdc.track, Side(), machine.fdc.sector)) {
        NotFound(e);
        return;
    }
    int32_t n = machine.driveA.lastSectorSize;
    machine.fdc.eventTime += (n / 512) * SectorCycles + FdcRandom(8000);
    n = static_cast<int32_t>(std::min<int64_t>(n, int64_t{machine.fdc.sectorCount} * 512));
    DmaRead(n);
    machine.fdc.sector += 1;
    machine.fdc.sectorsLeft -= 1;
    machine.fdc.finalStatus = 0x80;
    Complete(machine.fdc.sectorsLeft > 0 ? NextSector : CommandDone, e);
}

void WriteSectorCommand(int32_t t) {
    machine.fdc.status = 0x80;
    machine.fdc.finalStatus = 0x80;
    machine.fdc.eventTime = t + CommandGap;
    if (machine.config.floppyAProtected || NoDisk()) {
        machine.fdc.eventTime += NotFoundCycles;
        machine.fdc.finalStatus = 0xC0;
    } else if (!WriteSector(machine.fdc.track, Side(), machine.fdc.sector,
                            static_cast<uint32_t>(machine.fdc.dmaAddress) & 0x3FFFFF)) {
        machine.fdc.eventTime += NotFoundCycles;
        machine.fdc.finalStatus = 0x90;
    } else {
        machine.fdc.eventTime += SectorCycles + FdcRandom(8000);
        machine.fdc.pendingDmaAddress = machine.fdc.dmaAddress + 512;
        machine.fdc.finalStatus = 0x80;
    }
    Complete(CommandDone, t);
}

void ForceInterrupt(int command, int32_t t) {
    if (command & 0x0C) {
        machine.fdc.eventTime = t;
        machine.fdc.eventKind = CommandDone;
        machine.fdc.finalStatus = 0xA0;
        EndTimeSlice();
        return;
    }
    MfpSetGpipBit(GpipFdcBit, false);
    machine.fdc.eventTime = t + MotorOffCycles + FdcRandom(160000);
    machine.fdc.eventKind = MotorOff;
    machine.fdc.status = 0xA0 | WriteProtectLine();
}

// Commands that finish 1024 cycles later with status 0xA0.
void QuickCommand(int32_t t) {
    machine.fdc.status = machine.fdc.finalStatus = 0xA0;
    machine.fdc.eventTime = t + CommandGap;
    machine.fdc.eventKind = CommandDone;
    EndTimeSlice();
}

// Read address and Read track look for an ID field or the index hole.
void IndexCommand(int command, int32_t t) {
    if (NoDisk()) {
        ApplySpinUp(command);
        machine.fdc.status = FdcMotorOn;
        WaitForIndexPulses();
        return;
    }
    QuickCommand(t);
}

void WriteTrackCommand(int32_t t) {
    QuickCommand(t);
    if (machine.config.floppyAProtected || NoDisk()) {
        machine.fdc.eventTime += NotFoundCycles;
        machine.fdc.finalStatus = 0xC0;
        Complete(CommandDone, t);
        return;
    }
    machine.fdc.eventTime += WriteTrackCycles;
    FormatTrack(machine.fdc.track, Side(),
                static_cast<uint32_t>(machine.fdc.dmaAddress) & 0x3FFFFF);
    OsdText("FDC WRITE TRACK");
}

void StartCommand(int command, int32_t t) {
    const int code = (command >> 4) & 0x0F;
    if ((machine.fdc.status & FdcBusy) && code != 0x1 && code != 0xD) return;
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
            StepInOut(command, t, machine.fdc.stepIn == 1);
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
    const int64_t from = machine.fdc.dmaAddress;
    const int64_t to = std::min<int64_t>(from + int64_t{machine.fdc.sectorCount} * 512, ramSize);
    for (int64_t a = std::max<int64_t>(from, 0); a < to; ++a) RamByte(static_cast<uint32_t>(a)) = 0;
}

void SetAddressByte(int shift, uint8_t value) {
    const int32_t mask = 0xFF << shift;
    machine.fdc.dmaAddress = (machine.fdc.dmaAddress & ~mask) | (int32_t{value} << shift);
    machine.fdc.pendingDmaAddress = -1;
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
    const int64_t r = fdcHooks.randomSource ? (fdcHooks.randomSource() & 0x7FFF) : 0;
    return static_cast<int32_t>(r * k / 32767);
}

uint16_t FdcRegisterRead(uint32_t offset, int width) {
    offset &= 0xFF;
    if (width == 1) {
        if (offset == 0x09 || offset == 0x0B || offset == 0x0D)
            return static_cast<uint8_t>(machine.fdc.dmaAddress >> AddressShift(offset));
        return 0xFF;
    }
    switch (offset & 0xFE) {
        case 0x04:
            switch (machine.fdc.registerSelect) {
                case 0:
                    // Reading the controller's status clears its interrupt
                    // request; with the hard-disk bus selected the read goes
                    // there and the controller's line stays.
                    if (!machine.fdc.hdcSelected) LineInactive();
                    return static_cast<uint16_t>(machine.fdc.status);
                case 1:
                    return static_cast<uint16_t>(machine.fdc.track);
                case 2:
                    return static_cast<uint16_t>(machine.fdc.sector);
                case 3:
                    return static_cast<uint16_t>(machine.fdc.data);
                default:
                    return static_cast<uint16_t>(machine.fdc.sectorCount);
            }
        case 0x08:
        case 0x0A:
        case 0x0C:
            return static_cast<uint16_t>(0xFF00 |
                                         ((machine.fdc.dmaAddress >> AddressShift(offset)) & 0xFF));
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
            machine.fdc.dmaOff = (value >> 6) & 1;
            machine.fdc.dmaWrite = (value >> 8) & 1;
            machine.fdc.hdcSelected = (value & 0x88) != 0x80;
            machine.fdc.registerSelect = (value & 0x10) ? 4 : (value >> 1) & 3;
            break;
        case 0x04:
            if (machine.fdc.hdcSelected) {
                ClearDmaTarget();
                break;
            }
            switch (machine.fdc.registerSelect) {
                case 0:
                    StartCommand(value & 0xFF, time);
                    break;
                case 1:
                    machine.fdc.track = (machine.fdc.track & ~0xFF) | (value & 0xFF);
                    break;
                case 2:
                    machine.fdc.sector = (machine.fdc.sector & ~0xFF) | (value & 0xFF);
                    break;
                case 3:
                    machine.fdc.data = value;
                    break;
                default:
                    machine.fdc.sectorCount = value;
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
    if (machine.fdc.pendingDmaAddress != -1) {
        machine.fdc.dmaAddress = machine.fdc.pendingDmaAddress;
        machine.fdc.pendingDmaAddress = -1;
    }
    switch (machine.fdc.eventKind) {
        case CommandDone:
            machine.fdc.status = machine.fdc.finalStatus;
            machine.fdc.eventKind = MotorOff;
            machine.fdc.eventTime = machine.cpu.cycleCounter + MotorOffCycles;
            MfpSetGpipBit(GpipFdcBit, false);
            return MfpSignal(MfpChannelFloppy);
        case NextSector:
            NextSectorEvent();
            return false;
        case MotorOff:
            machine.fdc.eventKind = FdcNone;
            machine.mfp.regs[MfpIprb] &= static_cast<uint8_t>(~0x80);
            NoiseStop();
            // With no disk the controller gets no index pulses to count the
            // idle turns: its motor line stays on until a command finds a
            // disk again. The drive itself falls silent.
            if (machine.fdc.motorOn && NoDisk()) return false;
            machine.fdc.motorOn = false;
            machine.fdc.status = WriteProtectLine();
            return false;
        default:
            return false;
    }
}

void FdcPowerOn() {
    machine.fdc = FdcPowerOnState();
    LineInactive();  // no interrupt request at power-on: the line is pulled high
    DiskImagePowerOn();
    IoMapPage(FdcPage, &fdcTable);
}

void FdcRebase(int32_t frameCycles) {
    if (FdcEventPending()) machine.fdc.eventTime -= frameCycles;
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
    machine.fdc = s;
    return true;
}
