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
};
extern DmaSoundState dma;

// Runs the engine up to a cycle time of the current frame.
void DmaSync(int32_t time);
// The scheduler's step: when the last write or the predicted end of a sound
// frame has come, runs the engine to `now` (raising the end-of-frame signals
// at Timer A and GPIP 7) and predicts the next; returns its frame time, or
// 0x7FFFFFFF when nothing plays.
int32_t DmaSignalStep(int32_t now);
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

// Snapshot payload: version 2, the page, then frame start, frame end, DMA
// address, left and right volume, frame time, period phase, sample period,
// and from version 2 the microwire's shift end (or -1 when idle), master
// volume, bass, treble and mix, all as 32-bit little-endian integers.
// Loading resets first and returns false when the payload is too short for
// its version.
void DmaSaveState(std::vector<uint8_t>& out);
bool DmaLoadState(const uint8_t* data, size_t size);
constexpr size_t DmaPayloadBytesV1 = 4 + 256 + 8 * 4;
constexpr size_t DmaPayloadBytes = DmaPayloadBytesV1 + 7 * 4;

// Start-of-program state and page 0xFF8900 installed (the bus maps it on an
// STE only).
void DmaPowerOn();
