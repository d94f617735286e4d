// Input movies as text: a version line, a header (the starting snapshot, the
// input options in force, the disk in drive A), then the machine's input by
// frame in the input script's words plus a few of its own. Reading checks
// every line and refuses the whole movie at the first bad one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

constexpr const char* MovieVersionLine = "TavroMovie 1";

enum class MovieVerb {
    Held,   // keys and mouse buttons held; the input queue emptied
    Press,  // a key change queued
    Release,
    Buttons,   // the mouse buttons now (each change queued)
    Mouse,     // motion queued
    Joystick,  // the joystick byte the keyboard processor reads
    Utc,       // the next reading of the keyboard processor's clock
    Insert,    // a disk image into drive A, named by path and SHA-256
    Eject,
    Reset,  // cold (a) or warm
    End,    // the last frame: the user has the machine from here
};

struct MovieAction {
    int32_t frame = 0;
    MovieVerb verb = MovieVerb::End;
    int32_t a = 0, b = 0;
    std::vector<uint8_t> keys;  // Held: the DIK codes down
    HostUtcTime time{};
    std::string sha256, path;  // Insert
};

struct Movie {
    std::string snapshot;          // file name of the starting state, beside the movie
    bool arrowForJoystick = true;  // "arrows joystick|cursor"
    bool fastDisk = false;         // "fast-disk 0|1"
    bool writeProtect = false;     // "write-protect 0|1": drive A's switch
    // "sound <ym> <dma> <drive-noise> <low-pass>": the sound sources and the
    // filter, whose state the machine carries from frame to frame.
    bool sound[4] = {true, true, true, true};
    std::string diskSha256, disk;      // drive A at the start; empty: none
    std::vector<MovieAction> actions;  // frames in order; the last one is End
};

// Parses a movie; false with `error` naming the line ("line 12: ...").
bool ParseMovie(const std::string& text, Movie& movie, std::string& error);
// The text of a movie, which ParseMovie reads back as it was.
std::string FormatMovie(const Movie& movie);
