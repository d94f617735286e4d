// The machine's configuration: what the user chose that the chips act on.
// The shell fills it from its settings (at start, at reset and when an option
// changes); the machine reads only this record, never the settings.
#pragma once

#include <cstdint>


enum class MachineType : uint8_t { Stfm = 0, Ste = 1 };

// How each ST line fills the two host rows it covers.
constexpr int32_t LineModeNormal = 0;
constexpr int32_t LineModeHalf = 1;
constexpr int32_t LineModeInterlace = 2;
constexpr int32_t LineModeBlend = 3;

struct MachineConfig {
    // Applied when the machine is built (the model and monitor also when the
    // user swaps them in the running machine, the RAM at the next cold reset).
    MachineType model = MachineType::Stfm;
    int ramSizeIndex = 2;     // 0: 512 KB, 1: 1 MB, 2: 2 MB
    bool monochrome = false;  // the monochrome monitor instead of a colour one
    // Read by the chips as they run, so a change acts at once.
    bool fastDisk = false;          // floppy commands end at once, no drive noise
    bool floppyAProtected = false;  // drive A refuses writes
    bool ymSound = true;            // the YM2149 is heard
    bool dacSound = true;           // the STE's DMA sound is heard
    bool diskSound = true;          // the drive noise is heard
    bool lowPass = true;            // the output's low-pass filter
    int32_t lineMode = LineModeHalf;
    bool operator==(const MachineConfig&) const = default;
};

