#include "sound/ym2149.h"

#include <algorithm>
#include <cstring>

#include "bus/io_bus.h"
#include "sound/sound_chip_support.h"

int32_t YmVolumeTable[16] = {62,   161,  265,  377,  580,  774,   1155,  1575,
                             2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};
uint8_t YmEnvelopeTable[16][64];

namespace {

constexpr int MaxSamples = 4096;
constexpr int NormalCount = 881;
constexpr uint32_t High = 0xFFFF;
constexpr int FoldRoom = sizeof(YmWriteLogT::entries) / sizeof(YmLogEntry) - 1 - YmLogCapacity;

bool volumesDivided = false;

// ---------------------------------------------------------------------------
// Log

void LogAppend(int reg, uint8_t value, int32_t time) {
    YmWriteLogT& log = machine.ymWriteLog;
    if (log.count >= YmLogCapacity) {
        log.lateMask |= static_cast<uint16_t>(1u << reg);
        log.lateValue[reg] = value;
        log.lateTime = std::max(time, log.lastTime);
        return;
    }
    const int32_t delay = std::max(time - log.lastTime, 0);
    log.entries[log.count++] = {delay, reg, value};
    log.lastTime += delay;
    log.entries[log.count] = {YmLogEnd, 0, 0};
}

// ---------------------------------------------------------------------------
// Generator

void ToneStep(int c) {
    YmChannel& ch = machine.ym.channel[c];
    const uint32_t period = 256u * (machine.ym.regs[2 * c + 1] & 0xF) + machine.ym.regs[2 * c];
    if (period <= 5) {
        ch.step = 0;
        ch.phase = 0x80000000u;  // held high
        return;
    }
    ch.step = static_cast<uint32_t>(machine.ym.clock / (machine.ym.sampleRate * period * 8) *
                                    2147483648.0);
}

void NoiseStep() {
    const uint32_t period = machine.ym.regs[6] & 0x1F;
    if (period < 3) {
        machine.ym.noiseStep = 0;
        machine.ym.noiseAccumulator = 0;
        machine.ym.noiseOutput = High;  // held high: noise gates nothing
        return;
    }
    machine.ym.noiseStep =
        static_cast<uint32_t>(machine.ym.clock / (machine.ym.sampleRate * period * 8) * 32768.0);
}

void EnvelopeStep() {
    const uint32_t period = 256u * machine.ym.regs[12] + machine.ym.regs[11];
    machine.ym.envelopeStep =
        period == 0 ? 0
                    : static_cast<uint32_t>(machine.ym.clock /
                                            (period * machine.ym.sampleRate * 512) * 4294967296.0);
}

void SetVolume(int c, uint8_t value) {
    machine.ym.regs[8 + c] = value & 0x1F;
    machine.ym.channel[c].amplitude = static_cast<uint32_t>(YmVolumeTable[value & 0xF]);
    machine.ym.channel[c].useEnvelope = (value & 0x10) != 0;
}

void SetMixer(uint8_t value) {
    machine.ym.regs[7] = value;
    for (int c = 0; c < 3; ++c) {
        machine.ym.channel[c].toneOff = (value >> c) & 1 ? High : 0;
        machine.ym.channel[c].noiseOff = (value >> (c + 3)) & 1 ? High : 0;
    }
}

void Apply(int reg, uint32_t value) {
    switch (reg) {
        case 0:
        case 2:
        case 4:
            machine.ym.regs[reg] = value & 0xFF;
            ToneStep(reg / 2);
            break;
        case 1:
        case 3:
        case 5:
            machine.ym.regs[reg] = value & 0xF;
            ToneStep(reg / 2);
            break;
        case 6:
            machine.ym.regs[6] = value & 0x1F;
            NoiseStep();
            break;
        case 7:
            SetMixer(value & 0xFF);
            break;
        case 8:
        case 9:
        case 10:
            SetVolume(reg - 8, value & 0x1F);
            break;
        case 11:
        case 12:
            machine.ym.regs[reg] = value & 0xFF;
            EnvelopeStep();
            break;
        case 13:
            machine.ym.regs[13] = value & 0xF;
            machine.ym.shape = value & 0xF;
            machine.ym.envelopePhase = 0;
            machine.ym.firstCycleDone = false;
            machine.ym.envelopeRestarted = true;
            break;
        default:
            break;  // ports A and B make no sound
    }
}

inline int32_t OneSample() {
    if (machine.ym.noiseAccumulator >= 0x10000) {
        const uint32_t feedback = (machine.ym.noiseShift ^ (machine.ym.noiseShift >> 2)) & 1;
        machine.ym.noiseShift = (machine.ym.noiseShift >> 1) | (feedback << 16);
        if (feedback == 0) machine.ym.noiseOutput ^= High;
        machine.ym.noiseAccumulator &= 0xFFFF;
    }
    machine.ym.envelopeAmplitude = static_cast<uint32_t>(
        YmVolumeTable[YmEnvelopeTable[machine.ym.shape][32 * machine.ym.firstCycleDone +
                                                        (machine.ym.envelopePhase >> 27)]]);
    int32_t sample = -32768;
    for (YmChannel& ch : machine.ym.channel) {
        const uint32_t tone = (ch.phase & 0x80000000u) ? 0xFFFFFFFFu : 0;
        const uint32_t amplitude = ch.useEnvelope ? machine.ym.envelopeAmplitude : ch.amplitude;
        sample += static_cast<int32_t>((tone | ch.toneOff) &
                                       (machine.ym.noiseOutput | ch.noiseOff) & amplitude);
        ch.phase += ch.step;
    }
    machine.ym.noiseAccumulator += machine.ym.noiseStep;
    machine.ym.envelopePhase += machine.ym.envelopeStep;
    if (!machine.ym.firstCycleDone && machine.ym.envelopePhase < machine.ym.envelopeStep)
        machine.ym.firstCycleDone = true;
    return sample;
}

void BuildEnvelopes() {
    // Segments per shape: first cycle (1, 2), then the repeated pair (3, 4).
    enum Segment { Down, Up, Zero, Top };
    static constexpr Segment shapes[16][4] = {
        {Down, Zero, Zero, Zero}, {Down, Zero, Zero, Zero}, {Down, Zero, Zero, Zero},
        {Down, Zero, Zero, Zero}, {Up, Zero, Zero, Zero},   {Up, Zero, Zero, Zero},
        {Up, Zero, Zero, Zero},   {Up, Zero, Zero, Zero},   {Down, Down, Down, Down},
        {Down, Zero, Zero, Zero}, {Down, Up, Down, Up},     {Down, Top, Top, Top},
        {Up, Up, Up, Up},         {Up, Top, Top, Top},      {Up, Down, Up, Down},
        {Up, Zero, Zero, Zero}};
    for (int s = 0; s < 16; ++s)
        for (int seg = 0; seg < 4; ++seg) {
            const int a = shapes[s][seg] == Down || shapes[s][seg] == Top;
            const int b = shapes[s][seg] == Up || shapes[s][seg] == Top;
            for (int k = 0; k < 16; ++k)
                YmEnvelopeTable[s][16 * seg + k] = static_cast<uint8_t>(15 * a + k * (b - a));
        }
}

// ---------------------------------------------------------------------------
// Register page: the chip answers at every address of the page by its offset
// modulo 4; odd addresses read 0xFF and ignore writes.

void DataWrite(uint8_t value, int32_t time) {
    if (machine.ymSelect > 15) return;
    machine.ymRegisters[machine.ymSelect] = value;
    LogAppend(machine.ymSelect, value, time);
}

uint8_t ReadData() { return machine.ymSelect <= 15 ? machine.ymRegisters[machine.ymSelect] : 0xFF; }

uint8_t PageReadByte(uint32_t address, int32_t) {
    if (address & 1) return 0xFF;
    return (address & 2) ? machine.ymSelect : ReadData();
}

void PageWriteByte(uint32_t address, uint8_t value, int32_t time) {
    if (address & 1) return;
    if (address & 2) {
        DataWrite(value, time);
    } else {
        machine.ymSelect = value;
    }
}

uint16_t PageReadWord(uint32_t address, int32_t) {
    const uint8_t high = (address & 2) ? machine.ymSelect : ReadData();
    return static_cast<uint16_t>((high << 8) | 0xFF);
}

void PageWriteWord(uint32_t address, uint16_t value, int32_t time) {
    const uint8_t high = static_cast<uint8_t>(value >> 8);
    if (address & 2) {
        DataWrite(high, time);
    } else {
        machine.ymSelect = high;
    }
}

const IoRegisterTable ymPage =
    UniformPage(PageReadByte, PageWriteByte, PageReadWord, PageWriteWord);

}  // namespace

