#include "sound/dma_sound.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "bus/frame.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "sound/sound_chip_support.h"

DmaSoundState dma;
int32_t DmaSoundEventTime = NoEventTime;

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
    return static_cast<uint16_t>((dma.page[offset] << 8) | dma.page[offset + 1]);
}

// A microwire register as read at `time`. The data register shifts left as
// its bits go out (the first at once) and reads 0 when all are out; the mask
// rotates left with it and so comes back to its written value.
uint16_t MicrowireRead(int offset, int32_t time) {
    const uint16_t v = PageWord(offset);
    const bool data = offset == 0x22;
    if (!dma.microwireShifting || time >= dma.microwireEnd) return data ? 0 : v;
    const int32_t elapsed =
        std::max(time - (dma.microwireEnd - MicrowireBits * MicrowireBitCycles), 0);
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
            dma.ymMix = value & 3;
            break;
        case 1:
            dma.bass = std::min(value & 0x0F, ToneMax);
            break;
        case 2:
            dma.treble = std::min(value & 0x0F, ToneMax);
            break;
        case 3:
            dma.masterVolume = std::min(value, MasterVolumeMax);
            break;
        case 4:
            dma.volumeRight = 128 * std::min(value & 0x1F, 20) / 20;
            break;
        case 5:
            dma.volumeLeft = 128 * std::min(value & 0x1F, 20) / 20;
            break;
        default:
            break;
    }
}

uint8_t& Control() { return dma.page[0x01]; }
uint8_t& Mode() { return dma.page[0x21]; }
bool Playing() { return Control() & 1; }

uint32_t AddressAt(int offset) {
    return ((dma.page[offset] & 0x3Fu) << 16) | (dma.page[offset + 2] << 8) |
           (dma.page[offset + 4] & 0xFEu);
}

void ShowCounter() {
    dma.page[0x09] = static_cast<uint8_t>((dma.soundDmaAddress >> 16) & 0x3F);
    dma.page[0x0B] = static_cast<uint8_t>(dma.soundDmaAddress >> 8);
    dma.page[0x0D] = static_cast<uint8_t>(dma.soundDmaAddress & 0xFE);
}

