// The machine scheduler and the frame loop.
#include "board/scheduler.h"

#include <algorithm>
#include <chrono>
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

SchedulerState schedulerState;

FrameKind NextFrameKind() {
    if (MonochromeMonitor) return FrameKind::Mono;
    return ShifterSelects60Hz ? FrameKind::Colour60 : FrameKind::Colour50;
}

ProfileTimer profileTotal, profileGraphics, profileSound;
FrameEndHooks frameEndHooks;

namespace {

constexpr int32_t FirstHbl = 16;
constexpr int32_t FirstVbl = 80;
constexpr int32_t FirstFrameCount = 330;
constexpr int ProfileStops = 50;

int32_t Jitter(int32_t index) {
    const int32_t m = index % 33;
    return LineJitter[m < 0 ? m + 33 : m];
}

// A candidate time competing for the end of the budget: earlier wins, ties
// keep the earlier slot.
inline void Compete(int32_t time, int32_t kind, int32_t& limit) {
    if (time < limit) {
        limit = time;
        schedulerState.eventKind = kind;
    }
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FrameEnd() {
    VideoEventLogEnd();
    YmLogClose();
    SoundFrame();
    if (frameEndHooks.host) frameEndHooks.host();
    // Drawn or not, the log's palette, resolution and offsets become the
    // next frame's start state.
    RendererFinishFrame();

    // Rebase every time onto the new frame by the length of the one ended.
    const int32_t ended = CurrentFrame.frameCycles;
    cpu.cycleCounter -= ended;
    MfpRebase(ended);
    FdcRebase(ended);
    schedulerState.hblTime -= ended;
    schedulerState.keyboardTickTime -= ended;
    BlitterRebase(ended);
    if (BlitterEventTime != NoEventTime) BlitterEventTime -= ended;
    DmaSoundEventTime = INT32_MIN;  // the sound's frame starts afresh
    schedulerState.vblTime = FirstVbl;
    CurrentFrame = FrameGeometryOf(NextFrameKind());

    YmLogClear();
    DmaFrameStart();
    VideoEventLogClear();
    DisplayEnable = TopBorderOpen = BottomBorderOpen = false;
    schedulerState.lineCount = 0;
    schedulerState.lineEventTime = Jitter(schedulerState.frameCount) + CurrentFrame.lineEventOffset;
    schedulerState.frameCount += 1;

    VideoCounterBase = ScreenBase;
    TakeScreenCopy();
    ResetLineBorders();
}

}  // namespace

void ProfileStart(ProfileTimer& t) { t.startNs = NowNs(); }

void ProfileStop(ProfileTimer& t) {
    t.sumNs += NowNs() - t.startNs;
    if (++t.count == ProfileStops) {
        t.resultMs = static_cast<double>(t.sumNs) / (ProfileStops * 1e6);
        t.sumNs = 0;
        t.count = 0;
    }
}

void SchedulerPowerOn() {
    schedulerState.eventKind = 0;
    schedulerState.keyboardTickTime = KeyboardTickCycles;
    schedulerState.vblTime = FirstVbl;
    schedulerState.lineCount = 0;
    schedulerState.hblTime = FirstHbl;
    CurrentFrame = FrameGeometryOf(MonochromeMonitor ? FrameKind::Mono : FrameKind::Colour50);
    schedulerState.lineEventTime = CurrentFrame.lineEventOffset;
    ResetLineBorders();
    schedulerState.frameCount = FirstFrameCount;
    DisplayEnable = TopBorderOpen = BottomBorderOpen = false;
    DmaSoundEventTime = INT32_MIN;
    BlitterEventTime = NoEventTime;
    profileTotal = profileGraphics = profileSound = ProfileTimer{};
    ProfileStart(profileTotal);
}

int32_t MachineScheduler() {
    const int32_t now = cpu.cycleCounter;
    schedulerState.eventKind = EventFrameEnd;
    const FrameGeometry& g = CurrentFrame;
    int32_t limit = g.frameCycles;
    if (now >= g.frameCycles) {
        FrameEnd();
        return -1;
    }

    // End of line.
    bool lineEvent = false;
    if (now >= schedulerState.lineEventTime +
                   Jitter(schedulerState.frameCount - schedulerState.lineCount)) {
        schedulerState.lineEventTime += g.lineCycles;
        schedulerState.lineCount += 1;
        lineEvent = true;
        if (schedulerState.lineCount == g.firstDisplayLine + 1) DisplayEnable = true;
    }
    const int32_t nextLine =
        schedulerState.lineEventTime + Jitter(schedulerState.frameCount - schedulerState.lineCount);
    if (nextLine < g.frameCycles) {
        limit = nextLine;
        schedulerState.eventKind = EventTimerB;
    }

    // Timer B. The display ends at the end-of-line event after its last line
    // (the 263rd at 50 Hz) unless the bottom border is open; Timer B in
    // event-count mode counts display lines.
    if (MfpRetryPending(8)) {
        schedulerState.eventKind = EventTimerB;
        return 0;
    }
    if (lineEvent && DisplayEnable) {
        if (schedulerState.lineCount == g.firstDisplayLine + g.displayLines && !BottomBorderOpen)
            DisplayEnable = false;
        if (MfpTimerBEventMode() && MfpCountEvent()) {
            schedulerState.eventKind = EventTimerB;
            return 0;
        }
    }
    if (MfpTimerRunning(MfpTimerB) && !MfpTimerBEventMode()) {
        if (MfpTimerDue(MfpTimerB, now)) {
            schedulerState.eventKind = EventTimerB;
            return 0;
        }
        Compete(mfp.timer[MfpTimerB].expiry, EventTimerB, limit);
    }

    // DMA sound's end of frame: Timer A's input and GPIP 7, whose channel
    // outranks Timer A.
    if (now >= DmaSoundEventTime) DmaSoundEventTime = DmaSignalStep(now);
    Compete(DmaSoundEventTime, EventTimerA, limit);
    if (MfpRetryPending(MfpChannelGpip7)) {
        schedulerState.eventKind = EventTimerA;
        return 0;
    }

    // Timer A.
    if (MfpRetryPending(13)) {
        schedulerState.eventKind = EventTimerA;
        return 0;
    }
    if (MfpTimerRunning(MfpTimerA)) {
        if (MfpTimerDue(MfpTimerA, now)) {
            schedulerState.eventKind = EventTimerA;
            return 0;
        }
        Compete(mfp.timer[MfpTimerA].expiry, EventTimerA, limit);
    }

    // The Blitter's turn on the bus holds the processor: plan again from the
    // later time.
    if (now >= BlitterEventTime) {
        BlitterEventTime = BlitterStep(now);
        if (cpu.cycleCounter != now) {
            schedulerState.eventKind = EventFloppy;
            return 0;
        }
    }
    Compete(BlitterEventTime, EventFloppy, limit);

    // Floppy controller.
    if (MfpRetryPending(7)) {
        schedulerState.eventKind = EventFloppy;
        return 0;
    }
    if (FdcEventPending()) {
        if (now >= fdc.eventTime && FdcServiceEvent()) {
            schedulerState.eventKind = EventFloppy;
            return 0;
        }
        if (FdcEventPending()) Compete(fdc.eventTime, EventFloppy, limit);
    }

    // Keyboard processor and its ACIA.
    if (MfpRetryPending(6)) {
        schedulerState.eventKind = EventKeyboard;
        return 0;
    }
    if (now >= schedulerState.keyboardTickTime) {
        schedulerState.keyboardTickTime += KeyboardTickCycles;
        IkbdPoll();
        if (AciaDeliver()) {
            schedulerState.eventKind = EventKeyboard;
            return 0;
        }
    }
    Compete(schedulerState.keyboardTickTime, EventKeyboard, limit);

    // Timers C and D.
    if (MfpRetryPending(5)) {
        schedulerState.eventKind = EventTimerC;
        return 0;
    }
    if (MfpTimerRunning(MfpTimerC)) {
        if (MfpTimerDue(MfpTimerC, now)) {
            schedulerState.eventKind = EventTimerC;
            return 0;
        }
        Compete(mfp.timer[MfpTimerC].expiry, EventTimerC, limit);
    }
    if (MfpRetryPending(4)) {
        schedulerState.eventKind = EventTimerD;
        return 0;
    }
    if (MfpTimerRunning(MfpTimerD)) {
        if (MfpTimerDue(MfpTimerD, now)) {
            schedulerState.eventKind = EventTimerD;
            return 0;
        }
        Compete(mfp.timer[MfpTimerD].expiry, EventTimerD, limit);
    }

    // The Blitter's busy line (GPIP 3) at the end of a transfer.
    if (MfpRetryPending(MfpChannelBlitter)) {
        schedulerState.eventKind = EventFloppy;
        return 0;
    }

    // Vertical blank: a refused request loses this period.
    if (now >= schedulerState.vblTime) {
        schedulerState.vblTime += g.frameCycles;
        if (CpuRequestInterrupt(4, -1) == 0) {
            schedulerState.eventKind = EventVbl;
            return 0;
        }
    } else {
        Compete(schedulerState.vblTime, EventVbl, limit);
    }

    // Horizontal blank.
    if (now >= schedulerState.hblTime) {
        schedulerState.hblTime += g.lineCycles;
        if (CpuRequestInterrupt(2, -1) == 0) {
            schedulerState.eventKind = EventHbl;
            return 0;
        }
    } else {
        Compete(schedulerState.hblTime, EventHbl, limit);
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
