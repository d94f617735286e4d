// The machine's part of the sound: each frame's block of 16-bit mono samples
// at 44,100 Hz, mixed from the YM2149, the drive noise and the STE DMA sound
// and filtered, and what of that carries from one frame to the next (the
// filter's memory, the fraction of a sample owed). The host's part, the
// device and its pacing, is sound_output.
#pragma once

#include <cstdint>

#include "base/fields.h"
#include "records/machine.h"

// The machine's part of the frame end: closes the YM log, runs the DMA sound
// to the frame end and mixes the frame's samples into machine.soundMix.output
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
