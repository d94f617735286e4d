// Sound output, the host's part of the sound: each frame's block (from
// sound_mix) written to the host's sound device (the frame driver hands the
// same block to a running recording).
// Writing waits for room in the device's 8192-byte buffer, which paces the
// emulation to real time. Nothing here is machine state.
#pragma once

#include <cstdint>

#include "sound/sound_mix.h"

// The device's cursors and the pacing.
struct SoundOutputState {
    bool soundReady;  // the device is open
    bool soundPlaying;
    int32_t writeOffset;  // bytes, 0-8191: where the next block goes in the buffer
    int32_t lastPlayCursor;
    bool lastPlayValid;
    int64_t startNs;      // when playing started (the play position's clock)
    int64_t nextFrameNs;  // pacing by the clock when there is no device
    int32_t mostQueued;   // the most bytes the device held after a write
    // Set once a failed device has been reported: later starts stay quiet.
    bool deviceFailureTold;
};
extern SoundOutputState soundOutput;  // host-side: the device, outside the machine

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
// The host's part, from the frame driver: the block goes to the device, waiting for room (which
// paces the run) or, when the display's blanks pace it (vblSync), stretched to the samples the
// device played since the last frame. muted: fast-forward, nothing queued.
void SoundOutputFrame(bool vblSync, bool muted);
// Draws the output block as a waveform over ST lines 22-277 of the picture
// (one ST line = 2 x frameStep bytes).
void DrawSoundView(uint16_t* pixels, int32_t frameStep, int count);
