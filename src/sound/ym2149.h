// The YM2149 sound generator: the register file the CPU reaches at page
// 0xFF8800, the frame's timed write log, and the generator that replays the
// log into 16-bit samples at the end of the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vector>
#include "base/fields.h"
#include "records/machine.h"

// ---------------------------------------------------------------------------
// Register file (CPU side)

// ---------------------------------------------------------------------------
// The frame's write log

// Empties the log for a new frame.
void YmLogClear();
// Closes the log with its end entry (and folds the writes past the
// capacity). Closing twice changes nothing.
void YmLogClose();

// ---------------------------------------------------------------------------
// The generator

// Amplitudes per 4-bit level (logarithmic levels divided by 3 so that three
// channels sum within 16 bits), and 16 envelope shapes of 64 levels.
extern int32_t YmVolumeTable[16];        // constant table, built once by YmInit
extern uint8_t YmEnvelopeTable[16][64];  // constant table, built once by YmInit

// Sets the clocks (called with 8,000,000, 4, 44,100), builds the tables and
// puts the generator in its initial state.
void YmInit(double cpuClock, int divider, double sampleRate);
// Produces `count` samples (1-4096) of the frame into `out` from the closed
// log, each write applied in the sample period in which it was made; the
// block is centred on 0.
void YmGenerate(const YmWriteLogT& log, int32_t* out, int count);
// Machine reset: the next generation starts by silencing the chip (volumes
// 0, mixer 0x7F, noise back to its start) before it applies the frame's
// writes. Tone, noise and envelope steps and phases are kept.
void YmRequestReset();
// Copies registers 0-13 of the generator into dest14 and hands out (and
// clears) the envelope-restart flag.
void YmSnapshotRegisters(uint8_t* dest14, bool* envelopeRestarted);

// The "SND!" chunk after its version word: the version again, the
// generator's 14 registers; from version 2 the register file the CPU reads
// (the selected register, then the 16 raw values) and where the generator
// stands (each channel's tone phase, the noise accumulator, shift register
// and output, the envelope's phase, first cycle flag and amplitude, the
// elapsed part of a sample period, the pending reset), then the rest of the
// sound that carries from frame to frame: the output filter's last two
// inputs and the drive noise chain (current cue, each cue's position),
// which the chunk code supplies and takes. Saving clears the
// envelope-restart flag. Loading applies the registers in order through
// their effects; version 1 restarts the envelope there, version 2 then puts
// the generator back where it stood (the register file but port A, which
// the floppy controller's state carries).
constexpr int32_t YmStateVersion = 2;
struct YmSnapshot {
    int32_t version;
    int32_t versionAgain;
    uint8_t regs[14];
    uint8_t select;
    uint8_t registers[16];
    uint32_t phase[3];
    uint32_t noiseAccumulator;
    uint32_t noiseShift;
    uint32_t noiseOutput;
    uint32_t envelopePhase;
    uint32_t firstCycleDone;
    uint32_t envelopeAmplitude;
    uint32_t sampleCarry;
    uint32_t resetPending;
    int32_t lowPassHistory[2];
    int32_t driveNoiseCurrent;
    int32_t driveNoisePosition[5];
    template <class V>
    void Fields(V& v) {
        v.Skip("version", version);  // the chunk's version word, outside the list
        v("versionAgain", versionAgain);
        v("regs", regs);
        v.Since(2);
        v("select", select);
        v("registers", registers);
        v("phase", phase);
        v("noiseAccumulator", noiseAccumulator);
        v("noiseShift", noiseShift);
        v("noiseOutput", noiseOutput);
        v("envelopePhase", envelopePhase);
        v("firstCycleDone", firstCycleDone);
        v("envelopeAmplitude", envelopeAmplitude);
        v("sampleCarry", sampleCarry);
        v("resetPending", resetPending);
        v("lowPassHistory", lowPassHistory);
        v("driveNoiseCurrent", driveNoiseCurrent);
        v("driveNoisePosition", driveNoisePosition);
    }
};
YmSnapshot YmSaveState();
// False, with nothing applied, for a newer version.
bool YmLoadState(const YmSnapshot& saved);

// ---------------------------------------------------------------------------
// Machine

// Register file and log at their start-of-program state, YmInit with the
// machine's clocks, page 0xFF8800 installed.
void YmPowerOn();
// Machine reset of the register file: mixer 0xFF, volumes 0.
void YmResetRegisters();
