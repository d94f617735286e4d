// Rewind: a ring of recent machine states in memory, one every few frames,
// each a snapshot (RAM packed with LZO); stepping back loads them newest
// first and forgets the states after the one reached, so the run that
// follows continues from what was kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// A state is kept every this many completed frames (ten a second at 50 Hz).
constexpr int RewindFramesPerState = 5;
constexpr int RewindDefaultSeconds = 30;
constexpr int RewindMaxSeconds = 600;
constexpr int RewindDefaultMegabytes = 64;

// On or off, the seconds of history (at 50 frames a second) and the memory
// the ring may hold. Switching off frees every state; a smaller limit drops
// the oldest states at once.
void RewindConfigure(bool enabled, int seconds, size_t memoryBound);
bool RewindEnabled();
// Forgets every state (a reset or a loaded snapshot starts a new history).
void RewindClear();

// Called after each completed frame of a normal run: keeps a state every
// RewindFramesPerState frames, dropping the oldest beyond the limits. While
// fast-forwarding a state is also at least RewindFastForwardGap of real time
// after the one before, so that keeping them costs the unpaced run little
// (each step back then goes further).
constexpr std::chrono::milliseconds RewindFastForwardGap{20};
void RewindRecordFrame(bool fastForward = false);

// Loads the newest state kept before the machine's present one and drops
// every state after it. `showPicture`, when given, runs with that state
// loaded (to draw its picture); the state is then loaded again, so the
// machine is exactly the state stepped back to. False when nothing is left
// or the state does not load (the machine then stays as it was).
bool RewindStepBack(void (*showPicture)() = nullptr);

struct RewindStats {
    size_t states;
    size_t bytes;    // memory held by the ring
    size_t largest;  // the largest state's size
    int frames;      // frames of history: states times RewindFramesPerState
};
RewindStats RewindGetStats();
