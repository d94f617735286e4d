// The machine scheduler and the frame loop.
#include "board/scheduler.h"

#include <algorithm>
#include <cstring>

#include "bus/memory.h"
#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/fdc.h"
#include "sound/dma_sound.h"
#include "sound/sound_output.h"
#include "sound/ym2149.h"
#include "video/renderer.h"
#include "video/shifter.h"

const int32_t LineJitter[33] = {0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 4, 0, 0, 4,
                                0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 4, 0, 0, 4, 0, 4};

FrameKind NextFrameKind() {
    if (machine.monochromeMonitor) return FrameKind::Mono;
    return machine.shifterSelects60Hz ? FrameKind::Colour60 : FrameKind::Colour50;
}

FrameEndHooks frameEndHooks;

namespace {

constexpr int32_t FirstHbl = 16;
constexpr int32_t FirstVbl = 80;
constexpr int32_t FirstFrameCount = 330;

int32_t Jitter(int32_t index) {
    const int32_t m = index % 33;
    return LineJitter[m < 0 ? m + 33 : m];
}

// A candidate time competing for the end of the budget: earlier wins, ties
// keep the earlier slot.
inline void Compete(int32_t time, int32_t kind, int32_t& limit) {
    if (time < limit) {
        limit = time;
        machine.scheduler.eventKind = kind;
    }
}

void FrameEnd() {
    VideoEventLogEnd();
    SoundFrame();
    if (frameEndHooks.host) frameEndHooks.host();
    // Drawn or not, the log's palette, resolution and offsets become the
    // next frame's start state.
    RendererFinishFrame();

    // Rebase every time onto the new frame by the length of the one ended.
    const int32_t ended = machine.currentFrame.frameCycles;
    machine.cpu.cycleCounter -= ended;
    MfpRebase(ended);
    FdcRebase(ended);
    machine.scheduler.hblTime -= ended;
    machine.scheduler.keyboardTickTime -= ended;
    BlitterRebase(ended);
    if (machine.blitterEventTime != NoEventTime) machine.blitterEventTime -= ended;
    machine.dmaSoundEventTime = INT32_MIN;  // the sound's frame starts afresh
    machine.scheduler.vblTime = FirstVbl;
    machine.currentFrame = FrameGeometryOf(NextFrameKind());

    YmLogClear();
    DmaFrameStart();
    VideoEventLogClear();
    machine.displayEnable = machine.topBorderOpen = machine.bottomBorderOpen = false;
    machine.scheduler.lineCount = 0;
    machine.scheduler.lineEventTime =
        Jitter(machine.scheduler.frameCount) + machine.currentFrame.lineEventOffset;
    machine.scheduler.frameCount += 1;

    machine.videoCounterBase = machine.screenBase;
    TakeScreenCopy();
    ResetLineBorders();
}

}  // namespace

void SchedulerPowerOn() {
    machine.scheduler.eventKind = 0;
    machine.scheduler.keyboardTickTime = KeyboardTickCycles;
    machine.scheduler.vblTime = FirstVbl;
    machine.scheduler.lineCount = 0;
    machine.scheduler.hblTime = FirstHbl;
    machine.currentFrame =
        FrameGeometryOf(machine.monochromeMonitor ? FrameKind::Mono : FrameKind::Colour50);
    machine.scheduler.lineEventTime = machine.currentFrame.lineEventOffset;
    ResetLineBorders();
    machine.scheduler.frameCount = FirstFrameCount;
    machine.displayEnable = machine.topBorderOpen = machine.bottomBorderOpen = false;
    machine.dmaSoundEventTime = INT32_MIN;
    machine.blitterEventTime = NoEventTime;
}

