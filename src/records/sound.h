// Records of the YM2149, the STE's DMA sound and Microwire, and the mix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fields.h"

// One write: cycles since the previous entry (the first: since the frame
// start), register 0-15, value.
struct YmLogEntry {
    int32_t delay;
    int32_t reg;
    int32_t value;
};

// Delay of the entry that closes a log; no sample period reaches it.
constexpr int32_t YmLogEnd = 0x7FFFFF;
// Writes one frame can log. A data write costs the CPU at least 8 cycles, so
// a 160,256-cycle frame makes at most about 20,000 of them.
constexpr int YmLogCapacity = 20480;

// When a frame writes more than the capacity, the log keeps its first
// YmLogCapacity writes; of the later ones only each register's last value
// survives: closing the log appends those in register order, the first of
// them at the time of the frame's last write, the rest with no delay. The
// generator therefore still ends the frame in the state the program left.
struct YmWriteLogT {
    YmLogEntry entries[YmLogCapacity + 16 + 1];  // writes, folded overflow, closing entry
    int count;                                   // entries in use, without the closing entry
    int32_t lastTime;                            // frame time of the last logged write
    int32_t lateTime;                            // frame time of the last write past the capacity
    uint16_t lateMask;                           // registers written past the capacity
    uint8_t lateValue[16];
};

struct YmChannel {
    uint32_t phase;
    uint32_t step;
    uint32_t toneOff;    // 0xFFFF when the mixer disables the tone
    uint32_t noiseOff;   // 0xFFFF when the mixer disables the noise
    uint32_t amplitude;  // fixed amplitude from the volume register
    bool useEnvelope;
    bool operator==(const YmChannel&) const = default;
};

struct YmGenerator {
    double cyclesPerSampleQ12;  // CPU cycles per sample x 4096
    double clock;               // chip clock in Hz
    double sampleRate;
    uint8_t regs[14];  // registers 0-13 masked as written
    YmChannel channel[3];
    uint32_t noiseAccumulator;  // 16.16
    uint32_t noiseStep;
    uint32_t noiseShift;   // 17-bit shift register
    uint32_t noiseOutput;  // 0 or 0xFFFF
    uint32_t envelopePhase;
    uint32_t envelopeStep;
    bool firstCycleDone;
    int shape;
    uint32_t envelopeAmplitude;
    uint32_t sampleCarry;  // elapsed part of the sample period, cycles x 4096
    bool envelopeRestarted;
    bool resetPending;
    bool operator==(const YmGenerator&) const = default;
};

constexpr int DmaMaxFrameSamples = 1001;
constexpr int32_t DmaLogEnd = 0x7FFFFFFF;
constexpr int DmaLogCapacity = 20480;

struct DmaLogEntry {
    int32_t delay;   // cycles since the previous entry
    int32_t offset;  // register offset in the page
    int32_t value;   // byte or word written
};

struct DmaSoundState {
    uint8_t page[256];  // the register page as stored, in 68000 byte order
    uint32_t soundFrameStart;
    uint32_t soundFrameEnd;
    uint32_t soundDmaAddress;
    int32_t samplePeriod;  // CPU cycles per sample
    int32_t periodPhase;
    int32_t soundFrameTime;
    int32_t volumeLeft;  // 0-128 through the microwire; 256 until the first command
    int32_t volumeRight;
    DmaLogEntry log[DmaLogCapacity + 1];  // writes, then the closing entry
    int logCount;                         // writes in the log
    int32_t logTime;                      // frame time of the last logged write
    int current;                          // entry the engine waits for
    int32_t elapsed;                      // cycles of the current entry already passed
    int32_t frameSamples[DmaMaxFrameSamples];
    int sampleCount;
    bool frameStarted;
    // The microwire interface: a write to the data register shifts its 16
    // bits out, one every 8 cycles, until `microwireEnd` (a frame time).
    bool microwireShifting;
    int32_t microwireEnd;
    // The LMC1992 behind it: master volume 0-40 (2 dB steps, 40 = 0 dB),
    // bass and treble 0-12 (2 dB steps, 6 = flat), YM mix 0-3.
    int32_t masterVolume;
    int32_t bass;
    int32_t treble;
    int32_t ymMix;
    float bassState;  // the tone filters' memory
    float trebleState;
    bool signalStale;        // the next end of frame must be computed again
    int32_t nextSignalTime;  // frame time of the next end of frame
    // In the order of the "DAC!" chunk; the frame's log and samples are
    // emptied at each frame start and the signal is predicted again.
    template <class V>
    void Fields(V& v) {
        v("page", page);
        v("soundFrameStart", soundFrameStart);
        v("soundFrameEnd", soundFrameEnd);
        v("soundDmaAddress", soundDmaAddress);
        v("volumeLeft", volumeLeft);
        v("volumeRight", volumeRight);
        v("soundFrameTime", soundFrameTime);
        v("periodPhase", periodPhase);
        v("samplePeriod", samplePeriod);
        v.Since(2);
        v("microwireEnd", microwireEnd);  // -1 in the chunk while no shift runs
        v.Skip("microwireShifting", microwireShifting);
        v("masterVolume", masterVolume);
        v("bass", bass);
        v("treble", treble);
        v("ymMix", ymMix);
        v("bassState", bassState);
        v("trebleState", trebleState);
        v.Skip("log", log);
        v.Skip("logCount", logCount);
        v.Skip("logTime", logTime);
        v.Skip("current", current);
        v.Skip("elapsed", elapsed);
        v.Skip("frameSamples", frameSamples);
        v.Skip("sampleCount", sampleCount);
        v.Skip("frameStarted", frameStarted);
        v.Skip("signalStale", signalStale);
        v.Skip("nextSignalTime", nextSignalTime);
    }
};

constexpr int SoundMaxBlock = 4096;
constexpr int SoundFrameSamples = 881;

// The mix follows the machine configuration (bus/machine_config.h:
// YM2149, DMA sound, drive noise, fast disk, low-pass), read every frame so a
// change acts at once.
struct SoundMixState {
    int32_t lowPassHistory[2];  // the last two inputs of the filter: [0] newest
    // Samples owed beyond whole ones by frames whose length is not a whole
    // number of samples, in units of 1 / 8,021,247 sample.
    int64_t sampleRemainder;
    // The frame's block, rebuilt at each frame end.
    int32_t mix[SoundMaxBlock];
    int16_t output[SoundMaxBlock];
    int lastBlockCount;
    // "SND!" keeps the filter, "IT! " the fraction (see the chunks).
    template <class V>
    void Fields(V& v) {
        v("lowPassHistory", lowPassHistory);
        v("sampleRemainder", sampleRemainder);
        v.Skip("mix", mix);
        v.Skip("output", output);
        v.Skip("lastBlockCount", lastBlockCount);
    }
};
