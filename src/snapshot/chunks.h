// The machine's snapshot chunks, registered in their file order.
#pragma once

#include <cstdint>
#include <string>

#include "capture/screenshot.h"

// The preview pictures: LivePreview (what the next save stores) belongs to
// the screen capture; SlotPreview is the picture read from a slot.
constexpr int PreviewPixels = CapturePixels;
extern uint16_t SlotPreview[PreviewPixels];

// Machine parts whose chunks plug in as they arrive (floppy drive, sound
// chip, DMA sound, renderer). Unset entries save neutral values and load
// nothing.
struct SnapshotHooks {
    std::string (*driveAPath)();                    // "DriveA"
    void (*insertDriveA)(const std::string& path);  // write back and insert
    // The renderer's palette, resolution, STE line offset and pixel offset.
    void (*rendererSave)(uint32_t palette[16], uint32_t* resolution, int32_t* lineOffset,
                         uint32_t* fineScroll);
    void (*rendererLoad)(const uint32_t palette[16], uint32_t resolution, int32_t lineOffset,
                         uint32_t fineScroll);
};
extern SnapshotHooks snapshotHooks;

// Registers every chunk in file order ("MAIN" ... "DAC!"), once.
void RegisterSnapshotChunks();
