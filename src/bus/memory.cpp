#include "bus/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bus/io_bus.h"

BusHooks busHooks{};

namespace {

constexpr uint32_t RamSizes[3] = {0x80000, 0x100000, 0x200000};

// Positions of the entries that move, in the lists as built below.
constexpr int FetchRam = 0, FetchRom = 1;
constexpr int ByteReadRam = 0, ByteReadRom = 1;
constexpr int SuperWordReadRam = 0, SuperWordReadRom = 1;
constexpr int UserWordReadRam = 1, UserWordReadRom = 2;
constexpr int WriteWindow = 0;

// Writes below this address never reach RAM through the plain RAM entry: the
// ROM's reset vectors are mirrored there.
constexpr uint32_t FirstWritableAddress = 0x000008;
// User-mode word reads below this address raise a bus error.
constexpr uint32_t UserReadableAddress = 0x000010;

int32_t lastScreenWriteTime = 0;

uint16_t* RamAt(uint32_t address) { return machine.memory + address / 2; }

MemoryRegion Storage(uint32_t low, uint32_t high, uint16_t* storage) {
    return {.low = low, .high = high, .storage = storage};
}

// Copies entries into a list and ends it with the terminator.
template <typename Entry, std::size_t N>
void FillList(Entry (&list)[RegionListCapacity], const Entry (&entries)[N]) {
    static_assert(N < RegionListCapacity, "region list too long");
    for (std::size_t i = 0; i < RegionListCapacity; ++i) list[i] = Entry{};
    std::copy(entries, entries + N, list);
}

void BuildRegionSet(RegionSet& set, bool user) {
    const uint32_t romHigh = machine.romBase + DefaultRomSize - 1;
    const FetchRegion ram{0, machine.ramTop, RamAt(0)};
    const FetchRegion rom{machine.romBase, romHigh, RomArea()};
    const FetchRegion cart{CartridgeLow, CartridgeHigh, CartridgeArea()};
    const FetchRegion fetch[] = {ram, rom, cart};
    FillList(set.fetch, fetch);

    auto asData = [](const FetchRegion& f) { return Storage(f.low, f.high, f.storage); };
    const MemoryRegion unmapped{.low = 0, .high = AddressHigh, .read = UnmappedRead};
    const MemoryRegion byteRead[] = {
        asData(ram), asData(rom), asData(cart),
        MemoryRegion{.low = IoAreaLow, .high = IoAreaHigh, .read = IoReadByte}, unmapped};
    FillList(set.byteRead, byteRead);

    if (user) {
        const MemoryRegion wordRead[] = {
            MemoryRegion{.low = 0, .high = UserReadableAddress - 1, .read = UserVectorRead},
            Storage(UserReadableAddress, machine.ramTop, RamAt(UserReadableAddress)),
            asData(rom),
            asData(cart),
            MemoryRegion{.low = IoAreaLow, .high = IoAreaHigh, .read = IoReadWord},
            unmapped};
        FillList(set.wordRead, wordRead);
    } else {
        const MemoryRegion wordRead[] = {
            asData(ram), asData(rom), asData(cart),
            MemoryRegion{.low = IoAreaLow, .high = IoAreaHigh, .read = IoReadWord}, unmapped};
        FillList(set.wordRead, wordRead);
    }

    const MemoryRegion ramWrite =
        Storage(FirstWritableAddress, RamAreaSize - 1, RamAt(FirstWritableAddress));
    const MemoryRegion byteWrite[] = {
        MemoryRegion{.low = 0, .high = 0xFFFF, .write = LoggedByteWrite}, ramWrite,
        MemoryRegion{.low = IoAreaLow, .high = IoAreaHigh, .write = IoWriteByte}};
    FillList(set.byteWrite, byteWrite);
    const MemoryRegion wordWrite[] = {
        MemoryRegion{.low = 0, .high = 0xFFFF, .write = LoggedWordWrite}, ramWrite,
        MemoryRegion{.low = IoAreaLow, .high = IoAreaHigh, .write = IoWriteWord}};
    FillList(set.wordWrite, wordWrite);
    DeriveDirectRanges(set);
}

// Places a window record after the log's last one and hands it to the log.
void LogScreenWrite(uint32_t kindWord, uint32_t data, int32_t time) {
    const int32_t last =
        busHooks.videoEventSink ? busHooks.videoEventSink->runningTime() : lastScreenWriteTime;
    if (time <= last) time = last + 4;
    lastScreenWriteTime = time;
    if (busHooks.videoEventSink) busHooks.videoEventSink->append(kindWord, data, time);
}

}  // namespace