void YmLogClear() {
    machine.ymWriteLog.count = 0;
    machine.ymWriteLog.lastTime = 0;
    machine.ymWriteLog.lateTime = 0;
    machine.ymWriteLog.lateMask = 0;
    machine.ymWriteLog.entries[0] = {YmLogEnd, 0, 0};
}

void YmLogClose() {
    YmWriteLogT& log = machine.ymWriteLog;
    if (log.lateMask) {
        bool first = true;
        for (int reg = 0; reg < 16; ++reg) {
            if (!(log.lateMask & (1u << reg))) continue;
            if (log.count >= YmLogCapacity + FoldRoom) break;
            const int32_t delay = first ? std::max(log.lateTime - log.lastTime, 0) : 0;
            log.entries[log.count++] = {delay, reg, log.lateValue[reg]};
            log.lastTime += delay;
            first = false;
        }
        log.lateMask = 0;
    }
    log.entries[log.count] = {YmLogEnd, 0, 0};
}

void YmInit(double cpuClock, int divider, double sampleRate) {
    machine.ym = YmGenerator{};
    machine.ym.cyclesPerSampleQ12 = 4096.0 / sampleRate * cpuClock;
    machine.ym.clock = cpuClock / divider;
    machine.ym.sampleRate = sampleRate;
    if (!volumesDivided) {
        for (int32_t& v : YmVolumeTable) v /= 3;
        volumesDivided = true;
    }
    BuildEnvelopes();
    SetMixer(0x7F);
    for (int c = 0; c < 3; ++c) SetVolume(c, 0);
    machine.ym.noiseOutput = High;
    machine.ym.noiseShift = 1;
}

