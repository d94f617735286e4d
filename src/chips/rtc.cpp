#include "chips/rtc.h"

#include <algorithm>

#include "host/host.h"

namespace {

// The bits each register has; the others read 0 and ignore writes.
constexpr uint8_t TimeBits[13] = {0xF, 0x7, 0xF, 0x7, 0xF, 0x3, 0x7, 0xF, 0x3, 0xF, 0x1, 0xF, 0xF};
constexpr uint8_t Bank1Bits[13] = {0x7, 0x1, 0xF, 0x7, 0xF, 0x3, 0x7, 0xF, 0x3, 0x0, 0x1, 0x3, 0x0};
constexpr uint8_t ModeBits = RtcBankBit | RtcAlarmEnable | RtcTimerEnable;
constexpr uint8_t PmBit = 0x2;  // in the 10-hour digit, 12-hour clock

int Pair(const RtcState& rtc, int units) { return rtc.time[units + 1] * 10 + rtc.time[units]; }
void SetPair(RtcState& rtc, int units, int value) {
    rtc.time[units] = static_cast<uint8_t>(value % 10);
    rtc.time[units + 1] = static_cast<uint8_t>(value / 10);
}

// Counts one digit pair up from `low` to `high`; true when it wrapped.
bool CountPair(RtcState& rtc, int units, int low, int high) {
    const int v = Pair(rtc, units) + 1;
    if (v <= high && v >= low) {
        SetPair(rtc, units, v);
        return false;
    }
    SetPair(rtc, units, low);
    return true;
}

int DaysInMonth(const RtcState& rtc) {
    switch (Pair(rtc, RtcMonth1)) {
        case 2:
            return rtc.bank1[RtcLeapYear] == 0 ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

void CountDay(RtcState& rtc) {
    rtc.time[RtcWeekday] = static_cast<uint8_t>((rtc.time[RtcWeekday] + 1) % 7);
    if (!CountPair(rtc, RtcDay1, 1, DaysInMonth(rtc))) return;
    if (!CountPair(rtc, RtcMonth1, 1, 12)) return;
    CountPair(rtc, RtcYear1, 0, 99);
    rtc.bank1[RtcLeapYear] = static_cast<uint8_t>((rtc.bank1[RtcLeapYear] + 1) & 3);
}

void CountHour(RtcState& rtc) {
    if (rtc.bank1[RtcHourMode] & 1) {
        if (CountPair(rtc, RtcHour1, 0, 23)) CountDay(rtc);
        return;
    }
    // 12-hour clock: hours 0-11, the PM bit beside the 10-hour digit.
    const uint8_t pm = rtc.time[RtcHour10] & PmBit;
    const int h = (rtc.time[RtcHour10] & 1) * 10 + rtc.time[RtcHour1] + 1;
    if (h < 12) {
        rtc.time[RtcHour1] = static_cast<uint8_t>(h % 10);
        rtc.time[RtcHour10] = static_cast<uint8_t>(pm | h / 10);
        return;
    }
    rtc.time[RtcHour1] = 0;
    rtc.time[RtcHour10] = static_cast<uint8_t>(pm ^ PmBit);
    if (pm) CountDay(rtc);
}

void CountMinute(RtcState& rtc) {
    if (CountPair(rtc, RtcMinute1, 0, 59)) CountHour(rtc);
}

void CountSecond(RtcState& rtc) {
    if (CountPair(rtc, RtcSecond1, 0, 59)) CountMinute(rtc);
}

// Days since 1970-01-01 of a Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

void RtcPowerOn(RtcState& rtc, const HostUtcTime& utc) {
    rtc = RtcState{};
    SetPair(rtc, RtcSecond1, std::clamp(utc.second, 0, 59));
    SetPair(rtc, RtcMinute1, std::clamp(utc.minute, 0, 59));
    SetPair(rtc, RtcHour1, std::clamp(utc.hour, 0, 23));
    const int month = std::clamp(utc.month, 1, 12);
    const int day = std::clamp(utc.day, 1, 31);
    SetPair(rtc, RtcDay1, day);
    SetPair(rtc, RtcMonth1, month);
    // The TOS keeps the year as years since 1980, a leap year.
    const int year = std::clamp(utc.year, 1980, 2079);
    SetPair(rtc, RtcYear1, year - 1980);
    rtc.bank1[RtcLeapYear] = static_cast<uint8_t>(year & 3);
    // 0 = Sunday; 1970-01-01 was a Thursday.
    rtc.time[RtcWeekday] = static_cast<uint8_t>((DaysFromCivil(year, month, day) % 7 + 11) % 7);
    rtc.bank1[RtcHourMode] = 1;
    rtc.mode = RtcTimerEnable;
}

uint8_t RtcRead(const RtcState& rtc, int n) {
    n &= 15;
    if (n == RtcModeRegister) return rtc.mode;
    if (n > RtcModeRegister) return 0;
    return (rtc.mode & RtcBankBit) ? rtc.bank1[n] : rtc.time[n];
}

void RtcWrite(RtcState& rtc, int n, uint8_t value) {
    n &= 15;
    value &= 0xF;
    switch (n) {
        case RtcModeRegister:
            rtc.mode = value & ModeBits;
            return;
        case RtcTestRegister:
            rtc.test = value;
            return;
        case RtcResetRegister:
            if (value & RtcAlarmReset)
                std::fill(rtc.bank1 + RtcAlarmFirst, rtc.bank1 + RtcAlarmLast + 1, uint8_t{0});
            if (value & RtcTimerReset) rtc.divider = 0;
            return;
        default:
            break;
    }
    if (!(rtc.mode & RtcBankBit)) {
        rtc.time[n] = value & TimeBits[n];
        return;
    }
    if (n == RtcAdjust) {
        // Rounds to the nearest minute and restarts the second; the bit
        // does not stay set.
        if (value & 1) {
            const bool up = Pair(rtc, RtcSecond1) >= 30;
            SetPair(rtc, RtcSecond1, 0);
            rtc.divider = 0;
            if (up) CountMinute(rtc);
        }
        return;
    }
    rtc.bank1[n] = value & Bank1Bits[n];
}

void RtcAdvance(RtcState& rtc, int32_t cycles) {
    if (cycles <= 0 || !(rtc.mode & RtcTimerEnable)) return;
    int64_t total = int64_t{rtc.divider} + cycles;
    while (total >= RtcCyclesPerSecond) {
        total -= RtcCyclesPerSecond;
        CountSecond(rtc);
    }
    rtc.divider = static_cast<int32_t>(total);
}
