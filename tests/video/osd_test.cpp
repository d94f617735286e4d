// On-screen messages: slot use, expiry and blinking on a test clock, glyph
// placement, the cut at the picture's right edge and the font's range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/osd.h"

namespace {

int32_t now = 0;
int32_t TestClock() { return now; }

class Osd : public ::testing::Test {
protected:
    void SetUp() override {
        OsdPowerOn();
        OsdSetClock(TestClock);
        now = 1000;
        frame.assign(800 * 600, 0);
    }
    void TearDown() override { OsdSetClock(nullptr); }
    void Draw() {
        frame.assign(800 * 600, 0);
        OsdDraw(frame.data(), 800);  // frame step 1600 bytes: ST line n at row 2n
    }
    // Lit host pixels of slot `slot`'s band.
    int Lit(int slot) const {
        int count = 0;
        for (int line = 8 * slot; line < 8 * slot + 8; ++line)
            for (int x = 0; x < 800; ++x) count += frame[2 * line * 800 + x] == 0xFFFF;
        return count;
    }
    int Glyph(uint8_t code) const {
        int bits = 0;
        for (int r = 0; r < 8; ++r) bits += __builtin_popcount(OsdFont[code][r]);
        return bits;
    }
    std::vector<uint16_t> frame;
};

TEST_F(Osd, NinthMessageReusesSlotZero) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(OsdShow("x", -1, false), i);
    EXPECT_EQ(OsdShow("ninth", -1, false), 0);
    EXPECT_STREQ(OsdSlots[0].text, "ninth");
    OsdHide(3);
    EXPECT_EQ(OsdShow("again", -1, false), 3);
    OsdHide(8);
    OsdHide(-1);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(OsdSlots[i].active);
}

TEST_F(Osd, TwoSecondMessageIsDrawnUpToAndInItsExpiryFrame) {
    const int slot = OsdShow("HELLO", 2000, false);
    for (now = 1000; now < 3000; now += 20) {
        Draw();
        ASSERT_GT(Lit(slot), 0) << now;
        ASSERT_TRUE(OsdSlots[slot].active);
    }
    now = 3000;  // the first frame at the expiry: drawn once more, then gone
    Draw();
    EXPECT_GT(Lit(slot), 0);
    EXPECT_FALSE(OsdSlots[slot].active);
    now += 20;
    Draw();
    EXPECT_EQ(Lit(slot), 0);
}

TEST_F(Osd, BlinkingIsOnFor128MsAndOffFor128) {
    const int slot = OsdShow("B", -1, true);
    for (int32_t t : {1024, 1100, 1151}) {
        now = t;
        Draw();
        EXPECT_GT(Lit(slot), 0) << t;
    }
    for (int32_t t : {1152, 1200, 1279}) {
        now = t;
        Draw();
        EXPECT_EQ(Lit(slot), 0) << t;
    }
}

TEST_F(Osd, GlyphsLandInTheirCellAsPixelPairs) {
    OsdShow("", -1, false);
    const int slot = OsdShow("A", -1, false);
    Draw();
    // 'A' at x = 16, ST lines 8 to 15: each set bit is two pixels.
    int lit = 0;
    for (int r = 0; r < 8; ++r) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool set = OsdFont['A'][r] & (0x80 >> bit);
            const uint16_t* row = &frame[2 * (8 * slot + r) * 800];
            EXPECT_EQ(row[16 + 2 * bit], set ? 0xFFFF : 0);
            EXPECT_EQ(row[17 + 2 * bit], set ? 0xFFFF : 0);
            lit += set;
        }
        EXPECT_EQ(frame[(2 * (8 * slot + r) + 1) * 800 + 16], 0) << "second rows untouched";
    }
    EXPECT_EQ(Lit(slot), 2 * lit);
    EXPECT_EQ(Lit(0), 0);
}

TEST_F(Osd, LongTextsStopAtTheRightEdge) {
    const std::string text(60, '#');
    const int slot = OsdShow(text.c_str(), -1, false);
    Draw();
    EXPECT_EQ(Lit(slot), 49 * 2 * Glyph('#')) << "49 characters fit";
    const std::string longer(300, 'x');
    OsdSetText(slot, longer.c_str());
    EXPECT_EQ(std::string(OsdSlots[slot].text).size(), 139u);
}

TEST_F(Osd, FontCoversPrintableAsciiAndHighCodesAreBlank) {
    for (int c = 0x21; c < 0x7F; ++c) EXPECT_GT(Glyph(static_cast<uint8_t>(c)), 0) << c;
    EXPECT_EQ(Glyph(' '), 0);
    EXPECT_EQ(Glyph(0), 0);
    const char high[] = {'\xC9', '\xFF', '\x80', 0};
    const int slot = OsdShow(high, -1, false);
    Draw();
    EXPECT_EQ(Lit(slot), 0);
}

TEST_F(Osd, SetTextOnlyChangesActiveSlots) {
    OsdSetText(5, "nobody");
    EXPECT_FALSE(OsdSlots[5].active);
    EXPECT_STREQ(OsdSlots[5].text, "");
    const int slot = OsdShow("first", -1, false);
    OsdSetText(slot, "second");
    EXPECT_STREQ(OsdSlots[slot].text, "second");
}

}  // namespace
