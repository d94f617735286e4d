#include "sound/dma_sound.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "records/machine.h"
#include "sound/sound_chip_support.h"

namespace {

constexpr uint32_t AddressMask = 0x3FFFFF;  // 22-bit addresses; reads stay in the RAM area
constexpr int32_t RatePeriods[4] = {1227, 640, 320, 160};
constexpr int32_t MicrowireBitCycles = 8;  // one bit a microsecond
constexpr int32_t MicrowireBits = 16;
constexpr int32_t MasterVolumeMax = 40;
constexpr int32_t ToneMax = 12;
constexpr int32_t ToneFlat = 6;
constexpr int32_t YmMixed = 1;

uint16_t PageWord(int offset) {
    return static_cast<uint16_t>((machine.dma.page[offset] << 8) | machine.dma.page[offset + 1]);
}

// A microwire register as read at `time`. The data register shifts left as
// its bits go out (the first at once) and reads 0 when all are out; the mask
// rotates left with it and so comes back to its written value.
uint16_t MicrowireRead(int offset, int32_t time) {
    const uint16_t v = PageWord(offset);
    const bool data = offset == 0x22;
    if (!machine.dma.microwireShifting || time >= machine.dma.microwireEnd) return data ? 0 : v;
    const int32_t elapsed =
        std::max(time - (machine.dma.microwireEnd - MicrowireBits * MicrowireBitCycles), 0);
    const int k = std::min(elapsed / MicrowireBitCycles + 1, MicrowireBits);
    if (data) return static_cast<uint16_t>(k >= MicrowireBits ? 0 : v << k);
    return static_cast<uint16_t>((v << (k & 15)) | (v >> ((MicrowireBits - k) & 15)));
}

// The LMC1992 receives the data bits under the mask's 1 bits, first bit
// first, and keeps the last 11: address (2 bits, 10 for this chip),
// function (3 bits) and value (6 bits). Fewer than 11 bits change nothing.
void MicrowireCommand(uint16_t data, uint16_t mask) {
    uint32_t bits = 0;
    int count = 0;
    for (int b = 15; b >= 0; --b) {
        if (!(mask & (1u << b))) continue;
        bits = (bits << 1) | ((data >> b) & 1u);
        ++count;
    }
    if (count < 11) return;
    bits &= 0x7FF;
    if ((bits >> 9) != 2) return;
    const int32_t value = static_cast<int32_t>(bits & 0x3F);
    switch ((bits >> 6) & 7) {
        case 0:
            machine.dma.ymMix = value & 3;
            break;
        case 1:
            machine.dma.bass = std::min(value & 0x0F, ToneMax);
            break;
        case 2:
            machine.dma.treble = std::min(value & 0x0F, ToneMax);
            break;
        case 3:
            machine.dma.masterVolume = std::min(value, MasterVolumeMax);
            break;
        case 4:
            machine.dma.volumeRight = 128 * std::min(value & 0x1F, 20) / 20;
            break;
        case 5:
            machine.dma.volumeLeft = 128 * std::min(value & 0x1F, 20) / 20;
            break;
        default:
            break;
    }
}

uint8_t& Control() { return machine.dma.page[0x01]; }
uint8_t& Mode() { return machine.dma.page[0x21]; }
bool Playing() { return Control() & 1; }

uint32_t AddressAt(int offset) {
    return ((machine.dma.page[offset] & 0x3Fu) << 16) | (machine.dma.page[offset + 2] << 8) |
           (machine.dma.page[offset + 4] & 0xFEu);
}

void ShowCounter() {
    machine.dma.page[0x09] = static_cast<uint8_t>((machine.dma.soundDmaAddress >> 16) & 0x3F);
    machine.dma.page[0x0B] = static_cast<uint8_t>(machine.dma.soundDmaAddress >> 8);
    machine.dma.page[0x0D] = static_cast<uint8_t>(machine.dma.soundDmaAddress & 0xFE);
}

void ProduceSample() {
    if (machine.dma.sampleCount >= DmaMaxFrameSamples) return;
    int32_t value = 0;
    if (Playing()) {
        const uint32_t a = machine.dma.soundDmaAddress;
        if (Mode() & 0x80) {
            value = static_cast<int8_t>(RamByte(a)) * 128;
            machine.dma.soundDmaAddress = (a + 1) & AddressMask;
        } else {
            value = static_cast<int8_t>(RamByte(a)) * machine.dma.volumeLeft +
                    static_cast<int8_t>(RamByte((a + 1) & AddressMask)) * machine.dma.volumeRight;
            machine.dma.soundDmaAddress = (a + 2) & AddressMask;
        }
        if (machine.dma.soundDmaAddress == machine.dma.soundFrameEnd) {
            machine.dma.soundDmaAddress = machine.dma.soundFrameStart;
            // End of the frame: one event at Timer A's input, and the sound
            // line drops (for good in single mode, for a moment in a loop).
            MfpTimerAEvent();
            MfpSetSoundActive(false);
            if (Control() & 2) {
                MfpSetSoundActive(true);
            } else {
                Control() &= ~1;
            }
        }
    }
    ShowCounter();
    machine.dma.frameSamples[machine.dma.sampleCount++] = value;
}

void Apply(const DmaLogEntry& e) {
    const uint8_t low = static_cast<uint8_t>(e.value);
    switch (e.offset & 0xFE) {
        case 0x00:
            Control() = low & 3;
            MfpSetSoundActive(Playing());
            if (Playing()) {
                machine.dma.soundDmaAddress = machine.dma.soundFrameStart;
                ShowCounter();
            }
            break;
        case 0x02:
        case 0x04:
        case 0x06: {
            const int at = (e.offset & 0xFE) + 1;
            machine.dma.page[at] = at == 0x03 ? (low & 0x3F) : at == 0x07 ? (low & 0xFE) : low;
            machine.dma.soundFrameStart = AddressAt(0x03);
            if (!Playing()) {
                machine.dma.soundDmaAddress = machine.dma.soundFrameStart;
                ShowCounter();
            }
            break;
        }
        case 0x0E:
        case 0x10:
        case 0x12: {
            const int at = (e.offset & 0xFE) + 1;
            machine.dma.page[at] = at == 0x0F ? (low & 0x3F) : at == 0x13 ? (low & 0xFE) : low;
            machine.dma.soundFrameEnd = AddressAt(0x0F);
            break;
        }
        case 0x20:
            Mode() = low & 0x83;
            machine.dma.samplePeriod = RatePeriods[Mode() & 3];
            machine.dma.periodPhase = std::min(machine.dma.periodPhase, machine.dma.samplePeriod);
            break;
        case 0x22:
            // Logged with the mask of the moment in the upper half.
            MicrowireCommand(static_cast<uint16_t>(e.value), static_cast<uint16_t>(e.value >> 16));
            break;
        default:
            break;  // the microwire mask is only stored
    }
}

// Empties the log; later writes count their delays from the engine's time.
void ClearLog() {
    machine.dma.logCount = 0;
    machine.dma.logTime = machine.dma.soundFrameTime;
    machine.dma.current = 0;
    machine.dma.elapsed = 0;
    machine.dma.log[0] = {DmaLogEnd, 0, 0};
}

void LogWrite(int offset, int32_t value, int32_t time) {
    if (machine.dma.logCount >= DmaLogCapacity) {
        // No room: the register takes effect at once (the page already holds it).
        DmaSync(time);
        Apply({0, offset, value});
        return;
    }
    const int32_t delay = std::max(time - machine.dma.logTime, 0);
    machine.dma.log[machine.dma.logCount++] = {delay, offset, value};
    machine.dma.logTime += delay;
    machine.dma.log[machine.dma.logCount] = {DmaLogEnd, 0, 0};
    // The write may move the next end of frame: the scheduler runs the
    // engine to now and plans again after this instruction.
    machine.dma.signalStale = true;
    machine.dmaSoundEventTime = INT32_MIN;
    EndTimeSlice();
}

// Frame time of the sample that ends the playing sound frame, from the
// engine's state with no further writes; 0x7FFFFFFF when nothing plays.
int32_t PredictFrameEnd() {
    // With the frame's samples used up the address waits for the next frame.
    if (!Playing() || machine.dma.sampleCount >= DmaMaxFrameSamples) return DmaLogEnd;
    const uint32_t step = (Mode() & 0x80) ? 1 : 2;
    uint32_t bytes = (machine.dma.soundFrameEnd - machine.dma.soundDmaAddress) & AddressMask;
    if (bytes == 0) bytes = AddressMask + 1;
    const int64_t samples = (bytes + step - 1) / step;
    const int64_t time = int64_t{machine.dma.soundFrameTime} +
                         (machine.dma.samplePeriod - machine.dma.periodPhase) +
                         (samples - 1) * machine.dma.samplePeriod;
    return static_cast<int32_t>(std::min<int64_t>(time, DmaLogEnd));
}

// Register page.

bool ByteRegister(uint32_t offset) {
    return (offset & 1) && (offset <= 0x13 || offset == 0x21 || offset == 0x23 || offset == 0x25);
}
bool WritableByte(uint32_t offset) {
    switch (offset) {
        case 0x01:
        case 0x03:
        case 0x05:
        case 0x07:
        case 0x0F:
        case 0x11:
        case 0x13:
        case 0x21:
        case 0x23:
        case 0x25:
            return true;
        default:
            return false;
    }
}
bool WritableWord(uint32_t offset) {
    return offset <= 0x06 || (offset >= 0x0E && offset <= 0x12) ||
           (offset >= 0x20 && offset <= 0x24);
}

uint8_t ReadByte(uint32_t address, int32_t time) {
    const uint32_t offset = address & 0xFF;
    DmaSync(time);
    if (offset == 0x23 || offset == 0x25)
        return static_cast<uint8_t>(MicrowireRead(static_cast<int>(offset) - 1, time));
    return ByteRegister(offset) ? machine.dma.page[offset] : 0xFF;
}

uint16_t ReadWord(uint32_t address, int32_t time) {
    const uint32_t offset = address & 0xFE;
    DmaSync(time);
    if (offset == 0x22 || offset == 0x24) return MicrowireRead(static_cast<int>(offset), time);
    if (offset <= 0x12 || offset == 0x20)
        return static_cast<uint16_t>((machine.dma.page[offset] << 8) |
                                     machine.dma.page[offset + 1]);
    return 0xFFFF;
}

// A data write starts shifting (again, when a shift is under way).
void StartMicrowire(int32_t time) {
    machine.dma.microwireShifting = true;
    machine.dma.microwireEnd = time + MicrowireBits * MicrowireBitCycles;
}

void WriteByte(uint32_t address, uint8_t value, int32_t time) {
    const uint32_t offset = address & 0xFF;
    if (!WritableByte(offset)) return;
    machine.dma.page[offset] = value;
    if (offset == 0x23) {
        StartMicrowire(time);
        LogWrite(0x22, PageWord(0x22) | (PageWord(0x24) << 16), time);
        return;
    }
    LogWrite(static_cast<int>(offset), value, time);
}

void WriteWord(uint32_t address, uint16_t value, int32_t time) {
    const uint32_t offset = address & 0xFE;
    if (!WritableWord(offset)) return;
    machine.dma.page[offset] = static_cast<uint8_t>(value >> 8);
    machine.dma.page[offset + 1] = static_cast<uint8_t>(value);
    if (offset == 0x22) {
        StartMicrowire(time);
        LogWrite(0x22, value | (PageWord(0x24) << 16), time);
        return;
    }
    LogWrite(static_cast<int>(offset), value, time);
}

const IoRegisterTable dmaPage = UniformPage(ReadByte, WriteByte, ReadWord, WriteWord);

}  // namespace

