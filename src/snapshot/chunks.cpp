#include "snapshot/chunks.h"

#include <cstring>
#include <memory>
#include <vector>

#include "board/reset.h"
#include "board/rom_list.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "records/machine.h"
#include "snapshot/chunk_fields.h"
#include "snapshot/snapshot.h"
#include "sound/dma_sound.h"
#include "sound/drive_noise.h"
#include "sound/sound_chip_support.h"
#include "sound/sound_mix.h"
#include "sound/ym2149.h"
#include "video/renderer.h"
#include "video/shifter.h"

namespace {

constexpr const char* ProgramVersionText = "Tavro v1.32";

// --- MAIN ---------------------------------------------------------------

bool SaveMain(SnapshotFile& f) {
    WriteInt32(f, 2);
    WriteInt32(f, static_cast<int32_t>(machine.model));
    WriteText(f, ProgramVersionText);
    WriteText(f, machine.driveA.loaded ? machine.driveA.path : "");
    WriteInt32(f, RomListActiveId(false));
    WriteText(f, machine.romPath);
    return !f.failed;
}

bool LoadMain(SnapshotFile& f) {
    const int32_t version = ReadInt32(f);
    if (f.failed || version > 2) return false;
    const int32_t model = ReadInt32(f);
    std::string drive;
    ReadText(f, nullptr, 0);
    ReadText(f, &drive, 512);
    if (f.failed) return false;
    machine.model = machine.config.model = (model & 1) ? MachineType::Ste : MachineType::Stfm;
    if (snapshotLoadOptions.insertsDisks &&
        !(snapshotLoadOptions.keepsSameDisk && machine.driveA.loaded &&
          drive == machine.driveA.path))
        InsertImage(drive.c_str());
    if (version < 2) return true;
    const int32_t romId = ReadInt32(f);
    std::string rom;
    ReadText(f, &rom, 260);
    if (f.failed) return false;
    if (romId != -1) RomListSetActive(romId);
    LoadRom(rom);
    return true;
}

// --- SHOT ---------------------------------------------------------------

bool SaveShot(SnapshotFile& f) {
    WriteInt32(f, 1);
    return WritePacked(f, previews.live, sizeof previews.live);
}

bool LoadShot(SnapshotFile& f) {
    ReadInt32(f);
    return ReadPacked(f, previews.slot, sizeof previews.slot);
}

// --- 68K! ---------------------------------------------------------------

// Version 2 adds the instruction pairing credit and the last instruction's
// nominal cycles, which carry into the next frame's first instructions.
// Version 1 loads them as 0.
constexpr int32_t CpuChunkVersion = 2;
constexpr int32_t MaxPairingCredit = 4;

bool SaveCpu(SnapshotFile& f) {
    WriteInt32(f, CpuChunkVersion);
    CpuContext s = CpuSaveState();
    ChunkWriter w(f);
    s.Fields(w);
    return !f.failed;
}

bool LoadCpu(SnapshotFile& f) {
    const int32_t version = ReadInt32(f);
    CpuContext s = CpuSaveState();
    s.pairingCredit = 0;  // version 1 has neither
    s.lastNominalCycles = 0;
    ChunkReader r(f, version);
    s.Fields(r);
    if (f.failed || version < 1 || version > CpuChunkVersion || !FrameTimeFits(s.cycleCounter) ||
        s.pairingCredit < 0 || s.pairingCredit > MaxPairingCredit || s.lastNominalCycles > 0xFFFF)
        return false;
    CpuLoadState(s);
    return true;
}

// --- MFP! ---------------------------------------------------------------

bool SaveMfp(SnapshotFile& f) {
    WriteInt32(f, MfpStateVersion);
    MfpState s = machine.mfp;
    ChunkWriter w(f);
    s.Fields(w);
    return !f.failed;
}

bool LoadMfp(SnapshotFile& f) {
    // Any version word other than 2 reads as version 1.
    const int32_t version = ReadInt32(f) == 2 ? 2 : 1;
    MfpState s = machine.mfp;
    ChunkReader r(f, version);
    s.Fields(r);
    MfpOlderFields(s, version);
    if (f.failed) return false;
    return MfpLoadState(s);
}

// --- IT! ----------------------------------------------------------------

// Version 2 added the kind of the frame being run; version 3 adds the
// monitor and the sound output's fraction of a sample owed. A 50 Hz colour
// frame with no fraction owed is still written as version 1, which loads as
// one; a version 2 chunk has the monitor its frame kind implies.
bool SaveScheduler(SnapshotFile& f) {
    const int64_t owed = SoundSampleRemainder();
    const bool plain =
        machine.currentFrame.kind == FrameKind::Colour50 && !machine.monochromeMonitor && owed == 0;
    WriteInt32(f, plain ? 1 : 3);
    SchedulerState s = machine.scheduler;
    ChunkWriter w(f);  // the reserved word written as 0
    s.Fields(w);
    if (!plain) {
        WriteInt32(f, static_cast<int32_t>(machine.currentFrame.kind));
        WriteInt32(f, machine.monochromeMonitor ? 1 : 0);
        WriteInt32(f, static_cast<int32_t>(owed));
    }
    return !f.failed;
}

bool LoadScheduler(SnapshotFile& f) {
    const int32_t version = ReadInt32(f);
    SchedulerState s{};
    ChunkReader r(f, version);  // the reserved word read and dropped
    s.Fields(r);
    int32_t kind = 0;
    if (version >= 2) kind = ReadInt32(f);
    int32_t monitor = kind == static_cast<int32_t>(FrameKind::Mono) ? 1 : 0;
    int32_t owed = 0;
    if (version >= 3) {
        monitor = ReadInt32(f);
        owed = ReadInt32(f);
    }
    if (f.failed || version < 1 || version > 3 || kind < 0 || kind > 2 || monitor < 0 ||
        monitor > 1 || owed < 0 || static_cast<uint32_t>(owed) >= CpuClockHz)
        return false;
    const FrameGeometry& g = FrameGeometryOf(static_cast<FrameKind>(kind));
    // Event kind, times and counters must be ones the scheduler can reach.
    const bool fits = s.eventKind >= EventVbl && s.eventKind <= EventFrameEnd &&
                      FrameTimeFits(s.keyboardTickTime, KeyboardTickCycles) &&
                      FrameTimeFits(s.vblTime) && s.lineCount >= 0 && s.lineCount <= g.lines &&
                      FrameTimeFits(s.hblTime) && FrameTimeFits(s.lineEventTime) &&
                      s.frameCount >= 0 && s.frameCount < (1 << 30);
    if (!fits) return false;
    machine.scheduler = s;
    machine.currentFrame = g;
    // The snapshot's monitor replaces the machine's (the shell's settings
    // follow it after the load).
    machine.monochromeMonitor = monitor == 1;
    machine.config.monochrome = machine.monochromeMonitor;
    SoundSetSampleRemainder(owed);
    ResetLineBorders();
    return true;
}

// --- SHFT ---------------------------------------------------------------

ShifterSnapshot SavedShifter() {
    ShifterSnapshot s = ShifterSaveState();
    RendererSaveState(s.hostPalette, &s.resolution, &s.lineOffset, &s.fineScroll);
    return s;
}

bool SaveShifter(SnapshotFile& f) {
    ShifterSnapshot s = SavedShifter();
    WriteInt32(f, static_cast<int32_t>(ShifterSnapshotVersion));
    ChunkWriter w(f);
    s.Fields(w);
    return !f.failed;
}

bool LoadShifter(SnapshotFile& f) {
    ShifterSnapshot s{};
    s.version = static_cast<uint32_t>(ReadInt32(f));
    ChunkReader r(f, static_cast<int32_t>(s.version));
    s.Fields(r);
    s.resolution &= 3;
    s.fineScroll &= 15;
    if (s.version < 3) {
        // Older snapshots did not keep the renderer's line offset: the line
        // width register has it. They never showed a pixel offset.
        s.lineOffset = machine.model == MachineType::Ste ? s.regs[0x0F] : 0;
    }
    if (f.failed || s.version < 1 || s.version > ShifterSnapshotVersion) return false;
    ShifterLoadState(s);
    // The sync register's byte cannot tell a 0 written (60 Hz) from the
    // power-on 0 no program has written (50 Hz). Between frames the colour
    // frame "IT! " restored is the one the latched choice gave, so it says.
    const FrameKind kind = machine.currentFrame.kind;
    if (!machine.monochromeMonitor && kind != FrameKind::Mono)
        machine.shifterSelects60Hz = kind == FrameKind::Colour60;
    RendererLoadState(s.hostPalette, s.resolution, s.lineOffset, s.fineScroll);
    return true;
}

// --- KEYB ---------------------------------------------------------------

// Version 2 goes on after the settings with the ACIA cells, the command
// decoder, what the poll remembers and the byte queue (indices, count and the
// whole ring); version 3 adds the 16 bytes of keys reported down.
bool SaveKeyboard(SnapshotFile& f) {
    IkbdSnapshotState s = IkbdSaveState();
    WriteInt32(f, IkbdStateVersion);
    ChunkWriter w(f);
    s.Fields(w);
    return !f.failed;
}

bool LoadKeyboard(SnapshotFile& f) {
    IkbdSnapshotState s{};
    s.version = ReadInt32(f);
    ChunkReader r(f, s.version);
    s.Fields(r);
    if (f.failed || s.version > IkbdStateVersion) return false;
    return IkbdLoadState(s);
}

// --- RAM! ---------------------------------------------------------------

// Version 2 adds the memory configuration register (FF8001) after the RAM.
constexpr int32_t RamChunkVersion = 2;

bool SaveRam(SnapshotFile& f) {
    WriteInt32(f, RamChunkVersion);
    MemorySnapshot m = MemorySaveState();
    ChunkWriter w(f);
    m.Fields(w);
    return !f.failed;
}

bool LoadRam(SnapshotFile& f) {
    const int32_t version = ReadInt32(f);
    MemorySnapshot m{};
    ChunkReader r(f, version);
    r.blockLimit = RamBytesForIndex(3);
    m.Fields(r);
    if (f.failed || m.ramSizeIndex < 0 || m.ramSizeIndex > 3 || version > RamChunkVersion ||
        m.ram.size != RamBytesForIndex(m.ramSizeIndex))
        return false;
    SetRamSize(m.ramSizeIndex);
    std::memcpy(machine.memory, m.ram.data, m.ram.size);
    if (version >= 2) machine.mmuConfig = m.mmuConfig;
    return true;
}

// --- BLT! ---------------------------------------------------------------

bool SaveBlitter(SnapshotFile& f) {
    WriteInt32(f, BlitterStateVersion);
    WriteBytes(f, machine.blitterRegisters, sizeof machine.blitterRegisters);
    BlitterProgress s = machine.blitter;
    ChunkWriter w(f);
    s.Fields(w);
    return !f.failed;
}

bool LoadBlitter(SnapshotFile& f) {
    // Any version word other than 2 reads as version 1 (no transfer).
    const int32_t version = ReadInt32(f) == 2 ? 2 : 1;
    uint8_t regs[sizeof machine.blitterRegisters];
    ReadBytes(f, regs, sizeof regs);
    BlitterProgress s{};
    ChunkReader r(f, version);
    s.Fields(r);
    if (f.failed) return false;
    return BlitterLoadState(regs, s);
}

// --- FDC! ---------------------------------------------------------------

bool SaveFdc(SnapshotFile& f) {
    WriteInt32(f, FdcStateVersion);
    FdcState s = machine.fdc;
    ChunkWriter w(f);
    w.outside = fdcHooks.soundPortA ? fdcHooks.soundPortA() : 0xFF;
    s.Fields(w);
    return !f.failed;
}

// Versions 1 and 2 leave the register select, the bus selection and the
// generator as they are, version 1 also port A.
bool LoadFdc(SnapshotFile& f) {
    const int32_t version = ReadInt32(f);
    if (f.failed || version < 1 || version > FdcStateVersion) return false;
    FdcState s = machine.fdc;
    ChunkReader r(f, version);
    s.Fields(r);
    if (f.failed || !FdcLoadState(s)) return false;
    if (version >= 2 && fdcHooks.setSoundPortA)
        fdcHooks.setSoundPortA(static_cast<uint8_t>(r.outside));
    return true;
}

// --- SND! (a payload built by its owner) and DAC! ----------------------

static_assert(sizeof(YmSnapshot::driveNoisePosition) / sizeof(int32_t) == DriveNoiseCueCount);

YmSnapshot SavedSound() {
    YmSnapshot s = YmSaveState();
    s.lowPassHistory[0] = machine.soundMix.lowPassHistory[0];
    s.lowPassHistory[1] = machine.soundMix.lowPassHistory[1];
    s.driveNoiseCurrent = DriveNoiseCurrent();
    for (int c = 0; c < DriveNoiseCueCount; ++c)
        s.driveNoisePosition[c] = DriveNoisePosition(static_cast<DriveNoiseCue>(c));
    return s;
}

bool SaveYm(SnapshotFile& f) {
    YmSnapshot s = SavedSound();
    WriteInt32(f, s.version);
    ChunkWriter w(f);
    s.Fields(w);
    return !f.failed;
}

bool LoadYm(SnapshotFile& f) {
    YmSnapshot s{};
    s.version = ReadInt32(f);
    ChunkReader r(f, s.version);
    s.Fields(r);
    if (f.failed || s.version > YmStateVersion) return false;
    if (s.version >= 2 && !DriveNoiseRestore(s.driveNoiseCurrent, s.driveNoisePosition))
        return false;
    if (!YmLoadState(s)) return false;
    if (s.version >= 2) {
        machine.soundMix.lowPassHistory[0] = s.lowPassHistory[0];
        machine.soundMix.lowPassHistory[1] = s.lowPassHistory[1];
    }
    return true;
}

bool SaveDma(SnapshotFile& f) {
    WriteInt32(f, DmaStateVersion);
    DmaSoundState s = DmaSavedState();
    ChunkWriter w(f);
    s.Fields(w);
    return !f.failed;
}

bool LoadDma(SnapshotFile& f) {
    // Version 2 adds the Microwire and the LMC1992 settings at the end; a
    // version word other than 0 or 1 has them.
    const int32_t version = ReadInt32(f);
    DmaSoundState s{};
    ChunkReader r(f, version == 0 || version == 1 ? 1 : 2);
    s.Fields(r);
    if (f.failed) return false;
    return DmaLoadState(s, version);
}

}  // namespace

