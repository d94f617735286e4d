// Screen captures: the picture now on display at half width (400 x 300) as
// the preview picture, its colours counted, and saved as numbered TGA or GIF
// files in the folder "shot".
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "snapshot/preview.h"

// previews.live (snapshot/preview.h): RGB555, rows bottom-up (the first row is
// ST line 299).
// 0x0RGB, rows top-down.
extern uint16_t CaptureRgb444[CapturePixels];
// Palette entries in use (black always counts as entry 0).
extern int32_t CaptureColourCount;
// Blue, green, red.
extern uint8_t CapturePalette[256][3];
struct CaptureIndexEntry {
    uint8_t index;
    bool used;
};
extern CaptureIndexEntry CaptureIndex[4096];

// Fills the capture from the frame memory (read-only lock of the display).
// Without a frame the previous capture stays.
void CaptureScreen();
// The same from a given frame: ST line n at pixels + 2 * frameStep * n bytes.
void CaptureFrame(const uint16_t* pixels, int32_t frameStep);

// Writes the capture to the first free "shot/Tavro_%03d.%s" of the home
// folder (ProgramFile): GIF when preferGif and at most 256 colours, else TGA (16-bit
// above 256 colours, colour-mapped RLE otherwise). path gets the name, also on
// failure.
bool SaveScreenshot(std::string& path, bool preferGif);
// The first free "shot/Tavro_%03d.<extension>" of the home folder, the
// folder made when missing.
std::string NextScreenshotPath(const char* extension);
// The screenshot key's picture: the frame now shown at full size (800 x 600)
// as the first free "shot/Tavro_%03d.png" of the home folder.
bool SaveScreenshotPng(std::string& path);
// The frame now shown as 800 x 600 RGB565 pixels, rows top-down; false
// without a frame.
bool CopyShownPicture(std::vector<uint16_t>& picture);

// Writes a file through a temporary beside it, renamed over the target once
// complete; a failure leaves the old file whole and no temporary behind.
bool WriteThroughTemporary(const std::string& path, const std::function<bool(std::FILE*)>& body);

// The file bodies, for the writers above and the tests.
bool WriteTga16(std::FILE* f);
bool WriteTgaMapped(std::FILE* f);
bool WriteGif(std::FILE* f);
