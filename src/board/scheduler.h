// The machine scheduler: every timed event of a video frame, the frame end
// and the loop that alternates with the CPU core.
#pragma once

#include <cstdint>

#include "records/machine.h"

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

// The host's one entry into the frame: called once the frame's picture inputs
// (video log, screen copy, renderer start state) and sound samples are
// complete, before the next frame starts from them. The shell's frame driver
// sets it (drawing, presenting, queuing sound, keeping real time); unset, the
// frame ends with no host work. It must not change the machine.
struct FrameEndHooks {
    void (*host)();
};
extern FrameEndHooks frameEndHooks;  // hook: the host's frame driver sits above the board

void SchedulerPowerOn();

// Returns -1 when the frame has ended (and the next one is set up), 0 when
// an interrupt was requested (call again before running the CPU), otherwise
// the cycles the CPU may run, rounded up to a multiple of 4.
int32_t MachineScheduler();

enum class FrameResult { Completed, Stopped };
// Runs the machine to the end of the current frame. On Stopped, *status
// holds the CPU core's result.
FrameResult FrameLoop(uint32_t* status);