bool MemoryInit() {
    if (!machine.memory) {
        machine.memory = new (std::nothrow) uint16_t[MachineMemorySize / 2];
        if (!machine.memory) return false;
    }
    std::memset(machine.memory, 0, MachineMemorySize);
    machine.ramSizeIndex = 2;
    machine.ramTop = RamSizes[2] - 1;
    machine.romBase = DefaultRomLow;
    BuildRegionSet(machine.supervisorRegions, false);
    BuildRegionSet(machine.userRegions, true);
    SetScreenWriteWindow(0);
    IoBusPowerOn();
    return true;
}

MemorySnapshot MemorySaveState() {
    return {machine.ramSizeIndex,
            {MemoryBytes(), RamBytesForIndex(machine.ramSizeIndex)},
            machine.mmuConfig};
}

void SetRamSize(int index) {
    machine.ramSizeIndex = index & 3;
    machine.ramTop = RamSizes[std::min(machine.ramSizeIndex, 2)] - 1;
    for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
        set->fetch[FetchRam].high = machine.ramTop;
        set->byteRead[ByteReadRam].high = machine.ramTop;
    }
    machine.supervisorRegions.wordRead[SuperWordReadRam].high = machine.ramTop;
    machine.userRegions.wordRead[UserWordReadRam].high = machine.ramTop;
    DeriveDirectRanges(machine.supervisorRegions);
    DeriveDirectRanges(machine.userRegions);
}

void SetRomRange(uint32_t base, uint32_t size) {
    base &= 0xFFFFFF;
    size = std::clamp<uint32_t>(size, 1, RomAreaSize);
    const uint32_t high = base + size - 1;
    machine.romBase = base;
    for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
        set->fetch[FetchRom] = FetchRegion{base, high, RomArea()};
        set->byteRead[ByteReadRom] = Storage(base, high, RomArea());
    }
    machine.supervisorRegions.wordRead[SuperWordReadRom] = Storage(base, high, RomArea());
    machine.userRegions.wordRead[UserWordReadRom] = Storage(base, high, RomArea());
    DeriveDirectRanges(machine.supervisorRegions);
    DeriveDirectRanges(machine.userRegions);
}

void SetScreenWriteWindow(uint32_t screenBase) {
    const uint32_t low = screenBase & 0x3FFFFF;
    for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
        set->byteWrite[WriteWindow].low = low;
        set->byteWrite[WriteWindow].high = low + 0xFFFF;
        set->wordWrite[WriteWindow].low = low;
        set->wordWrite[WriteWindow].high = low + 0xFFFF;
        DeriveDirectRanges(*set);
    }
    // The window moves at each frame start, when the log starts again at 0.
    lastScreenWriteTime = 0;
}

int32_t LastScreenWriteTime() { return lastScreenWriteTime; }

void LoggedByteWrite(uint32_t address, uint32_t value, const MemoryRegion&, int32_t time) {
    const uint32_t target = address & 0x3FFFFF;
    RamByte(target) = static_cast<uint8_t>(value);
    LogScreenWrite(((value & 0xFF) << 16) | ScreenByteWriteKind, target, time);
}

void LoggedWordWrite(uint32_t address, uint32_t value, const MemoryRegion&, int32_t time) {
    const uint32_t target = address & 0x3FFFFF;
    RamWord(target) = static_cast<uint16_t>(value);
    LogScreenWrite(((value & 0xFFFF) << 16) | ScreenWordWriteKind, target, time);
}

uint32_t UserVectorRead(uint32_t, const MemoryRegion&, int32_t) {
    BusError();
    return 0xFFFF;
}

uint32_t UnmappedRead(uint32_t address, const MemoryRegion&, int32_t) {
    // The RAM controller answers for its whole 4 MB area, with all ones above
    // the fitted RAM; nothing answers anywhere else.
    if ((address & AddressHigh) >= RamAreaSize) BusError();
    return 0xFFFF;
}
