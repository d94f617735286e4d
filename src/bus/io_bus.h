// The I/O bus: dispatch of the area 0xFF8000-0xFFFFFF by page and register,
// the bus's wait cycles and the pages the bus itself implements (memory
// configuration, the STE Blitter register file, the STE joypad ports).
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

// Register handlers. `time` is the frame cycle of the access; byte handlers
// get and return 8 bits, word handlers 16 bits. They may call AddWaitCycles,
// EndTimeSlice and BusError.
using IoByteReader = uint8_t (*)(uint32_t address, int32_t time);
using IoWordReader = uint16_t (*)(uint32_t address, int32_t time);
using IoByteWriter = void (*)(uint32_t address, uint8_t value, int32_t time);
using IoWordWriter = void (*)(uint32_t address, uint16_t value, int32_t time);

// The registers of one 256-byte page, per access kind. Byte tables are indexed
// by address bits 7-0, word tables by bits 7-1. A null entry is an offset with
// no register: reads return all ones, writes are ignored. A register at an odd
// address also owns the word entry of the even address below it.
struct IoRegisterTable {
    IoByteReader byteRead[256];
    IoByteWriter byteWrite[256];
    IoWordReader wordRead[128];
    IoWordWriter wordWrite[128];
};

constexpr int IoPageCount = 128;
constexpr int IoPageIndex(uint32_t address) { return static_cast<int>((address >> 8) & 0x7F); }

// Pages of the map.
constexpr uint32_t MmuPage = 0xFF8000;
constexpr uint32_t ShifterPage = 0xFF8200;
constexpr uint32_t FdcPage = 0xFF8600;
constexpr uint32_t SoundPage = 0xFF8800;
constexpr uint32_t DmaSoundPage = 0xFF8900;
constexpr uint32_t BlitterPage = 0xFF8A00;
constexpr uint32_t JoypadPage = 0xFF9200;  // STE joypad, paddle and light pen ports
constexpr uint32_t MfpPage = 0xFFFA00;
constexpr uint32_t AciaPage = 0xFFFC00;

// Installs the register table of a chip's page (Shifter, FDC, sound, DMA
// sound, MFP or ACIA), or with null puts the page back to its state without
// registers. The table must live for the whole run. Chips call this once at
// start-up; the page's wait cycles and model checks stay the bus's. Returns
// false for any other page.
bool IoMapPage(uint32_t pageAddress, const IoRegisterTable* registers);

// Region handlers of 0xFF8000-0xFFFFFF in the read and write lists.
uint32_t IoReadByte(uint32_t address, const MemoryRegion& region, int32_t time);
uint32_t IoReadWord(uint32_t address, const MemoryRegion& region, int32_t time);
void IoWriteByte(uint32_t address, uint32_t value, const MemoryRegion& region, int32_t time);
void IoWriteWord(uint32_t address, uint32_t value, const MemoryRegion& region, int32_t time);

// Start-of-program state of the bus: machine.mmuConfig, machine.soundWaitCounter and the
// Blitter registers at 0. Page mappings are kept.
void IoBusPowerOn();
