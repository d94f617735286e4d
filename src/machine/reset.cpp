// TOS and cartridge loading, warm and cold machine resets.
#include "machine/reset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "hostdrive/host_drive.h"
#include "machine/memory.h"
#include "video/shifter.h"

bool romLoaded = false;
std::string romPath;
ResetHooks resetHooks;

namespace {

// Reads a whole file into an area of the memory's word layout: the first
// byte of each pair goes to offset 2k + 1, the second to 2k. Files larger
// than the area are refused before anything is written.
int32_t ByteSwappingRead(const std::string& path, uint8_t* area, uint32_t areaSize) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return ImageUnreadable;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return ImageUnreadable;
    }
    const long length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return ImageUnreadable;
    }
    if (static_cast<unsigned long>(length) > areaSize) {
        std::fclose(f);
        return ImageTooLarge;
    }
    uint8_t buffer[4096];
    uint32_t offset = 0;
    while (offset < static_cast<uint32_t>(length)) {
        const size_t want = std::min<size_t>(sizeof buffer, static_cast<size_t>(length) - offset);
        const size_t got = std::fread(buffer, 1, want, f);
        if (got != want) {
            std::fclose(f);
            return ImageUnreadable;
        }
        for (size_t i = 0; i < got; ++i) area[(offset + i) ^ 1] = buffer[i];
        offset += static_cast<uint32_t>(got);
    }
    std::fclose(f);
    return static_cast<int32_t>(length);
}

}  // namespace

int32_t LoadRom(const std::string& path) {
    const int32_t size = ByteSwappingRead(path, MemoryBytes() + RomAreaOffset, RomAreaSize);
    if (size <= 0) {
        romLoaded = false;
        return size;
    }
    uint8_t header[64];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const size_t got = f ? std::fread(header, 1, sizeof header, f) : 0;
    if (f) std::fclose(f);
    if (got < 12) {
        romLoaded = false;
        return ImageEmpty;
    }
    const uint32_t base = (static_cast<uint32_t>(header[8]) << 24) | (header[9] << 16) |
                          (header[10] << 8) | header[11];
    SetRomRange(base & 0xFFFFFF, static_cast<uint32_t>(size));
    // RAM 0-7 mirror the reset stack pointer and program counter.
    for (uint32_t a = 0; a < 8; a += 2) RamWord(a) = RomArea()[a >> 1];
    romPath = path;
    romLoaded = true;
    return size;
}

int32_t LoadCartridge(const std::string& path) {
    return ByteSwappingRead(path, MemoryBytes() + CartridgeAreaOffset, CartridgeAreaSize);
}

void ClearCartridge() { std::memset(MemoryBytes() + CartridgeAreaOffset, 0xFF, CartridgeAreaSize); }

void IoReset() {
    MfpReset();
    ShifterReset();
    IkbdResumeOutput();
    if (resetHooks.soundRegisters) resetHooks.soundRegisters();
}

void MachineReset(bool cold) {
    if (cold) std::memset(MemoryBytes() + 8, 0, RamAreaSize - 8);
    CpuReset();
    IoReset();
    HostDriveMachineReplaced();  // the programs holding its files are gone
    if (resetHooks.soundSynthesis) resetHooks.soundSynthesis();
    if (resetHooks.dmaSound) resetHooks.dmaSound();
    if (resetHooks.renderer) resetHooks.renderer();
}
