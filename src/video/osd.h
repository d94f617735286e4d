// On-screen messages: eight text slots drawn into the picture in white with
// an 8 x 8 font, each slot on its own band of eight ST lines; a message may
// blink and may expire after a time on a steady millisecond clock.
#pragma once

#include <cstdint>

constexpr int OsdSlotCount = 8;
constexpr int OsdTextLength = 139;          // characters kept per message
constexpr int OsdLines = 8 * OsdSlotCount;  // ST lines the messages can cover, from the top

struct OnScreenMessage {
    uint8_t active;
    char text[OsdTextLength + 1];
    int32_t expiry;  // milliseconds of the OSD clock; -1 never expires
    int32_t blink;   // 1: on for 128 ms, off for 128 ms
};
extern OnScreenMessage OsdSlots[OsdSlotCount];  // host-side: messages are no machine state

// The 128 glyphs of the font, eight bytes each from the top row, bit 7 the
// leftmost pixel. Codes below 0x20 and 0x7F are blank.
extern const uint8_t (&OsdFont)[128][8];

// Opens a message in the first free slot (slot 0 when all are in use) and
// returns the slot. A negative timeout never expires. Longer texts are cut.
int OsdShow(const char* text, int32_t timeoutMs, bool blink);
// Replaces the text of an active slot 0-7.
void OsdSetText(int slot, const char* text);
// Closes slot 0-7; other values are ignored.
void OsdHide(int slot);
// Draws every active message into the frame (ST line n at pixels + 4 *
// halfStep * n bytes) and closes the expired ones after their last drawing.
void OsdDraw(uint16_t* pixels, int32_t halfStep);

// The clock: milliseconds of a steady clock (wrapping as a signed 32-bit
// count). Tests put their own in; null goes back to the steady clock.
void OsdSetClock(int32_t (*nowMs)());
int32_t OsdNow();

// All slots closed, the steady clock; the floppy controller's text is routed
// to slot 0 (the frame driver's profiling line goes to slot 1).
void OsdPowerOn();
