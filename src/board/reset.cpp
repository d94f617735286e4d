// TOS and cartridge loading, warm and cold machine resets.
#include "board/reset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board/rom_list.h"
#include "bus/memory.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "hostdrive/host_drive.h"
#include "sound/dma_sound.h"
#include "sound/ym2149.h"
#include "video/renderer.h"
#include "video/shifter.h"

namespace {

// Reads a whole file of at most areaSize bytes. Files larger than the area
// are refused before anything is read.
int32_t ReadWholeFile(const std::string& path, uint32_t areaSize, std::vector<uint8_t>& bytes) {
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
    bytes.resize(static_cast<size_t>(length));
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) return ImageUnreadable;
    return static_cast<int32_t>(length);
}

// Copies file bytes into an area of the memory's word layout: the first
// byte of each pair goes to offset 2k + 1, the second to 2k.
void ByteSwappingCopy(const std::vector<uint8_t>& bytes, uint8_t* area) {
    for (size_t i = 0; i < bytes.size(); ++i) area[i ^ 1] = bytes[i];
}

int32_t ByteSwappingRead(const std::string& path, uint8_t* area, uint32_t areaSize) {
    std::vector<uint8_t> bytes;
    const int32_t size = ReadWholeFile(path, areaSize, bytes);
    if (size > 0) ByteSwappingCopy(bytes, area);
    return size;
}

// Whether [base, base + size) lies where the machine can map a ROM: above
// the RAM area, clear of the cartridge and of the I/O area.
bool RomPlaceFits(uint32_t base, uint32_t size) {
    constexpr uint64_t CartridgeLow = 0xFA0000, CartridgeEnd = 0xFC0000, IoLow = 0xFF8000;
    const uint64_t end = uint64_t{base} + size;
    if ((base & 1) || base < RamAreaSize || end > IoLow) return false;
    return end <= CartridgeLow || base >= CartridgeEnd;
}

}  // namespace

int32_t LoadRom(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int32_t size = ReadWholeFile(path, RomAreaSize, bytes);
    if (size <= 0) {
        machine.romLoaded = false;
        return size;
    }
    if (bytes.size() < 12) {
        machine.romLoaded = false;
        return ImageEmpty;
    }
    // A TOS image starts with its short branch and names its base at 8.
    const uint32_t base =
        (static_cast<uint32_t>(bytes[8]) << 24) | (bytes[9] << 16) | (bytes[10] << 8) | bytes[11];
    if (RomKindFromHeader(bytes.data(), bytes.size()) != RomKindTos ||
        !RomPlaceFits(base, static_cast<uint32_t>(size))) {
        machine.romLoaded = false;
        return ImageNotTos;
    }
    ByteSwappingCopy(bytes, MemoryBytes() + RomAreaOffset);
    SetRomRange(base, static_cast<uint32_t>(size));
    // RAM 0-7 mirror the reset stack pointer and program counter.
    for (uint32_t a = 0; a < 8; a += 2) RamWord(a) = RomArea()[a >> 1];
    machine.romPath = path;
    machine.romLoaded = true;
    return size;
}

int32_t LoadCartridge(const std::string& path) {
    return ByteSwappingRead(path, MemoryBytes() + CartridgeAreaOffset, CartridgeAreaSize);
}

void ClearCartridge() { std::memset(MemoryBytes() + CartridgeAreaOffset, 0xFF, CartridgeAreaSize); }

void IoReset() {
    MfpReset();
    ShifterReset();
    RendererResetResolution();
    IkbdResumeOutput();
    YmResetRegisters();  // mixer and volumes
}

namespace {

int ramSizeAtColdReset = -1;

}  // namespace

void RequestRamSize(int index) { ramSizeAtColdReset = index == machine.ramSizeIndex ? -1 : index; }

int PendingRamSize() { return ramSizeAtColdReset; }

void MachineReset(bool cold) {
    if (cold && ramSizeAtColdReset >= 0) {
        SetRamSize(ramSizeAtColdReset);
        ramSizeAtColdReset = -1;
    }
    if (cold) std::memset(MemoryBytes() + 8, 0, RamAreaSize - 8);
    CpuReset();
    IoReset();
    HostDriveMachineReplaced();  // the programs holding its files are gone
    YmRequestReset();            // the YM2149's synthesis state
    DmaReset();
    RendererReset();  // current resolution and STE line offset
}