void TakeSavedMachine(SavedMachine& m) {
    m.model = machine.model;
    m.cpu = CpuSaveState();
    m.mfp = machine.mfp;
    m.scheduler = machine.scheduler;
    m.frameKind = machine.currentFrame.kind;
    m.monochrome = machine.monochromeMonitor;
    m.soundRemainder = SoundSampleRemainder();
    m.fdc = machine.fdc;
    m.shifter = SavedShifter();
    m.keyboard = IkbdSaveState();
    m.sound = SavedSound();
    m.memory = MemorySaveState();
    std::memcpy(m.blitterRegisters, machine.blitterRegisters, sizeof m.blitterRegisters);
    m.blitter = machine.blitter;
    m.dma = DmaSavedState();
}

void RegisterSnapshotChunks() {
    SnapshotClearRegistry();
    SnapshotRegister("MAIN", LoadMain, SaveMain);
    SnapshotRegister("SHOT", LoadShot, SaveShot);
    SnapshotRegister("68K!", LoadCpu, SaveCpu);
    SnapshotRegister("MFP!", LoadMfp, SaveMfp);
    SnapshotRegister("IT! ", LoadScheduler, SaveScheduler);
    SnapshotRegister("FDC!", LoadFdc, SaveFdc);
    SnapshotRegister("SHFT", LoadShifter, SaveShifter);
    SnapshotRegister("KEYB", LoadKeyboard, SaveKeyboard);
    SnapshotRegister("SND!", LoadYm, SaveYm);
    SnapshotRegister("RAM!", LoadRam, SaveRam);
    SnapshotRegister("BLT!", LoadBlitter, SaveBlitter);
    SnapshotRegister("DAC!", LoadDma, SaveDma);
}
