// Loading the operating system and cartridge images, and machine resets.
#pragma once

#include <cstdint>
#include <string>

// Failure results of LoadRom and LoadCartridge (success is the size, > 0).
constexpr int32_t ImageUnreadable = -1;  // cannot be opened or read
constexpr int32_t ImageTooLarge = -2;    // larger than its area: nothing is written
constexpr int32_t ImageEmpty = 0;        // empty file, or the header cannot be read
constexpr int32_t ImageNotTos = -3;      // no TOS header, or a base the machine cannot map

// Reads a TOS image into the ROM area and maps it at the base its header
// names. Returns the size, or a failure result above; a refused image
// leaves the ROM area and its mapping alone.
int32_t LoadRom(const std::string& path);
// Reads a cartridge image into the cartridge area.
int32_t LoadCartridge(const std::string& path);
// Fills the cartridge area with 0xFF bytes (no active cartridge).
void ClearCartridge();

void MachineReset(bool cold);
// A RAM size (index 0-2) for the next cold reset: the memory of a running
// machine never changes under its operating system. A size already in use
// leaves nothing waiting.
void RequestRamSize(int index);
// The size waiting for the next cold reset, or -1.
int PendingRamSize();
// The chip register reset inside a machine reset; also the CPU's RESET
// instruction callback.
void IoReset();
