// The host's sound device: a mono, signed 16-bit, 44,100 Hz stream fed by a
// queue of at most SoundBufferBytes bytes. The sound output keeps its own
// write position; the device reports how much of what was queued it has not
// played yet, which gives the room left and the play position.
#pragma once

#include <cstdint>

constexpr int32_t SoundBufferBytes = 8192;  // 4096 samples, about 93 ms
constexpr int32_t SoundSampleRate = 44100;

// Failures of opening the device, by the set-up step that failed.
enum HostSoundFailure : int {
    SoundOpened = -1,
    SoundNoDevice = 0,   // no audio system or device
    SoundNoAccess = 1,   // the device cannot be had by this program
    SoundNoStream = 2,   // the output stream cannot be opened
    SoundBadFormat = 3,  // the stream refuses 44,100 Hz mono 16-bit
    SoundNoQueue = 4,    // the stream's queue cannot take data
};

struct HostSoundOps {
    const char* name;
    // Whether the device plays in real time (so that waiting for room paces
    // the emulation). The headless device takes every block at once.
    bool realTime;

    // Opens the device, playing silence; the result is SoundOpened or the
    // failure. stickyFocus: keep playing when the window loses the focus.
    int (*open)(bool stickyFocus);
    void (*close)();
    // Drops what is queued and starts playing from an empty queue.
    bool (*start)();
    void (*stop)();
    // Bytes queued and not yet played, or -1 when the device cannot say.
    int32_t (*queuedBytes)();
    // Queues samples; false when the device refused them (the block is lost).
    bool (*queue)(const int16_t* samples, int32_t bytes);
    // Sleeps a short step while waiting for room (about a millisecond).
    void (*sleepShort)();
};

// The device chosen at start-up; before a choice, one that cannot be opened.
const HostSoundOps& HostSound();
void HostSoundSelect(const HostSoundOps* ops);  // null goes back to no device

// The device of the headless host: opens, takes every block at once and
// counts what it was given.
extern const HostSoundOps HeadlessSound;
// Bytes the headless device took since it was opened.
uint64_t HeadlessSoundBytes();

// The SDL audio device (src/host/sdl/sdl_sound.cpp), in programs that link
// the SDL host.
extern const HostSoundOps SdlSound;
