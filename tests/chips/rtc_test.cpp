// The Mega ST's clock chip: its registers as programs read and write them,
// and the counting of machine time through the calendar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fields.h"
#include "chips/rtc.h"
#include "host/host.h"

namespace {

constexpr int32_t Second = RtcCyclesPerSecond;

// One access or the passing of time.
struct Step {
    enum Kind { Write, Read, Advance } kind;
    int reg;        // register; for Advance unused
    int64_t value;  // written value, expected read, or cycles to pass
};
Step W(int reg, int value) { return {Step::Write, reg, value}; }
Step R(int reg, int expected) { return {Step::Read, reg, expected}; }
Step Pass(int64_t cycles) { return {Step::Advance, 0, cycles}; }

// Reads of all 13 bank-0 registers, the time as digits: seconds, minutes,
// hours (units first), weekday, day, month, year.
std::vector<Step> Clock(std::vector<int> digits) {
    std::vector<Step> steps;
    for (int i = 0; i < 13; ++i) steps.push_back(R(i, digits[i]));
    return steps;
}

struct Case {
    const char* name;
    HostUtcTime start;
    std::vector<std::vector<Step>> parts;  // run in order
};

void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    RtcState rtc;
    RtcPowerOn(rtc, c.start);
    int index = 0;
    for (const std::vector<Step>& part : c.parts) {
        for (const Step& s : part) {
            SCOPED_TRACE(testing::Message() << "step " << index++);
            switch (s.kind) {
                case Step::Write:
                    RtcWrite(rtc, s.reg, static_cast<uint8_t>(s.value));
                    break;
                case Step::Read:
                    EXPECT_EQ(RtcRead(rtc, s.reg), s.value) << "register " << s.reg;
                    break;
                case Step::Advance:
                    // Long spans in frame-sized pieces, as the machine passes them.
                    for (int64_t left = s.value; left > 0; left -= 160256)
                        RtcAdvance(rtc, static_cast<int32_t>(std::min<int64_t>(left, 160256)));
                    break;
            }
        }
    }
}

TEST(Rtc, RegistersAndCalendar) {
    const Case cases[] = {
        // 2024-02-28, a Wednesday (3), the year kept as 44 (since 1980), a
        // leap year (counter 0); 24-hour clock, timer running, bank 0.
        {"power-on digits",
         {2024, 2, 28, 23, 59, 58},
         {Clock({8, 5, 9, 5, 3, 2, 3, 8, 2, 2, 0, 4, 4}),
          {R(13, 0x8), W(13, 0x9), R(10, 1), R(11, 0), W(13, 0x8)}}},
        {"into the leap day, then March",
         {2024, 2, 28, 23, 59, 58},
         {{Pass(2 * Second)},
          Clock({0, 0, 0, 0, 0, 0, 4, 9, 2, 2, 0, 4, 4}),
          {Pass(int64_t{86400} * Second)},
          Clock({0, 0, 0, 0, 0, 0, 5, 1, 0, 3, 0, 4, 4})}},
        {"no leap day in 2023",
         {2023, 2, 28, 23, 59, 59},
         {{W(13, 9), R(11, 3), W(13, 8), Pass(Second)},
          Clock({0, 0, 0, 0, 0, 0, 3, 1, 0, 3, 0, 3, 4})}},
        {"the last year the digits hold wraps to 0, the leap counter too",
         {2079, 12, 31, 23, 59, 59},
         {{Pass(Second)}, Clock({0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0}), {W(13, 9), R(11, 0)}}},
        // The TOS's test for the chip: bank 1, alarm minutes 0xA and 5 read back.
        {"bank 1 registers and widths",
         {2024, 1, 1, 0, 0, 0},
         {{W(13, 0x9), W(2, 0xA), W(3, 0x5), R(2, 0xA), R(3, 0x5), R(13, 0x9)},
          {W(0, 0xF), R(0, 7), W(1, 0), R(1, 0), W(9, 0xF), R(9, 0), W(10, 0xF), R(10, 1),
           W(11, 0xF), R(11, 3), W(12, 0xF), R(12, 0)},
          // Bank 0 below is untouched by the bank 1 writes.
          {W(13, 0x8), R(2, 0), R(3, 0), R(0, 0)},
          // Mode keeps bits 0, 2 and 3; test and reset read 0.
          {W(13, 0xF), R(13, 0xD), W(14, 0xF), R(14, 0), R(15, 0)}}},
        {"bank 0 digits keep only their bits",
         {2024, 1, 1, 0, 0, 0},
         {{W(13, 0)},
          {W(0, 15), W(1, 15), W(2, 15), W(3, 15), W(4, 15), W(5, 15), W(6, 15), W(7, 15), W(8, 15),
           W(9, 15), W(10, 15), W(11, 15), W(12, 15)},
          Clock({15, 7, 15, 7, 15, 3, 7, 15, 3, 15, 1, 15, 15})}},
        {"timer disabled: the clock stands",
         {2024, 1, 1, 12, 0, 0},
         {{W(13, 0), Pass(3 * Second), R(0, 0), W(13, 8), Pass(3 * Second), R(0, 3)}}},
        {"12-hour clock: 11:59:59 PM to 0 AM of the next day, then noon",
         {2024, 1, 1, 0, 0, 0},
         {{W(13, 9), W(10, 0), W(13, 8)},
          {W(5, 0x3), W(4, 1), W(3, 5), W(2, 9), W(1, 5), W(0, 9), Pass(Second)},
          Clock({0, 0, 0, 0, 0, 0, 2, 2, 0, 1, 0, 4, 4}),
          {W(5, 0x1), W(4, 1), W(3, 5), W(2, 9), W(1, 5), W(0, 9), Pass(Second), R(5, 0x2), R(4, 0),
           R(7, 2)}}},
        {"timer reset restarts the second; alarm reset clears the alarm",
         {2024, 1, 1, 0, 0, 0},
         {{Pass(Second * 9 / 10), W(15, 0x2), Pass(Second / 2), R(0, 0), Pass(Second / 2 + 1),
           R(0, 1)},
          {W(13, 9), W(2, 5), W(8, 3), W(10, 1), W(15, 0x1), R(2, 0), R(8, 0), R(10, 1)}}},
        {"adjust rounds to the nearest minute",
         {2024, 1, 1, 0, 10, 45},
         {{W(13, 9), W(1, 1), R(1, 0), W(13, 8), R(0, 0), R(1, 0), R(2, 1), R(3, 1)},
          {W(1, 1), W(13, 9), W(1, 1), W(13, 8), R(1, 0), R(2, 1)}}},
    };
    for (const Case& c : cases) RunCase(c);
}

TEST(Rtc, MachineTimeInPiecesCountsAsAtOnce) {
    // Uneven pieces, no second lost or gained at their seams.
    RtcState once, pieces;
    const HostUtcTime start{2031, 5, 17, 14, 22, 8};
    RtcPowerOn(once, start);
    RtcPowerOn(pieces, start);
    RtcAdvance(once, 100 * Second + 12345);
    for (int i = 0; i < 100; ++i) RtcAdvance(pieces, Second - 7);
    RtcAdvance(pieces, 700 + 12345);
    EXPECT_EQ(once, pieces);
    EXPECT_EQ(RtcRead(once, 0), 8);  // 14:23:48
    EXPECT_EQ(RtcRead(once, 1), 4);
    EXPECT_EQ(RtcRead(once, 2), 3);
}

TEST(Rtc, FieldListCoversTheRecord) {
    RtcState rtc{};
    EXPECT_EQ(UnlistedBytes(rtc), 0u);
}

}  // namespace
