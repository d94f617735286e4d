// The Mega ST's real-time clock chip: sixteen 4-bit registers, the byte at
// FFFC21 + 2 n being register n. Registers 0-12 form two banks chosen by bit 0
// of the mode register (13): bank 0 holds the time and date counters, one BCD
// digit each; bank 1 the clock output select, the 30-second adjust, the alarm
// digits, the 12/24-hour select and the leap-year counter. Register 14 is the
// test register, 15 the reset register (both write-only). The chip counts
// machine time, not host time, so a run repeats itself.
#pragma once

#include <cstdint>

struct HostUtcTime;

// Register numbers.
constexpr int RtcModeRegister = 13;
constexpr int RtcTestRegister = 14;
constexpr int RtcResetRegister = 15;
// Bank 0.
enum RtcTimeDigit {
    RtcSecond1 = 0,
    RtcSecond10,
    RtcMinute1,
    RtcMinute10,
    RtcHour1,
    RtcHour10,  // bit 1: PM in 12-hour mode
    RtcWeekday,
    RtcDay1,
    RtcDay10,
    RtcMonth1,
    RtcMonth10,
    RtcYear1,
    RtcYear10,
};
// Bank 1.
enum RtcBank1Register {
    RtcClockOut = 0,
    RtcAdjust = 1,      // bit 0: round the seconds to the nearest minute
    RtcAlarmFirst = 2,  // alarm minute 1 .. alarm day 10 (2-8)
    RtcAlarmLast = 8,
    RtcHourMode = 10,  // bit 0: 1 = 24-hour clock
    RtcLeapYear = 11,  // years since the last leap year, 0-3
};
// Mode register bits.
constexpr uint8_t RtcBankBit = 0x01;
constexpr uint8_t RtcAlarmEnable = 0x04;
constexpr uint8_t RtcTimerEnable = 0x08;  // 0 stops the clock (while it is set)
// Reset register bits.
constexpr uint8_t RtcAlarmReset = 0x01;  // clears the alarm digits
constexpr uint8_t RtcTimerReset = 0x02;  // restarts the second's divider

// The machine's clock rate: one second of machine time.
constexpr int32_t RtcCyclesPerSecond = 8021247;

struct RtcState {
    uint8_t time[13];   // bank 0 registers, each its digit's bits only
    uint8_t bank1[13];  // bank 1 registers, likewise
    uint8_t mode;       // register 13
    uint8_t test;       // register 14, as last written
    int32_t divider;    // machine cycles counted towards the next second
    bool operator==(const RtcState&) const = default;
    template <class V>
    void Fields(V& v) {
        v("time", time);
        v("bank1", bank1);
        v("mode", mode);
        v("test", test);
        v("divider", divider);
    }
};

// Power-on: the counters set from `utc` (the year kept as years since 1980,
// as the TOS counts it; the leap-year counter to match), 24-hour clock,
// clock running, bank 0, alarm cleared.
void RtcPowerOn(RtcState& rtc, const HostUtcTime& utc);
// Register n (0-15) as the chip drives the low four data bits; bits the
// register does not have read 0, as do the write-only registers.
uint8_t RtcRead(const RtcState& rtc, int n);
// Writes the low four bits of `value` into register n (0-15).
void RtcWrite(RtcState& rtc, int n, uint8_t value);
// Machine time passes: every RtcCyclesPerSecond cycles with the timer enabled
// count one second, with carries through to the year.
void RtcAdvance(RtcState& rtc, int32_t cycles);
