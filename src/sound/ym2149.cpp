#include "sound/ym2149.h"

#include <algorithm>
#include <cstring>

#include "bus/io_bus.h"
#include "sound/sound_chip_support.h"

uint8_t ymSelect;
uint8_t ymRegisters[16];
YmWriteLogT YmWriteLog;
int32_t YmVolumeTable[16] = {62,   161,  265,  377,  580,  774,   1155,  1575,
                             2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};
uint8_t YmEnvelopeTable[16][64];
YmGenerator ym;

namespace {

constexpr int MaxSamples = 4096;
constexpr int NormalCount = 881;
constexpr uint32_t High = 0xFFFF;
constexpr int FoldRoom = sizeof(YmWriteLogT::entries) / sizeof(YmLogEntry) - 1 - YmLogCapacity;

bool volumesDivided = false;

// ---------------------------------------------------------------------------
// Log

void LogAppend(int reg, uint8_t value, int32_t time) {
    YmWriteLogT& log = YmWriteLog;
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
    YmChannel& ch = ym.channel[c];
    const uint32_t period = 256u * (ym.regs[2 * c + 1] & 0xF) + ym.regs[2 * c];
    if (period <= 5) {
        ch.step = 0;
        ch.phase = 0x80000000u;  // held high
        return;
    }
    ch.step = static_cast<uint32_t>(ym.clock / (ym.sampleRate * period * 8) * 2147483648.0);
}

void NoiseStep() {
    const uint32_t period = ym.regs[6] & 0x1F;
    if (period < 3) {
        ym.noiseStep = 0;
        ym.noiseAccumulator = 0;
        ym.noiseOutput = High;  // held high: noise gates nothing
        return;
    }
    ym.noiseStep = static_cast<uint32_t>(ym.clock / (ym.sampleRate * period * 8) * 32768.0);
}

void EnvelopeStep() {
    const uint32_t period = 256u * ym.regs[12] + ym.regs[11];
    ym.envelopeStep =
        period == 0
            ? 0
            : static_cast<uint32_t>(ym.clock / (period * ym.sampleRate * 512) * 4294967296.0);
}

void SetVolume(int c, uint8_t value) {
    ym.regs[8 + c] = value & 0x1F;
    ym.channel[c].amplitude = static_cast<uint32_t>(YmVolumeTable[value & 0xF]);
    ym.channel[c].useEnvelope = (value & 0x10) != 0;
}

void SetMixer(uint8_t value) {
    ym.regs[7] = value;
    for (int c = 0; c < 3; ++c) {
        ym.channel[c].toneOff = (value >> c) & 1 ? High : 0;
        ym.channel[c].noiseOff = (value >> (c + 3)) & 1 ? High : 0;
    }
}

void Apply(int reg, uint32_t value) {
    switch (reg) {
        case 0:
        case 2:
        case 4:
            ym.regs[reg] = value & 0xFF;
            ToneStep(reg / 2);
            break;
        case 1:
        case 3:
        case 5:
            ym.regs[reg] = value & 0xF;
            ToneStep(reg / 2);
            break;
        case 6:
            ym.regs[6] = value & 0x1F;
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
            ym.regs[reg] = value & 0xFF;
            EnvelopeStep();
            break;
        case 13:
            ym.regs[13] = value & 0xF;
            ym.shape = value & 0xF;
            ym.envelopePhase = 0;
            ym.firstCycleDone = false;
            ym.envelopeRestarted = true;
            break;
        default:
            break;  // ports A and B make no sound
    }
}

inline int32_t OneSample() {
    if (ym.noiseAccumulator >= 0x10000) {
        const uint32_t feedback = (ym.noiseShift ^ (ym.noiseShift >> 2)) & 1;
        ym.noiseShift = (ym.noiseShift >> 1) | (feedback << 16);
        if (feedback == 0) ym.noiseOutput ^= High;
        ym.noiseAccumulator &= 0xFFFF;
    }
    ym.envelopeAmplitude =
        static_cast<uint32_t>(YmVolumeTable[YmEnvelopeTable[ym.shape][32 * ym.firstCycleDone +
                                                                      (ym.envelopePhase >> 27)]]);
    int32_t sample = -32768;
    for (YmChannel& ch : ym.channel) {
        const uint32_t tone = (ch.phase & 0x80000000u) ? 0xFFFFFFFFu : 0;
        const uint32_t amplitude = ch.useEnvelope ? ym.envelopeAmplitude : ch.amplitude;
        sample +=
            static_cast<int32_t>((tone | ch.toneOff) & (ym.noiseOutput | ch.noiseOff) & amplitude);
        ch.phase += ch.step;
    }
    ym.noiseAccumulator += ym.noiseStep;
    ym.envelopePhase += ym.envelopeStep;
    if (!ym.firstCycleDone && ym.envelopePhase < ym.envelopeStep) ym.firstCycleDone = true;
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
    if (ymSelect > 15) return;
    ymRegisters[ymSelect] = value;
    LogAppend(ymSelect, value, time);
}

uint8_t ReadData() { return ymSelect <= 15 ? ymRegisters[ymSelect] : 0xFF; }

uint8_t PageReadByte(uint32_t address, int32_t) {
    if (address & 1) return 0xFF;
    return (address & 2) ? ymSelect : ReadData();
}

void PageWriteByte(uint32_t address, uint8_t value, int32_t time) {
    if (address & 1) return;
    if (address & 2) {
        DataWrite(value, time);
    } else {
        ymSelect = value;
    }
}

uint16_t PageReadWord(uint32_t address, int32_t) {
    const uint8_t high = (address & 2) ? ymSelect : ReadData();
    return static_cast<uint16_t>((high << 8) | 0xFF);
}

void PageWriteWord(uint32_t address, uint16_t value, int32_t time) {
    const uint8_t high = static_cast<uint8_t>(value >> 8);
    if (address & 2) {
        DataWrite(high, time);
    } else {
        ymSelect = high;
    }
}

const IoRegisterTable ymPage =
    UniformPage(PageReadByte, PageWriteByte, PageReadWord, PageWriteWord);

}  // namespace