void YmGenerate(const YmWriteLogT& log, int32_t* out, int count) {
    count = std::clamp(count, 0, MaxSamples);
    if (count == 0) return;
    int32_t low = 32767, high = -32768;
    const uint32_t period =
        count == NormalCount
            ? static_cast<uint32_t>(machine.ym.cyclesPerSampleQ12)
            : static_cast<uint32_t>(machine.ym.cyclesPerSampleQ12 * NormalCount / count);
    if (machine.ym.sampleCarry >= period) machine.ym.sampleCarry = 0;

    // A machine reset happens between frames: the chip is silenced before the
    // writes of the frame that follows it, which the program makes after the
    // reset.
    if (machine.ym.resetPending) {
        for (int c = 0; c < 3; ++c) SetVolume(c, 0);
        SetMixer(0x7F);
        machine.ym.noiseOutput = High;
        machine.ym.noiseShift = 1;
        machine.ym.resetPending = false;
    }

    // Past the last entry nothing more is applied (the closing entry's delay
    // is never reached either).
    int index = 0;
    auto delayOf = [&log](int i) {
        return i < log.count ? static_cast<uint32_t>(log.entries[i].delay) * 4096u : 0xFFFFFFFFu;
    };
    uint32_t t = delayOf(0);
    int produced = 0;
    while (produced < count) {
        if (period - machine.ym.sampleCarry > t) {
            Apply(log.entries[index].reg, static_cast<uint32_t>(log.entries[index].value));
            machine.ym.sampleCarry += t;
            t = delayOf(++index);
        } else {
            const int32_t s = OneSample();
            out[produced++] = s;
            low = std::min(low, s);
            high = std::max(high, s);
            t -= period - machine.ym.sampleCarry;
            machine.ym.sampleCarry = 0;
        }
    }
    const int32_t centre = (low + high) >> 1;
    for (int i = 0; i < count; ++i) out[i] -= centre;
}

