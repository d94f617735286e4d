#include "video/osd.h"

#include <chrono>
#include <cstddef>
#include <cstring>

#include "floppy/fdc.h"
#include "rom/system_font.h"

OnScreenMessage OsdSlots[OsdSlotCount];

namespace {

constexpr int FirstGlyph = 0x20;
constexpr int LastGlyph = 0x7E;
constexpr int32_t PictureWidth = 800;
constexpr int32_t TextLeft = 16;
constexpr int32_t CharWidth = 16;

// The system font covers 0x20-0x7E; the other codes stay blank.
constexpr size_t FontBytes = (LastGlyph - FirstGlyph + 1) * 8;

struct FontTable {
    uint8_t glyphs[128][8];
};

FontTable BuildFont() {
    FontTable t{};
    if (SystemFontSize >= FontBytes) std::memcpy(t.glyphs[FirstGlyph], SystemFont, FontBytes);
    return t;
}

const FontTable font = BuildFont();

int32_t SteadyMs() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

int32_t (*osdClock)() = SteadyMs;

void CopyText(char* to, const char* text) {
    std::strncpy(to, text ? text : "", OsdTextLength);
    to[OsdTextLength] = 0;
}

void DrawSlot(int slot, uint8_t* frame, int32_t halfStep) {
    const char* text = OsdSlots[slot].text;
    for (int c = 0; text[c] && TextLeft + CharWidth * c < PictureWidth; ++c) {
        const uint8_t code = static_cast<uint8_t>(text[c]);
        const uint8_t* glyph = OsdFont[code < 128 ? code : 0];
        const int32_t x = TextLeft + CharWidth * c;
        for (int r = 0; r < 8; ++r) {
            uint8_t* row = frame + static_cast<ptrdiff_t>(8 * slot + r) * 4 * halfStep;
            for (int bit = 0; bit < 8; ++bit) {
                if (!(glyph[r] & (0x80 >> bit))) continue;
                const uint16_t white[2] = {0xFFFF, 0xFFFF};
                std::memcpy(row + 2 * (x + 2 * bit), white, sizeof white);
            }
        }
    }
}

}  // namespace

const uint8_t (&OsdFont)[128][8] = font.glyphs;

int OsdShow(const char* text, int32_t timeoutMs, bool blink) {
    int slot = 0;
    for (int i = 0; i < OsdSlotCount; ++i) {
        if (!OsdSlots[i].active) {
            slot = i;
            break;
        }
    }
    OnScreenMessage& m = OsdSlots[slot];
    m.active = 1;
    CopyText(m.text, text);
    m.expiry = timeoutMs >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(OsdNow()) +
                                                     static_cast<uint32_t>(timeoutMs))
                              : -1;
    m.blink = blink ? 1 : 0;
    return slot;
}

void OsdSetText(int slot, const char* text) {
    if (slot < 0 || slot >= OsdSlotCount || !OsdSlots[slot].active) return;
    CopyText(OsdSlots[slot].text, text);
}

void OsdHide(int slot) {
    if (slot >= 0 && slot < OsdSlotCount) OsdSlots[slot].active = 0;
}

void OsdDraw(uint16_t* pixels, int32_t halfStep) {
    const int32_t now = OsdNow();
    uint8_t* frame = reinterpret_cast<uint8_t*>(pixels);
    for (int i = 0; i < OsdSlotCount; ++i) {
        OnScreenMessage& m = OsdSlots[i];
        if (!m.active) continue;
        if (!(m.blink == 1 && (now & 255) > 127)) DrawSlot(i, frame, halfStep);
        if (m.expiry >= 0 && now >= m.expiry) m.active = 0;
    }
}

void OsdSetClock(int32_t (*nowMs)()) { osdClock = nowMs ? nowMs : SteadyMs; }
int32_t OsdNow() { return osdClock(); }

void OsdPowerOn() {
    std::memset(OsdSlots, 0, sizeof OsdSlots);
    osdClock = SteadyMs;
    // Slot 0 carries the floppy controller's activity, slot 1 the frame
    // driver's profiling line; both show only with "Display profiling infos".
    fdcHooks.osdSetText = OsdSetText;
}