int32_t MachineScheduler() {
    const int32_t now = machine.cpu.cycleCounter;
    machine.scheduler.eventKind = EventFrameEnd;
    const FrameGeometry& g = machine.currentFrame;
    int32_t limit = g.frameCycles;
    if (now >= g.frameCycles) {
        FrameEnd();
        return -1;
    }

    // End of line.
    bool lineEvent = false;
    if (now >= machine.scheduler.lineEventTime +
                   Jitter(machine.scheduler.frameCount - machine.scheduler.lineCount)) {
        machine.scheduler.lineEventTime += g.lineCycles;
        machine.scheduler.lineCount += 1;
        lineEvent = true;
        if (machine.scheduler.lineCount == g.firstDisplayLine + 1) machine.displayEnable = true;
    }
    const int32_t nextLine = machine.scheduler.lineEventTime +
                             Jitter(machine.scheduler.frameCount - machine.scheduler.lineCount);
    if (nextLine < g.frameCycles) {
        limit = nextLine;
        machine.scheduler.eventKind = EventTimerB;
    }

    // Timer B. The display ends at the end-of-line event after its last line
    // (the 263rd at 50 Hz) unless the bottom border is open; Timer B in
    // event-count mode counts display lines.
    if (MfpRetryPending(8)) {
        machine.scheduler.eventKind = EventTimerB;
        return 0;
    }
    if (lineEvent && machine.displayEnable) {
        if (machine.scheduler.lineCount == g.firstDisplayLine + g.displayLines &&
            !machine.bottomBorderOpen)
            machine.displayEnable = false;
        if (MfpTimerBEventMode() && MfpCountEvent()) {
            machine.scheduler.eventKind = EventTimerB;
            return 0;
        }
    }
    if (MfpTimerRunning(MfpTimerB) && !MfpTimerBEventMode()) {
        if (MfpTimerDue(MfpTimerB, now)) {
            machine.scheduler.eventKind = EventTimerB;
            return 0;
        }
        Compete(machine.mfp.timer[MfpTimerB].expiry, EventTimerB, limit);
    }

    // DMA sound's end of frame: Timer A's input and GPIP 7, whose channel
    // outranks Timer A.
    if (now >= machine.dmaSoundEventTime) machine.dmaSoundEventTime = DmaSignalStep(now);
    Compete(machine.dmaSoundEventTime, EventTimerA, limit);
    if (MfpRetryPending(MfpChannelGpip7)) {
        machine.scheduler.eventKind = EventTimerA;
        return 0;
    }

    // Timer A.
    if (MfpRetryPending(13)) {
        machine.scheduler.eventKind = EventTimerA;
        return 0;
    }
    if (MfpTimerRunning(MfpTimerA)) {
        if (MfpTimerDue(MfpTimerA, now)) {
            machine.scheduler.eventKind = EventTimerA;
            return 0;
        }
        Compete(machine.mfp.timer[MfpTimerA].expiry, EventTimerA, limit);
    }

    // The Blitter's turn on the bus holds the processor: plan again from the
    // later time.
    if (now >= machine.blitterEventTime) {
        machine.blitterEventTime = BlitterStep(now);
        if (machine.cpu.cycleCounter != now) {
            machine.scheduler.eventKind = EventFloppy;
            return 0;
        }
    }
    Compete(machine.blitterEventTime, EventFloppy, limit);

    // Floppy controller.
    if (MfpRetryPending(7)) {
        machine.scheduler.eventKind = EventFloppy;
        return 0;
    }
    if (FdcEventPending()) {
        if (now >= machine.fdc.eventTime && FdcServiceEvent()) {
            machine.scheduler.eventKind = EventFloppy;
            return 0;
        }
        if (FdcEventPending()) Compete(machine.fdc.eventTime, EventFloppy, limit);
    }

    // Keyboard processor and its ACIA.
    if (MfpRetryPending(6)) {
        machine.scheduler.eventKind = EventKeyboard;
        return 0;
    }
    if (now >= machine.scheduler.keyboardTickTime) {
        machine.scheduler.keyboardTickTime += KeyboardTickCycles;
        IkbdPoll();
        if (AciaDeliver()) {
            machine.scheduler.eventKind = EventKeyboard;
            return 0;
        }
    }
    Compete(machine.scheduler.keyboardTickTime, EventKeyboard, limit);

    // Timers C and D.
    if (MfpRetryPending(5)) {
        machine.scheduler.eventKind = EventTimerC;
        return 0;
    }
    if (MfpTimerRunning(MfpTimerC)) {
        if (MfpTimerDue(MfpTimerC, now)) {
            machine.scheduler.eventKind = EventTimerC;
            return 0;
        }
        Compete(machine.mfp.timer[MfpTimerC].expiry, EventTimerC, limit);
    }
    if (MfpRetryPending(4)) {
        machine.scheduler.eventKind = EventTimerD;
        return 0;
    }
    if (MfpTimerRunning(MfpTimerD)) {
        if (MfpTimerDue(MfpTimerD, now)) {
            machine.scheduler.eventKind = EventTimerD;
            return 0;
        }
        Compete(machine.mfp.timer[MfpTimerD].expiry, EventTimerD, limit);
    }

    // The Blitter's busy line (GPIP 3) at the end of a transfer.
    if (MfpRetryPending(MfpChannelBlitter)) {
        machine.scheduler.eventKind = EventFloppy;
        return 0;
    }

    // Vertical blank: a refused request loses this period.
    if (now >= machine.scheduler.vblTime) {
        machine.scheduler.vblTime += g.frameCycles;
        if (CpuRequestInterrupt(4, -1) == 0) {
            machine.scheduler.eventKind = EventVbl;
            return 0;
        }
    } else {
        Compete(machine.scheduler.vblTime, EventVbl, limit);
    }

    // Horizontal blank.
    if (now >= machine.scheduler.hblTime) {
        machine.scheduler.hblTime += g.lineCycles;
        if (CpuRequestInterrupt(2, -1) == 0) {
            machine.scheduler.eventKind = EventHbl;
            return 0;
        }
    } else {
        Compete(machine.scheduler.hblTime, EventHbl, limit);
    }

    return (limit - now + 3) & ~3;
}

FrameResult FrameLoop(uint32_t* status) {
    for (;;) {
        const int32_t budget = MachineScheduler();
        if (budget == -1) return FrameResult::Completed;
        if (budget == 0) continue;
        const uint32_t result = CpuExecute(budget);
        if (result != SliceDone) {
            if (status) *status = result;
            return FrameResult::Stopped;
        }
    }
}
