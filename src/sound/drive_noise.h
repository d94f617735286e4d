// Floppy drive noise: five built-in recordings (cues) of a drive and the
// chain that plays them. The floppy controller starts cues; the sound output
// mixes the current one into each frame's block.
#pragma once

#include <cstdint>

// The cues, in the order their samples are stored.
enum DriveNoiseCue : int {
    SeekShort = 0,  // a seek of a few tracks, then MotorHum
    MotorHum = 1,   // the spinning drive, loops on itself
    MotorStop = 2,  // the motor running down, then silence
    SpinUp = 3,     // the motor starting, then MotorHum
    SeekLong = 4,   // a long seek, then MotorHum
    DriveNoiseCueCount = 5,
};

// Lengths of the recordings in samples (signed 16-bit mono, 44,100 Hz).
constexpr int32_t DriveNoiseLength[DriveNoiseCueCount] = {2211, 43252, 13182, 17420, 13539};

// Makes `cue` current from its first sample, cutting whatever played. The
// cue that was cut keeps its position.
void DriveNoisePlay(DriveNoiseCue cue);
// Makes MotorStop current at its stored position, without rewinding it.
void DriveNoiseStop();

// Adds `count` samples of the chain to `mix` at full scale. When a cue runs
// out its position returns to 0 and its successor continues from the
// successor's stored position (or the chain falls silent).
void DriveNoiseMix(int32_t* mix, int count);

// The current cue, or -1 when silent; and a cue's play position.
int DriveNoiseCurrent();
int32_t DriveNoisePosition(DriveNoiseCue cue);
// Puts the chain back where a snapshot found it: the current cue (-1 for
// none) and every cue's position. False, with nothing changed, for a cue or
// position the chain cannot have.
bool DriveNoiseRestore(int current, const int32_t position[DriveNoiseCueCount]);
// A cue's samples (DriveNoiseLength[cue] of them).
const int16_t* DriveNoiseSamples(DriveNoiseCue cue);

// Start-of-program state: no cue current, every position 0.
void DriveNoisePowerOn();
