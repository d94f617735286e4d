// The machine scheduler: every timed event of a video frame, the frame end
// and the loop that alternates with the CPU core.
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
const FrameGeometry& FrameGeometryOf(FrameKind kind);
// The geometry of the frame being run; chosen at each frame start.
extern FrameGeometry CurrentFrame;
// The monitor plugged in (set before power-on; GPIP bit 7 reads 0 with it).
extern bool MonochromeMonitor;
// Chooses the next frame's geometry from the monitor and the sync register.
FrameKind NextFrameKind();

// Kinds of the event that ends a budget (or of the interrupt just requested).
enum SchedulerEventKind : int32_t {
    EventVbl = 0,
    EventHbl = 1,
    EventTimerA = 2,
    EventTimerB = 3,  // also the end-of-line event
    EventTimerC = 4,
    EventTimerD = 5,
    EventKeyboard = 6,
    EventFloppy = 7,
    EventFrameEnd = 8,
};

extern const int32_t LineJitter[33];

// Whether a frame time read from outside (a snapshot) lies where a running
// machine can have it: at most a frame back, at most `ahead` cycles past the
// end of the next frame.
constexpr bool FrameTimeFits(int32_t time, int32_t ahead = 0) {
    return time >= -FrameCycles && int64_t{time} <= int64_t{2} * FrameCycles + ahead;
}

// Scheduler fields, in their snapshot order.
extern int32_t EventKind;
extern int32_t KeyboardTickTime;
extern int32_t VblTime;
extern int32_t LineCount;
extern int32_t SchedulerReserved;
extern int32_t HblTime;
extern int32_t LineEventTime;
extern int32_t FrameCount;

// Shared flags, cleared at every frame start.
extern bool DisplayEnable;
extern bool TopBorderOpen;
extern bool BottomBorderOpen;

// The renderer's copy of the 64 KB of screen memory taken at the frame
// start, in the memory's word layout.
extern uint16_t ScreenCopy[0x8000];
// Takes that copy at VideoCounterBase and points the screen write window
// there: at each frame start, and after a snapshot has replaced the machine
// between frames.
void TakeScreenCopy();

// Profiling stopwatches on a steady clock.
struct ProfileTimer {
    int64_t startNs;
    int64_t sumNs;
    int count;
    double resultMs;  // mean of the last 50 stops
};
extern ProfileTimer profileTotal, profileGraphics, profileSound;
void ProfileStart(ProfileTimer& t);
void ProfileStop(ProfileTimer& t);

// Work of the frame end done by Parts that plug in later (picture, sound,
// joystick, floppy controller). Unset entries do nothing.
struct FrameEndHooks {
    void (*renderAndPresent)();  // lock, render, on-screen text, finish, present
    void (*endSoundLogs)();      // end markers of the sound register logs
    void (*produceSound)();      // DMA sound frame step, samples, output (paces the run)
    void (*joystickPoll)();
    void (*showProfile)(const char* text);
    void (*clearSoundLogs)();  // empty the register logs for the next frame
};
extern FrameEndHooks frameEndHooks;

// The floppy controller's timed event, when it has one.
struct FloppyEventHooks {
    bool (*pending)();
    int32_t (*eventTime)();
    bool (*service)();  // returns true when its MFP signal was accepted
    void (*rebase)(int32_t frameCycles);
};
extern FloppyEventHooks floppyEventHooks;

// The STE's DMA sound: brings its end-of-frame signals (Timer A's input,
// GPIP 7) up to `now` and returns the frame time of the next one. Called
// once `now` reaches DmaSoundEventTime, which the sound sets to the
// smallest time to have it called at once.
extern int32_t (*DmaSoundEventHook)(int32_t now);
extern int32_t DmaSoundEventTime;
// The STE's Blitter sharing the bus: takes its turn when due (moving the
// clock on) and returns the time of the next; called once `now` reaches
// BlitterEventTime, which the Blitter sets when it starts to wait.
extern int32_t (*BlitterEventHook)(int32_t now);
extern int32_t BlitterEventTime;
extern void (*BlitterRebaseHook)(int32_t frameCycles);
constexpr int32_t NoEventTime = 0x7FFFFFFF;

void SchedulerPowerOn();

// Returns -1 when the frame has ended (and the next one is set up), 0 when
// an interrupt was requested (call again before running the CPU), otherwise
// the cycles the CPU may run, rounded up to a multiple of 4.
int32_t MachineScheduler();

enum class FrameResult { Completed, Stopped };
// Runs the machine to the end of the current frame. On Stopped, *status
// holds the CPU core's result.
FrameResult FrameLoop(uint32_t* status);
