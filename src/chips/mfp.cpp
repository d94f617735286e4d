#include "chips/mfp.h"

#include <bit>
#include <cstring>

#include "bus/io_bus.h"
#include "cpu/cpu.h"
#include "records/machine.h"

namespace {

constexpr int64_t CpuClock = 8021247;
constexpr int64_t MfpClock = 2457600;

uint8_t& Reg(int offset) { return machine.mfp.regs[offset]; }

bool Gpip7High() { return !machine.monochromeMonitor != machine.mfp.soundActive; }

// Register and bit of a channel: A registers for 8-15, B registers for 0-7.
// `base` is the A register's offset; the B register follows two bytes on.
uint8_t& ChannelRegister(int base, int channel) { return Reg(channel >= 8 ? base : base + 2); }
uint8_t ChannelBit(int channel) { return static_cast<uint8_t>(1u << (channel & 7)); }
bool ChannelSet(int base, int channel) {
    return (ChannelRegister(base, channel) & ChannelBit(channel)) != 0;
}
void SetChannel(int base, int channel) { ChannelRegister(base, channel) |= ChannelBit(channel); }
void ClearChannel(int base, int channel) {
    ChannelRegister(base, channel) &= static_cast<uint8_t>(~ChannelBit(channel));
}

int CpuMask() { return (CpuGetSr() >> 8) & 7; }

constexpr int TimerChannel[4] = {MfpChannelTimerA, MfpChannelTimerB, MfpChannelTimerC,
                                 MfpChannelTimerD};

// Asks the CPU core for the channel's interrupt; on acceptance the channel
// goes in service when software end of interrupt is selected.
bool Request(int channel) {
    if (CpuRequestInterrupt(6, (Reg(MfpVr) & 0xF0) | channel) != 0) return false;
    if (Reg(MfpVr) & 0x08) SetChannel(MfpIsra, channel);
    return true;
}

// ---------------------------------------------------------------------------
// Timer starts and stops

// TACR 8: Timer A counts events at its input (the STE's DMA sound).
bool TimerAEventMode(uint8_t control) { return (control & 0x0F) == 0x08; }

void StopTimer(MfpTimer t) { machine.mfp.timer[t] = MfpTimerRecord{0, 1, 0}; }

int32_t DataCount(uint8_t data) { return data ? data : 256; }

// Timers A and B count at the MFP clock, converted to CPU cycles.
void StartDelayTimer(MfpTimer t, uint8_t control, uint8_t data, int32_t now) {
    const int64_t p = MfpPrescaler[control & 7];
    if (p == 0) {
        StopTimer(t);
        return;
    }
    MfpTimerRecord& r = machine.mfp.timer[t];
    r.tick = static_cast<int32_t>(p * CpuClock / MfpClock);
    r.period = static_cast<int32_t>(DataCount(data) * p * CpuClock / MfpClock);
    r.expiry = now + r.period;
}

void StartTimerA(int32_t now) {
    const uint8_t c = Reg(MfpTacr);
    if ((Reg(MfpIera) & 0x20) && c != 0 && (c & 0x18) == 0) {
        StartDelayTimer(MfpTimerA, c, Reg(MfpTadr), now);
    } else {
        StopTimer(MfpTimerA);
    }
    EndTimeSlice();
}

void StartTimerB(int32_t now) {
    const uint8_t c = Reg(MfpTbcr);
    if ((Reg(MfpIera) & 0x01) && c != 0 && (c & 0x10) == 0) {
        if (c & 0x08) {
            if (c & 7) {
                StopTimer(MfpTimerB);
            } else {
                machine.mfp.eventCount = Reg(MfpTbdr);
                machine.mfp.timer[MfpTimerB].expiry = 0;
            }
        } else {
            StartDelayTimer(MfpTimerB, c, Reg(MfpTbdr), now);
        }
    } else {
        StopTimer(MfpTimerB);
    }
    EndTimeSlice();
}

// Timers C and D count in whole CPU cycles.
void StartCdTimer(MfpTimer t, int code, uint8_t data, int32_t now) {
    MfpTimerRecord& r = machine.mfp.timer[t];
    r.tick = CdTickCycles[code];
    r.period = r.tick * DataCount(data);
    r.expiry = now + r.period;
}

// Code of Timer C or D in TCDCR, its data register and its IERB bit.
int CdCode(MfpTimer t, uint8_t control) {
    return t == MfpTimerC ? (control >> 4) & 7 : control & 7;
}
int CdDataRegister(MfpTimer t) { return t == MfpTimerC ? MfpTcdr : MfpTddr; }
uint8_t CdEnableBit(MfpTimer t) { return t == MfpTimerC ? 0x20 : 0x10; }

void RestartCdTimer(MfpTimer t, int32_t now) {
    const int code = CdCode(t, Reg(MfpTcdcr));
    if (code != 0 && (Reg(MfpIerb) & CdEnableBit(t))) {
        StartCdTimer(t, code, Reg(CdDataRegister(t)), now);
    } else {
        StopTimer(t);
    }
}

// ---------------------------------------------------------------------------
// Register writes

void WriteCdData(MfpTimer t, uint8_t value, int32_t now) {
    Reg(CdDataRegister(t)) = value;
    const int code = CdCode(t, Reg(MfpTcdcr));
    if (code == 0 || !(Reg(MfpIerb) & CdEnableBit(t))) return;
    // Keep the phase within the current count; the new data counts from the
    // next period.
    MfpTimerRecord& r = machine.mfp.timer[t];
    const uint32_t left = static_cast<uint32_t>(r.expiry - now);
    const uint32_t phase = r.tick ? left % static_cast<uint32_t>(r.tick) : 0;
    r.tick = CdTickCycles[code];
    r.period = r.tick * DataCount(value);
    r.expiry = now + r.period - static_cast<int32_t>(phase);
}

void WriteRegister(int offset, uint8_t value, int32_t time) {
    switch (offset) {
        case MfpIera: {
            const uint8_t changed = Reg(MfpIera) ^ value;
            Reg(MfpIera) = value;
            if (changed & 0x01) {
                if (value & 0x01) {
                    StartTimerB(time);
                } else {
                    Reg(MfpIpra) &= ~0x01;
                    machine.mfp.timer[MfpTimerB].tick = 1;
                }
            }
            if (changed & 0x20) {
                if (value & 0x20) {
                    StartTimerA(time);
                } else {
                    Reg(MfpIpra) &= ~0x20;
                }
            }
            EndTimeSlice();
            break;
        }
        case MfpIerb: {
            const uint8_t changed = Reg(MfpIerb) ^ value;
            Reg(MfpIerb) = value;
            if (changed & 0x10) RestartCdTimer(MfpTimerD, time);
            if (changed & 0x20) RestartCdTimer(MfpTimerC, time);
            EndTimeSlice();
            break;
        }
        case MfpIpra:
        case MfpIprb:
        case MfpIsra:
        case MfpIsrb:
            Reg(offset) &= value;
            EndTimeSlice();
            break;
        case MfpVr:
            Reg(MfpVr) = value;
            if (!(value & 0x08)) Reg(MfpIsra) = Reg(MfpIsrb) = 0;
            break;
        case MfpTacr:
            // Rewriting the running control value keeps the timer's phase.
            if (value != 0 && value == Reg(MfpTacr)) break;
            // Entering event-count mode starts counting from the data.
            if (TimerAEventMode(value) && !TimerAEventMode(Reg(MfpTacr)))
                machine.mfp.timerAEventCount = Reg(MfpTadr);
            Reg(MfpTacr) = value;
            StartTimerA(time);
            break;
        case MfpTbcr:
            Reg(MfpTbcr) = value;
            StartTimerB(time);
            break;
        case MfpTcdcr: {
            const uint8_t changed = Reg(MfpTcdcr) ^ value;
            Reg(MfpTcdcr) = value;
            if (changed & 0x0F) RestartCdTimer(MfpTimerD, time);
            if (changed & 0xF0) RestartCdTimer(MfpTimerC, time);
            EndTimeSlice();
            break;
        }
        case MfpTadr:
            Reg(MfpTadr) = value;
            // A counting event counter takes the data at its next reload.
            if (!TimerAEventMode(Reg(MfpTacr))) machine.mfp.timerAEventCount = value;
            StartTimerA(time);
            break;
        case MfpTcdr:
            WriteCdData(MfpTimerC, value, time);
            break;
        case MfpTddr:
            WriteCdData(MfpTimerD, value, time);
            break;
        default:
            // GPIP, AER, DDR, IMRA/B, TBDR (used at the next reload), the
            // USART registers and the unassigned odd offsets are stored.
            Reg(offset) = value;
            break;
    }
}

// ---------------------------------------------------------------------------
// Register reads

// Counts left before the timer's expiry at `time`, low 8 bits.
uint8_t CountLeft(MfpTimer t, int32_t time) {
    const MfpTimerRecord& r = machine.mfp.timer[t];
    const uint32_t left = static_cast<uint32_t>(r.expiry - time);
    return static_cast<uint8_t>(r.tick ? left / static_cast<uint32_t>(r.tick) : left);
}

uint8_t NonZero(uint8_t count) { return count ? count : 1; }

uint8_t ReadRegister(int offset, int32_t time) {
    switch (offset) {
        case MfpGpip:
            // Bit 7 is the monitor detect (low with a monochrome monitor)
            // XOR the STE's DMA sound line.
            return (Reg(MfpGpip) & 0x7F) | (Gpip7High() ? 0x80 : 0);
        case MfpTadr: {
            const uint8_t c = Reg(MfpTacr);
            if (TimerAEventMode(c)) return machine.mfp.timerAEventCount;
            return c != 0 && !(c & 0x08) ? NonZero(CountLeft(MfpTimerA, time)) : Reg(MfpTadr);
        }
        case MfpTbdr: {
            const uint8_t c = Reg(MfpTbcr);
            if (c == 0) return Reg(MfpTbdr);
            return (c & 0x08) ? machine.mfp.eventCount : NonZero(CountLeft(MfpTimerB, time));
        }
        case MfpTcdr:
            return (Reg(MfpIerb) & 0x20) && (Reg(MfpTcdcr) & 0xF0) ? CountLeft(MfpTimerC, time)
                                                                   : Reg(MfpTcdr);
        case MfpTddr:
            return (Reg(MfpIerb) & 0x10) && (Reg(MfpTcdcr) & 0x0F) ? CountLeft(MfpTimerD, time)
                                                                   : Reg(MfpTddr);
        default:
            return Reg(offset);
    }
}

// ---------------------------------------------------------------------------
// Page handlers. Even offsets have no byte handlers: reads give 0xFF and
// writes are dropped by the bus. A word access reaches the odd register above.

uint8_t ByteRead(uint32_t address, int32_t time) {
    return ReadRegister(static_cast<int>(address & 0xFF), time);
}

void ByteWrite(uint32_t address, uint8_t value, int32_t time) {
    WriteRegister(static_cast<int>(address & 0xFF), value, time);
}

uint16_t WordRead(uint32_t address, int32_t time) {
    return static_cast<uint16_t>(0xFF00 | ReadRegister(static_cast<int>(address & 0xFE) | 1, time));
}

void WordWrite(uint32_t address, uint16_t value, int32_t time) {
    const int offset = static_cast<int>(address & 0xFE);
    // The USART's sync character, receiver status and data registers ignore
    // word writes.
    if (offset == 0x26 || offset == 0x2A || offset == 0x2E) return;
    WriteRegister(offset | 1, static_cast<uint8_t>(value), time);
}

constexpr IoRegisterTable MakeMfpTable() {
    IoRegisterTable t{};
    for (int offset = 1; offset < 256; offset += 2) {
        t.byteRead[offset] = ByteRead;
        t.byteWrite[offset] = ByteWrite;
    }
    for (int i = 0; i < 128; ++i) {
        t.wordRead[i] = WordRead;
        t.wordWrite[i] = WordWrite;
    }
    return t;
}

constexpr IoRegisterTable mfpTable = MakeMfpTable();

// Whether the timer runs with its expiry on the clock.
bool DelayTimerRunning(MfpTimer t) {
    return MfpTimerRunning(t) && !(t == MfpTimerB && (Reg(MfpTbcr) & 0x08));
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle

void MfpPowerOn() {
    for (int offset = 0; offset < 256; ++offset)
        machine.mfp.regs[offset] = (offset & 1) ? 0x00 : 0xFF;
    for (int t = MfpTimerA; t <= MfpTimerD; ++t) StopTimer(static_cast<MfpTimer>(t));
    machine.mfp.eventCount = 0;
    machine.mfp.timerAEventCount = 0;
    machine.mfp.soundActive = false;
    IoMapPage(MfpPage, &mfpTable);
}

void MfpReset() {
    for (MfpTimerRecord& r : machine.mfp.timer) r.expiry = -1;
    Reg(MfpIera) = Reg(MfpIerb) = 0xFF;
    Reg(MfpIpra) = Reg(MfpIprb) = 0;
    Reg(MfpIsra) = Reg(MfpIsrb) = 0;
    Reg(MfpImra) = Reg(MfpImrb) = 0;
    Reg(MfpTacr) = Reg(MfpTbcr) = Reg(MfpTcdcr) = 0;
    Reg(MfpVr) = 0x08;
    machine.mfp.soundActive = false;  // the reset stops the DMA sound as well
}

// ---------------------------------------------------------------------------
// Interrupt controller

int InServiceLevel() {
    return std::bit_width(static_cast<unsigned>(Reg(MfpIsra) << 8 | Reg(MfpIsrb)));
}

bool MfpRetryPendingChannel(int channel) {
    if (!ChannelSet(MfpImra, channel) || !ChannelSet(MfpIpra, channel) ||
        !ChannelSet(MfpIera, channel) || InServiceLevel() > channel) {
        return false;
    }
    // Timer A waiting while the CPU masks everything is dropped.
    if (channel == MfpChannelTimerA && CpuMask() == 7) {
        ClearChannel(MfpIpra, channel);
        return false;
    }
    if (!Request(channel)) return false;
    ClearChannel(MfpIpra, channel);
    return true;
}

bool MfpTimerDue(MfpTimer t, int32_t now) {
    if (!DelayTimerRunning(t)) return false;
    MfpTimerRecord& r = machine.mfp.timer[t];
    if (now < r.expiry) return false;
    r.expiry += r.period;
    const int channel = TimerChannel[t];
    if (CpuMask() < 7 && ChannelSet(MfpImra, channel) && InServiceLevel() <= channel &&
        Request(channel)) {
        return true;
    }
    SetChannel(MfpIpra, channel);
    return false;
}

namespace {

// Delivery of a channel whose enable bit has been checked.
bool SignalEnabled(int channel) {
    if (ChannelSet(MfpImra, channel) && InServiceLevel() <= channel && Request(channel)) {
        return true;
    }
    SetChannel(MfpIpra, channel);
    return false;
}

}  // namespace

bool MfpSignal(int channel) {
    if (!ChannelSet(MfpIera, channel)) return false;
    return SignalEnabled(channel);
}

bool MfpCountEvent() {
    if (--machine.mfp.eventCount != 0) return false;
    machine.mfp.eventCount = Reg(MfpTbdr);
    return SignalEnabled(MfpChannelTimerB);
}

// ---------------------------------------------------------------------------
// Timer state

bool MfpTimerRunning(MfpTimer t) {
    switch (t) {
        case MfpTimerA: {
            // A control value with no prescaler code has nothing to count.
            const uint8_t c = Reg(MfpTacr);
            return (Reg(MfpIera) & 0x20) && (c & 0x18) == 0 && (c & 7) != 0;
        }
        case MfpTimerB: {
            const uint8_t c = Reg(MfpTbcr);
            if (!(Reg(MfpIera) & 0x01) || c == 0 || (c & 0x10)) return false;
            return (c & 0x08) || (c & 7) != 0;
        }
        case MfpTimerC:
            return (Reg(MfpIerb) & 0x20) && (Reg(MfpTcdcr) & 0xF0) && !(Reg(MfpTcdcr) & 0x80);
        case MfpTimerD:
            return (Reg(MfpIerb) & 0x10) && (Reg(MfpTcdcr) & 0x0F) && !(Reg(MfpTcdcr) & 0x08);
    }
    return false;
}

bool MfpTimerBEventMode() { return MfpTimerRunning(MfpTimerB) && (Reg(MfpTbcr) & 0x08); }

void MfpRebase(int32_t frameCycles) {
    for (int t = MfpTimerA; t <= MfpTimerD; ++t) {
        // Timer B counting lines has no expiry on the clock.
        if (DelayTimerRunning(static_cast<MfpTimer>(t))) machine.mfp.timer[t].expiry -= frameCycles;
    }
}

void MfpSetGpipBit(int bit, bool high) {
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    if (high) {
        Reg(MfpGpip) |= mask;
    } else {
        Reg(MfpGpip) &= static_cast<uint8_t>(~mask);
    }
}

int MfpGpipChannel(int bit) {
    constexpr int Channels[8] = {0, 1, 2, 3, 6, 7, 14, 15};
    return Channels[bit & 7];
}

void MfpGpipEdgeInput(int bit, bool high) {
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    const bool was = (Reg(MfpGpip) & mask) != 0;
    MfpSetGpipBit(bit, high);
    if (was == high) return;
    const bool risingSelected = (Reg(MfpAer) & mask) != 0;
    if (high != risingSelected) return;
    const int channel = MfpGpipChannel(bit);
    if (!ChannelSet(MfpIera, channel)) return;
    SetChannel(MfpIpra, channel);
    EndTimeSlice();
}

void MfpSetSoundActive(bool active) {
    if (machine.mfp.soundActive == active) return;
    const bool before = Gpip7High();
    machine.mfp.soundActive = active;
    // The edge register selects the transition of the pin, which the monitor
    // detect may invert.
    const bool after = Gpip7High();
    const bool risingSelected = (Reg(MfpAer) & 0x80) != 0;
    if (before == after || after != risingSelected) return;
    if (!ChannelSet(MfpIera, MfpChannelGpip7)) return;
    SetChannel(MfpIpra, MfpChannelGpip7);
    EndTimeSlice();
}

void MfpTimerAEvent() {
    if (!TimerAEventMode(Reg(MfpTacr))) return;
    if (--machine.mfp.timerAEventCount != 0) return;
    machine.mfp.timerAEventCount = Reg(MfpTadr);
    if (!ChannelSet(MfpIera, MfpChannelTimerA)) return;
    SetChannel(MfpIpra, MfpChannelTimerA);
    EndTimeSlice();
}

// ---------------------------------------------------------------------------
// Snapshot state

void MfpOlderFields(MfpState& state, int32_t version) {
    if (version >= 2) return;
    state.timerAEventCount = state.regs[MfpTadr];
    state.soundActive = false;
}

bool MfpLoadState(const MfpState& s) {
    // Counts and periods the registers can produce; a timer on the clock
    // needs a period and an expiry within reach, or it would fire for ever.
    constexpr int32_t MaxTick = 652;
    const MfpState before = machine.mfp;
    machine.mfp = s;
    for (int t = MfpTimerA; t <= MfpTimerD; ++t) {
        const MfpTimerRecord& r = machine.mfp.timer[t];
        bool fits = r.tick >= 1 && r.tick <= MaxTick && r.period >= 0 && r.period <= 256 * MaxTick;
        if (DelayTimerRunning(static_cast<MfpTimer>(t)))
            fits = fits && r.period > 0 && FrameTimeFits(r.expiry, r.period);
        if (!fits) {
            machine.mfp = before;
            return false;
        }
    }
    return true;
}