void DmaSync(int32_t time) {
    if (!machine.dma.frameStarted || machine.dma.soundFrameTime > time) return;
    if (machine.dma.periodPhase > machine.dma.samplePeriod) machine.dma.periodPhase = 0;
    int32_t remaining = time - machine.dma.soundFrameTime;
    for (;;) {
        const int32_t toSample = machine.dma.samplePeriod - machine.dma.periodPhase;
        const int32_t toEvent = machine.dma.log[machine.dma.current].delay - machine.dma.elapsed;
        if (remaining < toSample && remaining < toEvent) {
            machine.dma.soundFrameTime += remaining;
            machine.dma.periodPhase += remaining;
            machine.dma.elapsed += remaining;
            return;
        }
        if (toEvent <= toSample) {
            machine.dma.soundFrameTime += toEvent;
            machine.dma.periodPhase += toEvent;
            remaining -= toEvent;
            Apply(machine.dma.log[machine.dma.current]);
            ++machine.dma.current;
            machine.dma.elapsed = 0;
            // Writes logged at the same cycle are due now as well.
            if (remaining == 0 && machine.dma.log[machine.dma.current].delay == 0) continue;
        } else {
            machine.dma.soundFrameTime += toSample;
            machine.dma.elapsed += toSample;
            remaining -= toSample;
            machine.dma.periodPhase = 0;
            ProduceSample();
        }
        if (remaining == 0) return;
    }
}

