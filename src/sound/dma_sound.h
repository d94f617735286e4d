// STE DMA sound: the register page at 0xFF8900 and the engine that fetches
// 8-bit samples from emulated RAM. Register writes are logged with their
// cycle times; the engine runs forward to a time on every register read and
// to the frame's end, applying the writes at their times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
extern DmaSoundState dma;

// Runs the engine up to a cycle time of the current frame.
void DmaSync(int32_t time);
// The scheduler's step: when the last write or the predicted end of a sound
// frame has come, runs the engine to `now` (raising the end-of-frame signals
// at Timer A and GPIP 7) and predicts the next; returns its frame time, or
// 0x7FFFFFFF when nothing plays.
int32_t DmaSignalStep(int32_t now);
// When the scheduler next calls DmaSignalStep; INT32_MIN (at once) after a
// register write or at a frame start.
extern int32_t DmaSoundEventTime;
// Frame start: log emptied, time, phase and samples back to 0.
void DmaFrameStart();
// Frame end: the engine runs to the end of the frame.
void DmaFrameEnd();
// Adds the frame's DMA samples, stretched over `count` output samples.
void DmaMix(int32_t* mix, int count);
// The LMC1992 stage of the STE's output: scales a block of YM2149 samples by
// the mix setting, and applies tone and master volume to the whole mix. With
// their start values both leave the samples as they are.
void LmcMixYm(int32_t* block, int count);
void LmcOutput(int32_t* block, int count);

// Machine reset: addresses, control and mode 0, 50 kHz, log emptied.
void DmaReset();

// Version of the DMA sound's field list (DmaSoundState::Fields).
constexpr int32_t DmaStateVersion = 2;
// The record as the chunk holds it: the Microwire's shift end -1 while no
// shift runs.
DmaSoundState DmaSavedState();
// Resets, then takes the listed fields of `saved` (those of version 2 only
// from a chunk of that version; version 1 has the LMC1992's start values).
// False, the engine left reset, for volumes, a frame time or a phase the
// engine cannot have; a period it cannot have takes the mode register's,
// Microwire ends out of reach end the shift, tone filter memory that is not
// a finite level starts afresh.
bool DmaLoadState(const DmaSoundState& saved, int32_t version);

// Start-of-program state and page 0xFF8900 installed (the bus maps it on an
// STE only).
void DmaPowerOn();