void YmRequestReset() { machine.ym.resetPending = true; }

void YmSnapshotRegisters(uint8_t* dest14, bool* envelopeRestarted) {
    std::memcpy(dest14, machine.ym.regs, 14);
    if (envelopeRestarted) *envelopeRestarted = machine.ym.envelopeRestarted;
    machine.ym.envelopeRestarted = false;
}

YmSnapshot YmSaveState() {
    machine.ym.envelopeRestarted = false;
    YmSnapshot s{};
    s.version = s.versionAgain = YmStateVersion;
    std::memcpy(s.regs, machine.ym.regs, sizeof s.regs);
    s.select = machine.ymSelect;
    std::memcpy(s.registers, machine.ymRegisters, sizeof s.registers);
    for (int c = 0; c < 3; ++c) s.phase[c] = machine.ym.channel[c].phase;
    s.noiseAccumulator = machine.ym.noiseAccumulator;
    s.noiseShift = machine.ym.noiseShift;
    s.noiseOutput = machine.ym.noiseOutput;
    s.envelopePhase = machine.ym.envelopePhase;
    s.firstCycleDone = machine.ym.firstCycleDone;
    s.envelopeAmplitude = machine.ym.envelopeAmplitude;
    s.sampleCarry = machine.ym.sampleCarry;
    s.resetPending = machine.ym.resetPending;
    return s;
}

bool YmLoadState(const YmSnapshot& s) {
    if (s.version > YmStateVersion) return false;
    for (int reg = 0; reg < 14; ++reg) Apply(reg, s.regs[reg]);
    if (s.version < 2) return true;
    machine.ymSelect = s.select;
    // Port A (register 14) travels with the floppy controller's state.
    for (int reg = 0; reg < 16; ++reg)
        if (reg != 14) machine.ymRegisters[reg] = s.registers[reg];
    for (int c = 0; c < 3; ++c) machine.ym.channel[c].phase = s.phase[c];
    machine.ym.noiseAccumulator = s.noiseAccumulator;
    machine.ym.noiseShift = s.noiseShift & 0x1FFFF;
    machine.ym.noiseOutput = s.noiseOutput ? High : 0;
    machine.ym.envelopePhase = s.envelopePhase;
    machine.ym.firstCycleDone = s.firstCycleDone != 0;
    machine.ym.envelopeAmplitude = s.envelopeAmplitude;
    machine.ym.sampleCarry = s.sampleCarry;
    machine.ym.resetPending = s.resetPending != 0;
    machine.ym.envelopeRestarted = false;  // the envelope goes on where it stood
    return true;
}

void YmPowerOn() {
    machine.ymSelect = 0;
    std::memset(machine.ymRegisters, 0, sizeof machine.ymRegisters);
    // Port A's lines idle high until a program drives them: side 0, no
    // drive selected.
    machine.ymRegisters[14] = 0xFF;
    YmLogClear();
    YmInit(8000000.0, 4, 44100.0);
    IoMapPage(SoundPage, &ymPage);
}

void YmResetRegisters() {
    machine.ymRegisters[7] = 0xFF;
    machine.ymRegisters[8] = machine.ymRegisters[9] = machine.ymRegisters[10] = 0;
}
