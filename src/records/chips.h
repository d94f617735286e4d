// Records of the MFP, the ACIAs and keyboard processor, and the Blitter.
#pragma once

#include <cstdint>

#include "base/fields.h"
#include "host/input.h"

enum MfpTimer { MfpTimerA = 0, MfpTimerB = 1, MfpTimerC = 2, MfpTimerD = 3 };

// A stopped timer has tick 1, period 0, expiry 0.
struct MfpTimerRecord {
    int32_t period;  // cycles from one expiry to the next
    int32_t tick;    // cycles per count
    int32_t expiry;  // frame time of the next expiry
    bool operator==(const MfpTimerRecord&) const = default;
    template <class V>
    void Fields(V& v) {
        v("expiry", expiry);
        v("tick", tick);
        v("period", period);
    }
};

struct MfpState {
    uint8_t regs[256];  // byte k is the byte at 0xFFFA00 + k; even bytes stay 0xFF
    MfpTimerRecord timer[4];
    uint8_t eventCount;        // Timer B's end-of-line event counter
    uint8_t timerAEventCount;  // Timer A's counter in event-count mode
    bool soundActive;          // the STE's DMA sound line (XORed into GPIP 7)
    bool operator==(const MfpState&) const = default;
    // In the order of the "MFP!" chunk.
    template <class V>
    void Fields(V& v) {
        v("regs", regs);
        v("timerA", timer[MfpTimerA]);
        v("timerB", timer[MfpTimerB]);
        v("eventCount", eventCount);
        v("timerC", timer[MfpTimerC]);
        v("timerD", timer[MfpTimerD]);
        v.Since(2);
        v("timerAEventCount", timerAEventCount);
        v("soundActive", soundActive);
    }
};

// Control and status share one cell per ACIA: a control write stores the
// byte there.
struct AciaCells {
    uint8_t keyboardStatus;
    uint8_t keyboardData;
    uint8_t midiStatus;
    uint8_t midiData;
    bool operator==(const AciaCells&) const = default;
    template <class V>
    void Fields(V& v) {
        v("keyboardStatus", keyboardStatus);
        v("keyboardData", keyboardData);
        v("midiStatus", midiStatus);
        v("midiData", midiData);
    }
};

// Bytes from the keyboard processor to the ST: a ring whose indices advance
// before use (the next byte goes to (writeIndex + 1) mod capacity and is read
// from (readIndex + 1) mod capacity). A push into a full ring drops the byte.
constexpr int32_t IkbdQueueCapacity = 1024;
struct IkbdByteQueue {
    uint8_t bytes[IkbdQueueCapacity];
    int32_t readIndex;
    int32_t writeIndex;
    int32_t count;
    bool operator==(const IkbdByteQueue&) const = default;
};

// The keyboard processor's settings, in their snapshot order. The power-on
// values are the reset values.
struct IkbdState {
    int32_t mouseAbsolute;  // 0 relative reports, 1 absolute position
    int32_t yOriginTop;     // stored only
    int32_t mouseEnabled;
    int32_t buttonAction;  // stored only
    int32_t absMaxY;       // absolute position limits
    int32_t absMaxX;
    int32_t keycodeDeltaY;  // stored only (reports stay relative packets)
    int32_t keycodeDeltaX;
    int32_t thresholdY;  // stored only
    int32_t thresholdX;
    int32_t scaleY;  // stored only
    int32_t scaleX;
    int32_t absY;  // absolute mouse position
    int32_t absX;
    int32_t joystickInterrogate;  // 0 event reports, 1 interrogation only
    int32_t joysticksEnabled;
    int32_t outputPaused;  // cleared by every received byte and by resets
    bool operator==(const IkbdState&) const = default;
    template <class V>
    void Fields(V& v) {
        v("mouseAbsolute", mouseAbsolute);
        v("yOriginTop", yOriginTop);
        v("mouseEnabled", mouseEnabled);
        v("buttonAction", buttonAction);
        v("absMaxY", absMaxY);
        v("absMaxX", absMaxX);
        v("keycodeDeltaY", keycodeDeltaY);
        v("keycodeDeltaX", keycodeDeltaX);
        v("thresholdY", thresholdY);
        v("thresholdX", thresholdX);
        v("scaleY", scaleY);
        v("scaleX", scaleX);
        v("absY", absY);
        v("absX", absX);
        v("joystickInterrogate", joystickInterrogate);
        v("joysticksEnabled", joysticksEnabled);
        v("outputPaused", outputPaused);
    }
};

// The command decoder and what the poll remembers between calls.
struct IkbdWorkState {
    uint8_t command;              // current command byte
    int32_t paramsExpected;       // parameter bytes still to come; 0 = next byte is a command
    uint8_t joystick;             // joystick byte of the last poll (arrow keys included)
    MouseReport mouse;            // the last poll's mouse report: its buttons are those reported
    int32_t leftAtInterrogation;  // button states at the last position interrogation
    int32_t rightAtInterrogation;
    int32_t pendingDx;  // relative motion still to send (more than the last polls' packets held)
    int32_t pendingDy;
    // The keys reported down (make code sent, break code not yet): bit
    // (s & 7) of byte s / 8 for scancode s. Each poll brings it to the
    // host's keys, so a state loaded with other keys held sends the codes
    // that differ and no key stays down.
    uint8_t keysDown[ScancodeBytes];
    bool operator==(const IkbdWorkState&) const = default;
};

// The transfer under way; the register file is the bus's BlitterRegisters.
struct BlitterProgress {
    bool active;         // a transfer has started and not ended
    int32_t resumeTime;  // frame time at which it takes the bus again
    uint32_t x;          // words done in the current line
    uint32_t buffer;     // the source buffer
    bool operator==(const BlitterProgress&) const = default;
    // After the 256 register bytes in the "BLT!" chunk, from version 2 on.
    template <class V>
    void Fields(V& v) {
        v.Since(2);
        v("active", active);
        v("resumeTime", resumeTime);
        v("x", x);
        v("buffer", buffer);
    }
};
