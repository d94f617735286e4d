// The scheduler's record.
#pragma once

#include <cstdint>

#include "base/fields.h"

// The scheduler's state that carries from frame to frame.
struct SchedulerState {
    int32_t eventKind;         // the event being serviced (EventVbl ... EventFrameEnd)
    int32_t keyboardTickTime;  // next keyboard processor poll
    int32_t vblTime;           // next vertical blank
    int32_t lineCount;         // lines ended in this frame
    int32_t hblTime;           // next horizontal blank
    int32_t lineEventTime;     // next end-of-line event
    int32_t frameCount;        // frames completed since power-on
    bool operator==(const SchedulerState&) const = default;
    // In the order of the "IT! " chunk, whose fifth word is reserved.
    template <class V>
    void Fields(V& v) {
        v("eventKind", eventKind);
        v("keyboardTickTime", keyboardTickTime);
        v("vblTime", vblTime);
        v("lineCount", lineCount);
        v.Outside("reserved");
        v("hblTime", hblTime);
        v("lineEventTime", lineEventTime);
        v("frameCount", frameCount);
    }
};
