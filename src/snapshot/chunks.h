// The machine's snapshot chunks, registered in their file order.
#pragma once

#include <cstdint>
#include <string>

// The two 400 x 300 preview pictures (16-bit 5-5-5 pixels, rows from the
// bottom up): the one the next save stores, and the one read from a slot.
constexpr int PreviewWidth = 400;
constexpr int PreviewHeight = 300;
constexpr int PreviewPixels = PreviewWidth * PreviewHeight;
extern uint16_t LivePreview[PreviewPixels];
extern uint16_t SlotPreview[PreviewPixels];

// Machine parts whose chunks plug in as they arrive (floppy drive, sound
// chip, DMA sound, renderer). Unset entries save neutral values and load
// nothing.
struct SnapshotHooks {
    std::string (*driveAPath)();                    // "DriveA"
    void (*insertDriveA)(const std::string& path);  // write back and insert
    void (*rendererSave)(uint32_t palette[16], uint32_t* resolution);
    void (*rendererLoad)(const uint32_t palette[16], uint32_t resolution);
};
extern SnapshotHooks snapshotHooks;

// Registers every chunk in file order ("MAIN" ... "DAC!"), once.
void RegisterSnapshotChunks();
