// The MC68901 multi-function peripheral: register file of page 0xFFFA00,
// the four timers kept as expiry times on the frame clock, and the
// prioritised interrupt controller that delivers everything on level 6.
#pragma once

#include <cstdint>

#include "records/machine.h"

// Offsets of the registers in the page (and in the register file).
enum MfpRegister : uint8_t {
    MfpGpip = 0x01,
    MfpAer = 0x03,
    MfpDdr = 0x05,
    MfpIera = 0x07,
    MfpIerb = 0x09,
    MfpIpra = 0x0B,
    MfpIprb = 0x0D,
    MfpIsra = 0x0F,
    MfpIsrb = 0x11,
    MfpImra = 0x13,
    MfpImrb = 0x15,
    MfpVr = 0x17,
    MfpTacr = 0x19,
    MfpTbcr = 0x1B,
    MfpTcdcr = 0x1D,
    MfpTadr = 0x1F,
    MfpTbdr = 0x21,
    MfpTcdr = 0x23,
    MfpTddr = 0x25,
    MfpScr = 0x27,
    MfpUcr = 0x29,
    MfpRsr = 0x2B,
    MfpTsr = 0x2D,
    MfpUdr = 0x2F,
};

// Interrupt channels used by this machine. Channel n is bit n - 8 of the A
// registers for n >= 8, bit n of the B registers below.
constexpr int MfpChannelTimerA = 13;
constexpr int MfpChannelTimerB = 8;
constexpr int MfpChannelFloppy = 7;
constexpr int MfpChannelAcia = 6;
constexpr int MfpChannelTimerC = 5;
constexpr int MfpChannelTimerD = 4;

// CPU cycles per count of Timers C and D by control code 0-7.
constexpr int32_t CdTickCycles[8] = {3, 13, 32, 52, 163, 208, 326, 652};
// Prescaler of Timers A and B by control code 1-7 (0 stops the timer).
constexpr int32_t MfpPrescaler[8] = {0, 4, 10, 16, 50, 64, 100, 200};

// Start-of-program state (odd bytes 0, even 0xFF, timers stopped) and the
// register handlers of page 0xFFFA00 installed.
void MfpPowerOn();
// Machine reset: expiries -1, IERA = IERB = 0xFF, pending, in-service and
// mask registers and the timer controls 0, VR = 0x08. Everything else stays.
void MfpReset();

// 1 + the number of the highest set bit of ISRA:ISRB, 0 when none is set.
// Channel n may interrupt only while this is at most n.
int InServiceLevel();

// The scheduler's steps; each returns true when an interrupt was requested
// and accepted by the CPU core (Accepted).
// Requests a channel whose pending, mask and enable bits are all set. The
// scheduler asks for six channels at each of its calls, most of which find
// nothing pending: that case is decided here, inline.
bool MfpRetryPendingChannel(int channel);
inline bool MfpRetryPending(int channel) {
    const int b = channel >= 8 ? 0 : 2;  // A registers for 8-15, B for 0-7
    const uint8_t* r = machine.mfp.regs;
    if (!(r[MfpIpra + b] & r[MfpImra + b] & r[MfpIera + b] & (1u << (channel & 7)))) return false;
    return MfpRetryPendingChannel(channel);
}
// Expiry of a running delay timer at frame time `now`.
bool MfpTimerDue(MfpTimer t, int32_t now);
// An interrupt line from the floppy controller (7) or the ACIA (6).
bool MfpSignal(int channel);
// One end-of-line event counted by Timer B in event-count mode.
bool MfpCountEvent();

// Whether the timer runs (for Timer B: in either mode).
bool MfpTimerRunning(MfpTimer t);
// Timer B runs and counts end-of-line events (TBCR bit 3).
bool MfpTimerBEventMode();
// Lowers the expiry of each timer running on the clock (not Timer B in
// event-count mode) by the frame length.
void MfpRebase(int32_t frameCycles);

// GPIP input bits driven by other chips (4: ACIA, 5: floppy controller).
void MfpSetGpipBit(int bit, bool high);

// A GPIP input whose edges interrupt: the line changes to `high`, and the
// transition the active edge register selects for it (bit set: low to high,
// clear: high to low) makes its channel pending when enabled. The scheduler
// delivers it (MfpRetryPending).
void MfpGpipEdgeInput(int bit, bool high);
// The GPIP bit's interrupt channel (0-3, 6, 7, 14, 15 for bits 0-7).
int MfpGpipChannel(int bit);
constexpr int MfpChannelBlitter = 3;  // GPIP 3: the Blitter's busy line
constexpr int MfpChannelGpip7 = 15;   // GPIP 7: monitor detect XOR DMA sound
// The STE's DMA sound line: high while a sound frame plays. GPIP 7 reads
// the monitor detect XOR this line, with its edges interrupting as above.
void MfpSetSoundActive(bool active);
// One event at Timer A's input (the DMA sound's end of frame): counted in
// event-count mode (TACR 8), pending Timer A interrupt when it reaches 0.
void MfpTimerAEvent();

// Version of the MFP's field list (MfpState::Fields).
constexpr int32_t MfpStateVersion = 2;
// Fields a chunk of `version` lacks take their neutral values: version 1
// has no Timer A event counter (it takes the data register) and no DMA
// sound line (low).
void MfpOlderFields(MfpState& state, int32_t version);
// Puts `state` in place; false (and nothing changed) for timer counts,
// periods or expiries the registers could not produce.
bool MfpLoadState(const MfpState& state);
