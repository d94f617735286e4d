// The machine's part of the sound: each frame's block of 16-bit mono samples
// at 44,100 Hz, mixed from the YM2149, the drive noise and the STE DMA sound
// and filtered, and what of that carries from one frame to the next (the
// filter's memory, the fraction of a sample owed). The host's part, the
// device and its pacing, is sound_output.
#pragma once

#include <cstdint>

#include "base/fields.h"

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
extern SoundMixState soundMix;

// The machine's part of the frame end: closes the YM log, runs the DMA sound
// to the frame end and mixes the frame's samples into soundMix.output
// (lastBlockCount of them: 881 at 50 Hz).
void SoundFrame();
// Low-pass filter over a block, continuing the stream of earlier blocks.
void SoundLowPass(int32_t* block, int count);

// The fraction of a sample owed (0 to 8,021,246); kept by snapshots so that
// a resumed run produces the same number of samples.
int64_t SoundSampleRemainder();
void SoundSetSampleRemainder(int64_t owed);

// Start-of-program state of the sound chips, the drive noise and the mix.
void SoundPowerOn();
