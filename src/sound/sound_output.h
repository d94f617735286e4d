// Sound output: each frame's block of 16-bit mono samples at 44,100 Hz,
// mixed from the YM2149, the drive noise and the STE DMA sound, filtered,
// clamped and written to the host's sound device (the frame driver hands the
// same block to a running recording).
// Writing waits for room in the device's 8192-byte buffer, which paces the
// emulation to real time.
#pragma once

#include <cstdint>

constexpr int SoundMaxBlock = 4096;
constexpr int SoundFrameSamples = 881;

// The mix follows the machine configuration (bus/machine_config.h:
// YM2149, DMA sound, drive noise, fast disk, low-pass), read every frame so a
// change acts at once.
struct SoundOutputState {
    bool soundReady;  // the device is open
    bool soundPlaying;
    int32_t writeOffset;  // bytes, 0-8191: where the next block goes in the buffer
    int32_t lastPlayCursor;
    bool lastPlayValid;
    int64_t startNs;  // when playing started (the play position's clock)
    int32_t mix[SoundMaxBlock];
    int16_t output[SoundMaxBlock];
    int lastBlockCount;
    int32_t lowPassHistory[2];  // the last two inputs of the filter: [0] newest
    int64_t nextFrameNs;        // pacing by the clock when there is no device
    int32_t mostQueued;         // the most bytes the device held after a write
};
extern SoundOutputState soundOutput;
// Set once a failed device has been reported: later starts stay quiet.
extern bool soundDeviceFailureTold;

// Opens the host's sound device. On failure it shows the "Audio Error"
// message and the program runs silent; always returns true. stickyFocus:
// "bSoundStickyFocus", the sound goes on while the window has no focus.
bool SoundInit(bool stickyFocus = false);
// Releases the device.
void SoundShutdown();
// Starts playing from an empty buffer (the machine starts or resumes).
void SoundStart();
// Stops playing (menu, stopped machine).
void SoundStop();
// Writes a block, first waiting for room when asked and playing.
void SoundWrite(const int16_t* samples, int32_t byteCount, bool waitForRoom);
// Samples the device played since the previous call (VBL-sync mode).
int SamplesForVblSync();
// The machine's part of the frame end: closes the YM log, runs the DMA sound
// to the frame end and mixes the frame's samples into soundOutput.output
// (lastBlockCount of them: 881 at 50 Hz).
void SoundFrame();
// The host's part, from the frame driver: the block goes to the device,
// waiting for room (which paces the run) or, when the display's blanks pace
// it (vblSync), stretched to the samples the device played since the last
// frame. muted: fast-forward, nothing queued.
void SoundOutputFrame(bool vblSync, bool muted);
// Low-pass filter over a block, continuing the stream of earlier blocks.
void SoundLowPass(int32_t* block, int count);
// Draws the output block as a waveform over ST lines 22-277 of the picture
// (one ST line = 2 x frameStep bytes).
void DrawSoundView(uint16_t* pixels, int32_t frameStep, int count);

// The fraction of a sample owed by frames whose length is not a whole
// number of samples, in units of 1 / 8,021,247 sample (0 to 8,021,246); kept
// by snapshots so that a resumed run produces the same number of samples.
int64_t SoundSampleRemainder();
void SoundSetSampleRemainder(int64_t owed);

// Start-of-program state of the sound chips, the drive noise and the output
// buffers (the device is kept).
void SoundPowerOn();
