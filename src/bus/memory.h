// The emulated address space: the memory block holding RAM, ROM and cartridge,
// the region lists through which the CPU core reaches them, and the screen
// write window.
#pragma once

#include <cstdint>

#include "base/fields.h"

#include "cpu/cpu.h"
#include "records/machine.h"

// ---------------------------------------------------------------------------
// The memory block

// One allocation: 4 MB of RAM, the 256 KB ROM area and the 128 KB cartridge
// area. It holds 16-bit host words, one per 68000 word, so the byte at
// emulated address a lies at host byte offset (a XOR 1) of its area and a long
// word is two words, high half first.
constexpr uint32_t MachineMemorySize = 0x460000;
constexpr uint32_t RamAreaOffset = 0x000000;
constexpr uint32_t RamAreaSize = 0x400000;
constexpr uint32_t RomAreaOffset = 0x400000;
constexpr uint32_t RomAreaSize = 0x40000;
constexpr uint32_t CartridgeAreaOffset = 0x440000;
constexpr uint32_t CartridgeAreaSize = 0x20000;

// Fixed parts of the map.
constexpr uint32_t CartridgeLow = 0xFA0000;
constexpr uint32_t CartridgeHigh = 0xFBFFFF;
constexpr uint32_t IoAreaLow = 0xFF8000;
constexpr uint32_t IoAreaHigh = 0xFFFFFF;
constexpr uint32_t AddressHigh = 0xFFFFFF;    // the 24-bit address space
constexpr uint32_t DefaultRomLow = 0xFC0000;  // the ROM range until an image is loaded
constexpr uint32_t DefaultRomSize = 0x30000;

inline uint8_t* MemoryBytes() { return reinterpret_cast<uint8_t*>(machine.memory); }
inline uint16_t* RomArea() { return machine.memory + RomAreaOffset / 2; }
inline uint16_t* CartridgeArea() { return machine.memory + CartridgeAreaOffset / 2; }

// Direct RAM access in host-word layout for DMA, Blitter, renderer, snapshots
// and debugger: no region lists, no bus errors, no logging. The address is
// taken modulo the 4 MB RAM area; word and long addresses drop bit 0.
inline uint8_t& RamByte(uint32_t address) { return MemoryBytes()[(address & 0x3FFFFF) ^ 1]; }
inline uint16_t& RamWord(uint32_t address) { return machine.memory[(address & 0x3FFFFE) >> 1]; }
inline uint32_t RamLong(uint32_t address) {
    return (static_cast<uint32_t>(RamWord(address)) << 16) | RamWord(address + 2);
}
inline void SetRamLong(uint32_t address, uint32_t value) {
    RamWord(address) = static_cast<uint16_t>(value >> 16);
    RamWord(address + 2) = static_cast<uint16_t>(value);
}

// ---------------------------------------------------------------------------
// Machine configuration

// The memory as its snapshot chunk holds it: the RAM size, the RAM's bytes
// (as many as the size gives) and, from version 2, the configuration byte.
struct MemorySnapshot {
    int32_t ramSizeIndex;
    ByteBlock ram;
    uint8_t mmuConfig;
    template <class V>
    void Fields(V& v) {
        v("ramSizeIndex", ramSizeIndex);
        v("ram", ram);
        v.Since(2);
        v("mmuConfig", mmuConfig);
    }
};
// RAM bytes saved for a size index: 512 KB, 1 MB, 2 MB (index 3 as 2).
inline uint32_t RamBytesForIndex(int32_t index) { return 0x80000u << (index > 2 ? 2 : index); }
MemorySnapshot MemorySaveState();

// ---------------------------------------------------------------------------
// Set-up

// Allocates the block (once), clears it and puts the memory map and the I/O
// bus in their power-on state: 2 MB of RAM, the default ROM range, the screen
// write window at 0, both region sets built. Returns false when the
// allocation fails.
bool MemoryInit();
// Releases the block and empties the region lists.

// Selects the RAM size and moves the RAM entries of the fetch and read lists.
void SetRamSize(int index);
// Maps the ROM area at [base, base + size - 1] in the fetch and read lists
// (after MemoryInit). The size is limited to the ROM area.
void SetRomRange(uint32_t base, uint32_t size);
// Moves the screen write window of both write lists to the 64 KB starting at
// screenBase AND 0x3FFFFF.
void SetScreenWriteWindow(uint32_t screenBase);

// ---------------------------------------------------------------------------
// Screen write window

// Record kinds of the screen write window in the video event log.
constexpr uint32_t ScreenByteWriteKind = 0x2E;
constexpr uint32_t ScreenWordWriteKind = 0x30;

// Where the window's records go: the video event log installs itself here.
// `runningTime` gives the time of the log's last record (any kind); `append`
// adds a record at `time`, which the window has already placed after it.
struct VideoEventSink {
    int32_t (*runningTime)();
    void (*append)(uint32_t kindWord, uint32_t data, int32_t time);
};

// The bus's calls up into the chips that sit above it, set by those chips at
// power-on; null: none (the bus alone, in tests).
struct BusHooks {
    // Where the screen write window's records go: the video event log.
    const VideoEventSink* videoEventSink;
    // Runs a Blitter transfer to completion; called after a write to the
    // Blitter page leaves the busy bit (bit 7 of FF8A3C) set. `time` is the
    // frame time of the write.
    void (*blitterRun)(int32_t time);
};
extern BusHooks busHooks;  // hooks: the chips they reach sit above the bus

// Time of the window's last record. With no sink installed the window keeps
// this as the log's running time; SetScreenWriteWindow sets it back to 0.
int32_t LastScreenWriteTime();

// Write handlers of the window: store into RAM, then log the write.
void LoggedByteWrite(uint32_t address, uint32_t value, const MemoryRegion& region, int32_t time);
void LoggedWordWrite(uint32_t address, uint32_t value, const MemoryRegion& region, int32_t time);

// Read handler of 0x000000-0x00000F in the user word-read list: a bus error.
uint32_t UserVectorRead(uint32_t address, const MemoryRegion& region, int32_t time);
// Read handler that ends both read lists and takes every address no entry
// before it holds: all ones between the RAM top and 4 MB, a bus error
// elsewhere (no device answers there).
uint32_t UnmappedRead(uint32_t address, const MemoryRegion& region, int32_t time);