int32_t DmaSignalStep(int32_t now) {
    if (!machine.dma.signalStale && now < machine.dma.nextSignalTime)
        return machine.dma.nextSignalTime;
    DmaSync(now);
    machine.dma.signalStale = false;
    // Always ahead of now, so that the scheduler moves on.
    machine.dma.nextSignalTime = std::max(PredictFrameEnd(), now + 1);
    return machine.dma.nextSignalTime;
}

void DmaFrameStart() {
    machine.dma.signalStale = true;
    machine.dmaSoundEventTime = INT32_MIN;
    machine.dma.soundFrameTime = 0;
    ClearLog();
    machine.dma.periodPhase = 0;
    machine.dma.sampleCount = 0;
    machine.dma.frameStarted = true;
}

void DmaFrameEnd() {
    if (!machine.dma.frameStarted) DmaFrameStart();
    DmaSync(machine.currentFrame.frameCycles);
    machine.dma.frameStarted = false;
    if (machine.dma.microwireShifting) {
        machine.dma.microwireEnd -= machine.currentFrame.frameCycles;
        machine.dma.microwireShifting = machine.dma.microwireEnd > 0;
    }
}

void DmaMix(int32_t* mix, int count) {
    if (count <= 0 || machine.dma.sampleCount == 0) return;
    const uint32_t step =
        static_cast<uint32_t>(machine.dma.sampleCount) * 65536u / static_cast<uint32_t>(count);
    uint32_t position = 0;
    for (int i = 0; i < count; ++i) {
        mix[i] +=
            machine.dma
                .frameSamples[std::min<uint32_t>(position >> 16, machine.dma.sampleCount - 1)];
        position += step;
    }
}