void ProduceSample() {
    if (dma.sampleCount >= DmaMaxFrameSamples) return;
    int32_t value = 0;
    if (Playing()) {
        const uint32_t a = dma.soundDmaAddress;
        if (Mode() & 0x80) {
            value = static_cast<int8_t>(RamByte(a)) * 128;
            dma.soundDmaAddress = (a + 1) & AddressMask;
        } else {
            value = static_cast<int8_t>(RamByte(a)) * dma.volumeLeft +
                    static_cast<int8_t>(RamByte((a + 1) & AddressMask)) * dma.volumeRight;
            dma.soundDmaAddress = (a + 2) & AddressMask;
        }
        if (dma.soundDmaAddress == dma.soundFrameEnd) {
            dma.soundDmaAddress = dma.soundFrameStart;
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
    dma.frameSamples[dma.sampleCount++] = value;
}

void Apply(const DmaLogEntry& e) {
    const uint8_t low = static_cast<uint8_t>(e.value);
    switch (e.offset & 0xFE) {
        case 0x00:
            Control() = low & 3;
            MfpSetSoundActive(Playing());
            if (Playing()) {
                dma.soundDmaAddress = dma.soundFrameStart;
                ShowCounter();
            }
            break;
        case 0x02:
        case 0x04:
        case 0x06: {
            const int at = (e.offset & 0xFE) + 1;
            dma.page[at] = at == 0x03 ? (low & 0x3F) : at == 0x07 ? (low & 0xFE) : low;
            dma.soundFrameStart = AddressAt(0x03);
            if (!Playing()) {
                dma.soundDmaAddress = dma.soundFrameStart;
                ShowCounter();
            }
            break;
        }
        case 0x0E:
        case 0x10:
        case 0x12: {
            const int at = (e.offset & 0xFE) + 1;
            dma.page[at] = at == 0x0F ? (low & 0x3F) : at == 0x13 ? (low & 0xFE) : low;
            dma.soundFrameEnd = AddressAt(0x0F);
            break;
        }
        case 0x20:
            Mode() = low & 0x83;
            dma.samplePeriod = RatePeriods[Mode() & 3];
            dma.periodPhase = std::min(dma.periodPhase, dma.samplePeriod);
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
    dma.logCount = 0;
    dma.logTime = dma.soundFrameTime;
    dma.current = 0;
    dma.elapsed = 0;
    dma.log[0] = {DmaLogEnd, 0, 0};
}

void LogWrite(int offset, int32_t value, int32_t time) {
    if (dma.logCount >= DmaLogCapacity) {
        // No room: the register takes effect at once (the page already holds it).
        DmaSync(time);
        Apply({0, offset, value});
        return;
    }
    const int32_t delay = std::max(time - dma.logTime, 0);
    dma.log[dma.logCount++] = {delay, offset, value};
    dma.logTime += delay;
    dma.log[dma.logCount] = {DmaLogEnd, 0, 0};
    // The write may move the next end of frame: the scheduler runs the
    // engine to now and plans again after this instruction.
    dma.signalStale = true;
    DmaSoundEventTime = INT32_MIN;
    EndTimeSlice();
}

// Frame time of the sample that ends the playing sound frame, from the
// engine's state with no further writes; 0x7FFFFFFF when nothing plays.
int32_t PredictFrameEnd() {
    // With the frame's samples used up the address waits for the next frame.
    if (!Playing() || dma.sampleCount >= DmaMaxFrameSamples) return DmaLogEnd;
    const uint32_t step = (Mode() & 0x80) ? 1 : 2;
    uint32_t bytes = (dma.soundFrameEnd - dma.soundDmaAddress) & AddressMask;
    if (bytes == 0) bytes = AddressMask + 1;
    const int64_t samples = (bytes + step - 1) / step;
    const int64_t time = int64_t{dma.soundFrameTime} + (dma.samplePeriod - dma.periodPhase) +
                         (samples - 1) * dma.samplePeriod;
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
    return ByteRegister(offset) ? dma.page[offset] : 0xFF;
}

uint16_t ReadWord(uint32_t address, int32_t time) {
    const uint32_t offset = address & 0xFE;
    DmaSync(time);
    if (offset == 0x22 || offset == 0x24) return MicrowireRead(static_cast<int>(offset), time);
    if (offset <= 0x12 || offset == 0x20)
        return static_cast<uint16_t>((dma.page[offset] << 8) | dma.page[offset + 1]);
    return 0xFFFF;
}

// A data write starts shifting (again, when a shift is under way).
void StartMicrowire(int32_t time) {
    dma.microwireShifting = true;
    dma.microwireEnd = time + MicrowireBits * MicrowireBitCycles;
}

void WriteByte(uint32_t address, uint8_t value, int32_t time) {
    const uint32_t offset = address & 0xFF;
    if (!WritableByte(offset)) return;
    dma.page[offset] = value;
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
    dma.page[offset] = static_cast<uint8_t>(value >> 8);
    dma.page[offset + 1] = static_cast<uint8_t>(value);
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
    if (!dma.frameStarted || dma.soundFrameTime > time) return;
    if (dma.periodPhase > dma.samplePeriod) dma.periodPhase = 0;
    int32_t remaining = time - dma.soundFrameTime;
    for (;;) {
        const int32_t toSample = dma.samplePeriod - dma.periodPhase;
        const int32_t toEvent = dma.log[dma.current].delay - dma.elapsed;
        if (remaining < toSample && remaining < toEvent) {
            dma.soundFrameTime += remaining;
            dma.periodPhase += remaining;
            dma.elapsed += remaining;
            return;
        }
        if (toEvent <= toSample) {
            dma.soundFrameTime += toEvent;
            dma.periodPhase += toEvent;
            remaining -= toEvent;
            Apply(dma.log[dma.current]);
            ++dma.current;
            dma.elapsed = 0;
            // Writes logged at the same cycle are due now as well.
            if (remaining == 0 && dma.log[dma.current].delay == 0) continue;
        } else {
            dma.soundFrameTime += toSample;
            dma.elapsed += toSample;
            remaining -= toSample;
            dma.periodPhase = 0;
            ProduceSample();
        }
        if (remaining == 0) return;
    }
}

int32_t DmaSignalStep(int32_t now) {
    if (!dma.signalStale && now < dma.nextSignalTime) return dma.nextSignalTime;
    DmaSync(now);
    dma.signalStale = false;
    // Always ahead of now, so that the scheduler moves on.
    dma.nextSignalTime = std::max(PredictFrameEnd(), now + 1);
    return dma.nextSignalTime;
}

void DmaFrameStart() {
    dma.signalStale = true;
    DmaSoundEventTime = INT32_MIN;
    dma.soundFrameTime = 0;
    ClearLog();
    dma.periodPhase = 0;
    dma.sampleCount = 0;
    dma.frameStarted = true;
}

void DmaFrameEnd() {
    if (!dma.frameStarted) DmaFrameStart();
    DmaSync(CurrentFrame.frameCycles);
    dma.frameStarted = false;
    if (dma.microwireShifting) {
        dma.microwireEnd -= CurrentFrame.frameCycles;
        dma.microwireShifting = dma.microwireEnd > 0;
    }
}

void DmaMix(int32_t* mix, int count) {
    if (count <= 0 || dma.sampleCount == 0) return;
    const uint32_t step =
        static_cast<uint32_t>(dma.sampleCount) * 65536u / static_cast<uint32_t>(count);
    uint32_t position = 0;
    for (int i = 0; i < count; ++i) {
        mix[i] += dma.frameSamples[std::min<uint32_t>(position >> 16, dma.sampleCount - 1)];
        position += step;
    }
}

void DmaReset() {
    dma.soundFrameStart = dma.soundFrameEnd = dma.soundDmaAddress = 0;
    Control() = 0;
    Mode() = 0;
    dma.samplePeriod = 160;
    ClearLog();
    dma.signalStale = true;
    DmaSoundEventTime = INT32_MIN;
}

namespace {

// The LMC1992's start: no attenuation, flat tone, the YM mixed in.
void LmcPowerOn() {
    dma.microwireShifting = false;
    dma.microwireEnd = 0;
    dma.masterVolume = MasterVolumeMax;
    dma.bass = dma.treble = ToneFlat;
    dma.ymMix = YmMixed;
    dma.bassState = dma.trebleState = 0;
}

// 2 dB a step.
float Decibels(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

void LmcMixYm(int32_t* block, int count) {
    if (dma.ymMix == YmMixed) return;
    // 0: the YM 12 dB down; 2 (and the reserved 3): not mixed.
    const int shift = dma.ymMix == 0 ? 2 : 31;
    for (int i = 0; i < count; ++i) block[i] = shift == 31 ? 0 : block[i] / (1 << shift);
}

void LmcOutput(int32_t* block, int count) {
    if (dma.bass != ToneFlat || dma.treble != ToneFlat) {
        // First-order shelves: below about 100 Hz for the bass, above about
        // 10 kHz for the treble, each boosted or cut by its setting.
        constexpr float BassPole = 0.01415f;   // 1 - exp(-2 pi 100 / 44100)
        constexpr float TreblePole = 0.7595f;  // 1 - exp(-2 pi 10000 / 44100)
        const float bassGain = Decibels(2.0f * static_cast<float>(dma.bass - ToneFlat)) - 1.0f;
        const float trebleGain = Decibels(2.0f * static_cast<float>(dma.treble - ToneFlat)) - 1.0f;
        for (int i = 0; i < count; ++i) {
            const float x = static_cast<float>(block[i]);
            dma.bassState += BassPole * (x - dma.bassState);
            dma.trebleState += TreblePole * (x - dma.trebleState);
            const float y = x + bassGain * dma.bassState + trebleGain * (x - dma.trebleState);
            block[i] = static_cast<int32_t>(std::lround(std::clamp(y, -1e9f, 1e9f)));
        }
    }
    if (dma.masterVolume == MasterVolumeMax) return;
    // In 1/65536ths: 2 dB a step below 40.
    const int64_t gain = std::lround(
        65536.0f * Decibels(-2.0f * static_cast<float>(MasterVolumeMax - dma.masterVolume)));
    for (int i = 0; i < count; ++i) block[i] = static_cast<int32_t>(block[i] * gain / 65536);
}

DmaSoundState DmaSavedState() {
    DmaSoundState s = dma;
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
    std::memcpy(dma.page, saved.page, 256);
    dma.soundFrameStart = saved.soundFrameStart & AddressMask;
    dma.soundFrameEnd = saved.soundFrameEnd & AddressMask;
    dma.soundDmaAddress = saved.soundDmaAddress & AddressMask;
    dma.volumeLeft = saved.volumeLeft;
    dma.volumeRight = saved.volumeRight;
    dma.soundFrameTime = saved.soundFrameTime;
    dma.periodPhase = saved.periodPhase;
    // A period the engine cannot have would stall it or divide nothing.
    const int32_t period = saved.samplePeriod;
    dma.samplePeriod =
        std::find(std::begin(RatePeriods), std::end(RatePeriods), period) != std::end(RatePeriods)
            ? period
            : RatePeriods[dma.page[0x21] & 3];
    LmcPowerOn();
    if (version >= 2) {
        const int32_t end = saved.microwireEnd;
        // A shift lasts 128 cycles: an end beyond that is not one.
        dma.microwireShifting = end > 0 && end <= dma.soundFrameTime + 2 * FrameCycles;
        dma.microwireEnd = dma.microwireShifting ? end : 0;
        dma.masterVolume = std::clamp(saved.masterVolume, 0, MasterVolumeMax);
        dma.bass = std::clamp(saved.bass, 0, ToneMax);
        dma.treble = std::clamp(saved.treble, 0, ToneMax);
        dma.ymMix = saved.ymMix & 3;
        // The tone filters' memory; anything not a finite level starts them afresh.
        if (std::isfinite(saved.bassState) && std::isfinite(saved.trebleState)) {
            dma.bassState = std::clamp(saved.bassState, -1e9f, 1e9f);
            dma.trebleState = std::clamp(saved.trebleState, -1e9f, 1e9f);
        }
    }
    return true;
}

void DmaPowerOn() {
    for (int i = 0; i < 256; ++i) dma.page[i] = (i & 1) ? 0x00 : 0xFF;
    for (int i = 0x21; i <= 0x25; ++i) dma.page[i] = 0;
    // The microwire mask starts as the usual one, so that a command sent
    // without setting it still reaches the LMC1992.
    dma.page[0x24] = 0x07;
    dma.page[0x25] = 0xFF;
    dma.soundFrameStart = dma.soundFrameEnd = dma.soundDmaAddress = 0;
    dma.samplePeriod = 160;
    dma.periodPhase = 0;
    dma.soundFrameTime = 0;
    dma.volumeLeft = dma.volumeRight = 256;
    LmcPowerOn();
    dma.sampleCount = 0;
    // Power-on starts a frame, so that writes of the first frame are kept.
    dma.frameStarted = true;
    ClearLog();
    dma.signalStale = true;
    DmaSoundEventTime = INT32_MIN;
    dma.nextSignalTime = DmaLogEnd;
    IoMapPage(DmaSoundPage, &dmaPage);
}
