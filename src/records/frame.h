// The video frame's constants and geometry, and the state of the frame being
// run that the chips share (geometry, monitor, display flags). Kept apart from
// the scheduler so the chips it calls need not include it.
#pragma once

#include <cstdint>

// The 50 Hz colour frame, the machine's usual one.
constexpr int32_t FrameCycles = 160256;
constexpr int32_t LineCycles = 512;
// The keyboard processor runs on its own clock: its tick does not follow the
// video frame.
constexpr int32_t KeyboardTickCycles = FrameCycles / 16;
constexpr uint32_t CpuClockHz = 8021247;

// The three frames the video timing can produce. The colour monitor gets
// 50 Hz or 60 Hz as the sync register selects at the frame start; the
// monochrome monitor always gets its own 71 Hz frame.
enum class FrameKind : int32_t { Colour50 = 0, Colour60 = 1, Mono = 2 };

struct FrameGeometry {
    FrameKind kind;
    int32_t frameCycles;
    int32_t lineCycles;
    int32_t lines;
    int32_t firstDisplayLine;  // first line that fetches screen data
    int32_t displayLines;      // lines fetched when no border is opened
    int32_t displayStart;      // position within a line where the fetch starts
    int32_t displayEnd;        // ... and ends
    int32_t lineEventOffset;   // end-of-line event (Timer B) position of line 0
};
// 50 Hz: 313 lines of 512 cycles, display lines 63-262. 60 Hz: 263 lines of
// 508 cycles, display lines 34-233 starting 4 cycles earlier in the line.
// Monochrome: 501 lines of 224 cycles, 400 display lines of 80 bytes.
inline constexpr FrameGeometry FrameGeometries[3] = {
    {FrameKind::Colour50, 160256, 512, 313, 63, 200, 96, 416, 432},
    {FrameKind::Colour60, 133604, 508, 263, 34, 200, 92, 412, 428},
    {FrameKind::Mono, 112224, 224, 501, 34, 400, 16, 176, 192},
};
constexpr const FrameGeometry& FrameGeometryOf(FrameKind kind) {
    return FrameGeometries[static_cast<int>(kind)];
}

// Whether a frame time read from outside (a snapshot) lies where a running
// machine can have it: at most a frame back, at most `ahead` cycles past the
// end of the next frame.
constexpr bool FrameTimeFits(int32_t time, int32_t ahead = 0) {
    return time >= -FrameCycles && int64_t{time} <= int64_t{2} * FrameCycles + ahead;
}

// An event time that never comes.
constexpr int32_t NoEventTime = 0x7FFFFFFF;