void DmaReset() {
    machine.dma.soundFrameStart = machine.dma.soundFrameEnd = machine.dma.soundDmaAddress = 0;
    Control() = 0;
    Mode() = 0;
    machine.dma.samplePeriod = 160;
    ClearLog();
    machine.dma.signalStale = true;
    machine.dmaSoundEventTime = INT32_MIN;
}

namespace {

// The LMC1992's start: no attenuation, flat tone, the YM mixed in.
void LmcPowerOn() {
    machine.dma.microwireShifting = false;
    machine.dma.microwireEnd = 0;
    machine.dma.masterVolume = MasterVolumeMax;
    machine.dma.bass = machine.dma.treble = ToneFlat;
    machine.dma.ymMix = YmMixed;
    machine.dma.bassState = machine.dma.trebleState = 0;
}

// 2 dB a step.
float Decibels(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

void LmcMixYm(int32_t* block, int count) {
    if (machine.dma.ymMix == YmMixed) return;
    // 0: the YM 12 dB down; 2 (and the reserved 3): not mixed.
    const int shift = machine.dma.ymMix == 0 ? 2 : 31;
    for (int i = 0; i < count; ++i) block[i] = shift == 31 ? 0 : block[i] / (1 << shift);
}

void LmcOutput(int32_t* block, int count) {
    if (machine.dma.bass != ToneFlat || machine.dma.treble != ToneFlat) {
        // First-order shelves: below about 100 Hz for the bass, above about
        // 10 kHz for the treble, each boosted or cut by its setting.
        constexpr float BassPole = 0.01415f;   // 1 - exp(-2 pi 100 / 44100)
        constexpr float TreblePole = 0.7595f;  // 1 - exp(-2 pi 10000 / 44100)
        const float bassGain =
            Decibels(2.0f * static_cast<float>(machine.dma.bass - ToneFlat)) - 1.0f;
        const float trebleGain =
            Decibels(2.0f * static_cast<float>(machine.dma.treble - ToneFlat)) - 1.0f;
        for (int i = 0; i < count; ++i) {
            const float x = static_cast<float>(block[i]);
            machine.dma.bassState += BassPole * (x - machine.dma.bassState);
            machine.dma.trebleState += TreblePole * (x - machine.dma.trebleState);
            const float y =
                x + bassGain * machine.dma.bassState + trebleGain * (x - machine.dma.trebleState);
            block[i] = static_cast<int32_t>(std::lround(std::clamp(y, -1e9f, 1e9f)));
        }
    }
    if (machine.dma.masterVolume == MasterVolumeMax) return;
    // In 1/65536ths: 2 dB a step below 40.
    const int64_t gain = std::lround(
        65536.0f *
        Decibels(-2.0f * static_cast<float>(MasterVolumeMax - machine.dma.masterVolume)));
    for (int i = 0; i < count; ++i) block[i] = static_cast<int32_t>(block[i] * gain / 65536);
}

DmaSoundState DmaSavedState() {
    DmaSoundState s = machine.dma;
    if (!s.microwireShifting) s.microwireEnd = -1;
    return s;
}

bool DmaLoadState(const DmaSoundState& saved, int32_t version) {
    DmaReset();
    // Volumes scale samples in a signed multiply; the time and phase drive
    // the sample loop.
    constexpr int32_t MaxVolume = 256;
    if (saved.volumeLeft < 0 || saved.volumeLeft > MaxVolume || saved.volumeRight < 0 ||
        saved.volumeRight > MaxVolume || !FrameTimeFits(saved.soundFrameTime) ||
        saved.periodPhase < 0 || saved.periodPhase > RatePeriods[0])
        return false;
    std::memcpy(machine.dma.page, saved.page, 256);
    machine.dma.soundFrameStart = saved.soundFrameStart & AddressMask;
    machine.dma.soundFrameEnd = saved.soundFrameEnd & AddressMask;
    machine.dma.soundDmaAddress = saved.soundDmaAddress & AddressMask;
    machine.dma.volumeLeft = saved.volumeLeft;
    machine.dma.volumeRight = saved.volumeRight;
    machine.dma.soundFrameTime = saved.soundFrameTime;
    machine.dma.periodPhase = saved.periodPhase;
    // A period the engine cannot have would stall it or divide nothing.
    const int32_t period = saved.samplePeriod;
    machine.dma.samplePeriod =
        std::find(std::begin(RatePeriods), std::end(RatePeriods), period) != std::end(RatePeriods)
            ? period
            : RatePeriods[machine.dma.page[0x21] & 3];
    LmcPowerOn();
    if (version >= 2) {
        const int32_t end = saved.microwireEnd;
        // A shift lasts 128 cycles: an end beyond that is not one.
        machine.dma.microwireShifting =
            end > 0 && end <= machine.dma.soundFrameTime + 2 * FrameCycles;
        machine.dma.microwireEnd = machine.dma.microwireShifting ? end : 0;
        machine.dma.masterVolume = std::clamp(saved.masterVolume, 0, MasterVolumeMax);
        machine.dma.bass = std::clamp(saved.bass, 0, ToneMax);
        machine.dma.treble = std::clamp(saved.treble, 0, ToneMax);
        machine.dma.ymMix = saved.ymMix & 3;
        // The tone filters' memory; anything not a finite level starts them afresh.
        if (std::isfinite(saved.bassState) && std::isfinite(saved.trebleState)) {
            machine.dma.bassState = std::clamp(saved.bassState, -1e9f, 1e9f);
            machine.dma.trebleState = std::clamp(saved.trebleState, -1e9f, 1e9f);
        }
    }
    return true;
}

void DmaPowerOn() {
    for (int i = 0; i < 256; ++i) machine.dma.page[i] = (i & 1) ? 0x00 : 0xFF;
    for (int i = 0x21; i <= 0x25; ++i) machine.dma.page[i] = 0;
    // The microwire mask starts as the usual one, so that a command sent
    // without setting it still reaches the LMC1992.
    machine.dma.page[0x24] = 0x07;
    machine.dma.page[0x25] = 0xFF;
    machine.dma.soundFrameStart = machine.dma.soundFrameEnd = machine.dma.soundDmaAddress = 0;
    machine.dma.samplePeriod = 160;
    machine.dma.periodPhase = 0;
    machine.dma.soundFrameTime = 0;
    machine.dma.volumeLeft = machine.dma.volumeRight = 256;
    LmcPowerOn();
    machine.dma.sampleCount = 0;
    // Power-on starts a frame, so that writes of the first frame are kept.
    machine.dma.frameStarted = true;
    ClearLog();
    machine.dma.signalStale = true;
    machine.dmaSoundEventTime = INT32_MIN;
    machine.dma.nextSignalTime = DmaLogEnd;
    IoMapPage(DmaSoundPage, &dmaPage);
}