void YmLogClear() {
    YmWriteLog.count = 0;
    YmWriteLog.lastTime = 0;
    YmWriteLog.lateTime = 0;
    YmWriteLog.lateMask = 0;
    YmWriteLog.entries[0] = {YmLogEnd, 0, 0};
}

void YmLogClose() {
    YmWriteLogT& log = YmWriteLog;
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
    ym = YmGenerator{};
    ym.cyclesPerSampleQ12 = 4096.0 / sampleRate * cpuClock;
    ym.clock = cpuClock / divider;
    ym.sampleRate = sampleRate;
    if (!volumesDivided) {
        for (int32_t& v : YmVolumeTable) v /= 3;
        volumesDivided = true;
    }
    BuildEnvelopes();
    SetMixer(0x7F);
    for (int c = 0; c < 3; ++c) SetVolume(c, 0);
    ym.noiseOutput = High;
    ym.noiseShift = 1;
}

void YmGenerate(const YmWriteLogT& log, int32_t* out, int count) {
    count = std::clamp(count, 0, MaxSamples);
    if (count == 0) return;
    int32_t low = 32767, high = -32768;
    const uint32_t period =
        count == NormalCount ? static_cast<uint32_t>(ym.cyclesPerSampleQ12)
                             : static_cast<uint32_t>(ym.cyclesPerSampleQ12 * NormalCount / count);
    if (ym.sampleCarry >= period) ym.sampleCarry = 0;

    // A machine reset happens between frames: the chip is silenced before the
    // writes of the frame that follows it, which the program makes after the
    // reset.
    if (ym.resetPending) {
        for (int c = 0; c < 3; ++c) SetVolume(c, 0);
        SetMixer(0x7F);
        ym.noiseOutput = High;
        ym.noiseShift = 1;
        ym.resetPending = false;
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
        if (period - ym.sampleCarry > t) {
            Apply(log.entries[index].reg, static_cast<uint32_t>(log.entries[index].value));
            ym.sampleCarry += t;
            t = delayOf(++index);
        } else {
            const int32_t s = OneSample();
            out[produced++] = s;
            low = std::min(low, s);
            high = std::max(high, s);
            t -= period - ym.sampleCarry;
            ym.sampleCarry = 0;
        }
    }
    const int32_t centre = (low + high) >> 1;
    for (int i = 0; i < count; ++i) out[i] -= centre;
}

void YmRequestReset() { ym.resetPending = true; }

void YmSnapshotRegisters(uint8_t* dest14, bool* envelopeRestarted) {
    std::memcpy(dest14, ym.regs, 14);
    if (envelopeRestarted) *envelopeRestarted = ym.envelopeRestarted;
    ym.envelopeRestarted = false;
}

YmSnapshot YmSaveState() {
    ym.envelopeRestarted = false;
    YmSnapshot s{};
    s.version = s.versionAgain = YmStateVersion;
    std::memcpy(s.regs, ym.regs, sizeof s.regs);
    s.select = ymSelect;
    std::memcpy(s.registers, ymRegisters, sizeof s.registers);
    for (int c = 0; c < 3; ++c) s.phase[c] = ym.channel[c].phase;
    s.noiseAccumulator = ym.noiseAccumulator;
    s.noiseShift = ym.noiseShift;
    s.noiseOutput = ym.noiseOutput;
    s.envelopePhase = ym.envelopePhase;
    s.firstCycleDone = ym.firstCycleDone;
    s.envelopeAmplitude = ym.envelopeAmplitude;
    s.sampleCarry = ym.sampleCarry;
    s.resetPending = ym.resetPending;
    return s;
}

bool YmLoadState(const YmSnapshot& s) {
    if (s.version > YmStateVersion) return false;
    for (int reg = 0; reg < 14; ++reg) Apply(reg, s.regs[reg]);
    if (s.version < 2) return true;
    ymSelect = s.select;
    // Port A (register 14) travels with the floppy controller's state.
    for (int reg = 0; reg < 16; ++reg)
        if (reg != 14) ymRegisters[reg] = s.registers[reg];
    for (int c = 0; c < 3; ++c) ym.channel[c].phase = s.phase[c];
    ym.noiseAccumulator = s.noiseAccumulator;
    ym.noiseShift = s.noiseShift & 0x1FFFF;
    ym.noiseOutput = s.noiseOutput ? High : 0;
    ym.envelopePhase = s.envelopePhase;
    ym.firstCycleDone = s.firstCycleDone != 0;
    ym.envelopeAmplitude = s.envelopeAmplitude;
    ym.sampleCarry = s.sampleCarry;
    ym.resetPending = s.resetPending != 0;
    ym.envelopeRestarted = false;  // the envelope goes on where it stood
    return true;
}

void YmPowerOn() {
    ymSelect = 0;
    std::memset(ymRegisters, 0, sizeof ymRegisters);
    // Port A's lines idle high until a program drives them: side 0, no
    // drive selected.
    ymRegisters[14] = 0xFF;
    YmLogClear();
    YmInit(8000000.0, 4, 44100.0);
    IoMapPage(SoundPage, &ymPage);
}

void YmResetRegisters() {
    ymRegisters[7] = 0xFF;
    ymRegisters[8] = ymRegisters[9] = ymRegisters[10] = 0;
}
