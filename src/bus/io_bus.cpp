#include "bus/io_bus.h"

#include <array>
#include <cstring>

#include "bus/memory.h"

namespace {

// Page 0xFF8000: FF8001 is the memory configuration byte.
constexpr IoRegisterTable MakeMmuTable() {
    IoRegisterTable t{};
    t.byteRead[0x01] = [](uint32_t, int32_t) -> uint8_t { return machine.mmuConfig; };
    t.byteWrite[0x01] = [](uint32_t, uint8_t value, int32_t) { machine.mmuConfig = value; };
    t.wordRead[0x00] = [](uint32_t, int32_t) -> uint16_t { return 0xFF00 | machine.mmuConfig; };
    t.wordWrite[0x00] = [](uint32_t, uint16_t value, int32_t) {
        machine.mmuConfig = static_cast<uint8_t>(value);
    };
    return t;
}

constexpr IoRegisterTable mmuTable = MakeMmuTable();
// A mapped page with no registers yet.
constexpr IoRegisterTable emptyTable{};

// What a page's table holds when no chip has installed one: null for a page
// that is not mapped.
constexpr const IoRegisterTable* DefaultRegisters(int page) {
    if (page == IoPageIndex(MmuPage)) return &mmuTable;
    if (page == IoPageIndex(DmaSoundPage)) return &emptyTable;
    // The STE's joypad ports with nothing attached: fire buttons and
    // directions read 1 (released), paddles and light pen all ones; the
    // output mask at FF9202 selects nothing to read.
    if (page == IoPageIndex(JoypadPage)) return &emptyTable;
    return nullptr;
}

constexpr std::array<const IoRegisterTable*, IoPageCount> DefaultPageRegisters() {
    std::array<const IoRegisterTable*, IoPageCount> t{};
    for (int page = 0; page < IoPageCount; ++page) t[page] = DefaultRegisters(page);
    return t;
}

// Register tables by page.
constinit std::array<const IoRegisterTable*, IoPageCount> pageRegisters = DefaultPageRegisters();

// ---------------------------------------------------------------------------
// Register dispatch within a page

// The last offset a chip answers in its page. The bus raises no acknowledge
// beyond it, so accesses there take a bus error like an unmapped page:
// operating systems probe the hardware of the larger machines there (a
// floating-point unit at FFFA40, the clock of the larger ST at FFFC20,
// further sound registers from FF8940) and take a bus error as "absent".
constexpr std::array<uint8_t, IoPageCount> DecodedEnds() {
    std::array<uint8_t, IoPageCount> t{};
    for (auto& end : t) end = 0xFF;
    t[IoPageIndex(MfpPage)] = 0x3F;
    t[IoPageIndex(AciaPage)] = 0x1F;
    t[IoPageIndex(DmaSoundPage)] = 0x3F;
    t[IoPageIndex(JoypadPage)] = 0x23;
    return t;
}
constexpr std::array<uint8_t, IoPageCount> decodedEnd = DecodedEnds();

// The page's register table, or null (and a bus error signalled) when no
// device answers at the address.
const IoRegisterTable* Answering(uint32_t address) {
    const int page = IoPageIndex(address);
    const IoRegisterTable* t = pageRegisters[page];
    if (t && (address & 0xFF) <= decodedEnd[page]) return t;
    BusError();
    return nullptr;
}

uint32_t RegisterByteRead(uint32_t address, int32_t time) {
    const IoRegisterTable* t = Answering(address);
    if (!t) return 0xFF;
    const IoByteReader r = t->byteRead[address & 0xFF];
    return r ? r(address, time) : 0xFF;
}

uint32_t RegisterWordRead(uint32_t address, int32_t time) {
    const IoRegisterTable* t = Answering(address);
    if (!t) return 0xFFFF;
    const IoWordReader r = t->wordRead[(address & 0xFF) >> 1];
    return r ? r(address, time) : 0xFFFF;
}

void RegisterByteWrite(uint32_t address, uint32_t value, int32_t time) {
    const IoRegisterTable* t = Answering(address);
    if (!t) return;
    if (const IoByteWriter w = t->byteWrite[address & 0xFF]) {
        w(address, static_cast<uint8_t>(value), time);
    }
}

void RegisterWordWrite(uint32_t address, uint32_t value, int32_t time) {
    const IoRegisterTable* t = Answering(address);
    if (!t) return;
    if (const IoWordWriter w = t->wordWrite[(address & 0xFF) >> 1]) {
        w(address, static_cast<uint16_t>(value), time);
    }
}

// ---------------------------------------------------------------------------
// Sound page wait cycles. A first access is the running instruction's first
// access to any handler region.

// Byte accesses and word reads: 4 on a first access, then 4 each time the
// counter reaches the limit (9 for bytes, 5 for word reads).
void SoundCountingWait(int limit) {
    if (!machine.cpu.ioTouched) {
        AddWaitCycles(4);
        machine.soundWaitCounter = 0;
    }
    if (++machine.soundWaitCounter == limit) {
        AddWaitCycles(4);
        machine.soundWaitCounter = 0;
    }
}

void SoundWordWriteWait() {
    if (!machine.cpu.ioTouched) {
        AddWaitCycles(4);
        machine.soundWaitCounter = 8;
    }
    if (machine.soundWaitCounter == 0) {
        AddWaitCycles(4);
        machine.soundWaitCounter = 8;
    }
    machine.soundWaitCounter -= 2;
}

// ---------------------------------------------------------------------------
// Blitter register file

bool SteOnlyRefused() {
    if (machine.model == MachineType::Ste) return false;
    BusError();
    return true;
}

void StartBlitterIfBusy(int32_t time) {
    if ((machine.blitterRegisters[0x3C] & 0x80) && busHooks.blitterRun) busHooks.blitterRun(time);
}

// ---------------------------------------------------------------------------
// Page handlers: what the bus does around the register dispatch of each page.

// SteRegisters: a page of registers only the STE has (DMA sound, joypad
// ports); the STFM answers it with a bus error.
enum class PageKind { Plain, Sound, Mfp, SteRegisters, Blitter };

template <PageKind K>
uint32_t PageByteRead(uint32_t address, int32_t time) {
    if constexpr (K == PageKind::Sound) SoundCountingWait(9);
    if constexpr (K == PageKind::Mfp) AddWaitCycles(4);
    if constexpr (K == PageKind::SteRegisters || K == PageKind::Blitter) {
        if (SteOnlyRefused()) return 0xFF;
    }
    if constexpr (K == PageKind::Blitter) {
        return machine.blitterRegisters[address & 0xFF];
    } else {
        return RegisterByteRead(address, time);
    }
}

template <PageKind K>
uint32_t PageWordRead(uint32_t address, int32_t time) {
    if constexpr (K == PageKind::Sound) SoundCountingWait(5);
    if constexpr (K == PageKind::Mfp) AddWaitCycles(4);
    if constexpr (K == PageKind::SteRegisters || K == PageKind::Blitter) {
        if (SteOnlyRefused()) return 0xFFFF;
    }
    if constexpr (K == PageKind::Blitter) {
        const uint32_t n = address & 0xFE;
        return (static_cast<uint32_t>(machine.blitterRegisters[n]) << 8) |
               machine.blitterRegisters[n + 1];
    } else {
        return RegisterWordRead(address, time);
    }
}

template <PageKind K>
void PageByteWrite(uint32_t address, uint32_t value, int32_t time) {
    if constexpr (K == PageKind::Sound) SoundCountingWait(9);
    if constexpr (K == PageKind::Mfp) AddWaitCycles(4);
    if constexpr (K == PageKind::SteRegisters || K == PageKind::Blitter) {
        if (SteOnlyRefused()) return;
    }
    if constexpr (K == PageKind::Blitter) {
        machine.blitterRegisters[address & 0xFF] = static_cast<uint8_t>(value);
        StartBlitterIfBusy(time);
    } else {
        RegisterByteWrite(address, value, time);
    }
}

template <PageKind K>
void PageWordWrite(uint32_t address, uint32_t value, int32_t time) {
    if constexpr (K == PageKind::Sound) SoundWordWriteWait();
    if constexpr (K == PageKind::Mfp) AddWaitCycles(4);
    if constexpr (K == PageKind::SteRegisters || K == PageKind::Blitter) {
        if (SteOnlyRefused()) return;
    }
    if constexpr (K == PageKind::Blitter) {
        const uint32_t n = address & 0xFE;
        machine.blitterRegisters[n] = static_cast<uint8_t>(value >> 8);
        machine.blitterRegisters[n + 1] = static_cast<uint8_t>(value);
        StartBlitterIfBusy(time);
    } else {
        RegisterWordWrite(address, value, time);
    }
}

// ---------------------------------------------------------------------------
// Page tables, one per access kind, indexed by address bits 14-8.

using PageReader = uint32_t (*)(uint32_t address, int32_t time);
using PageWriter = void (*)(uint32_t address, uint32_t value, int32_t time);
using IoPageTable = std::array<PageReader, IoPageCount>;
using IoWritePageTable = std::array<PageWriter, IoPageCount>;

template <typename Fn>
constexpr std::array<Fn, IoPageCount> BuildPageTable(Fn plain, Fn sound, Fn mfpPage,
                                                     Fn steRegisters, Fn blitter) {
    std::array<Fn, IoPageCount> t{};
    for (auto& entry : t) entry = plain;
    t[IoPageIndex(SoundPage)] = sound;
    t[IoPageIndex(MfpPage)] = mfpPage;
    t[IoPageIndex(DmaSoundPage)] = steRegisters;
    t[IoPageIndex(JoypadPage)] = steRegisters;
    t[IoPageIndex(BlitterPage)] = blitter;
    return t;
}

constexpr IoPageTable byteReadPages = BuildPageTable<PageReader>(
    PageByteRead<PageKind::Plain>, PageByteRead<PageKind::Sound>, PageByteRead<PageKind::Mfp>,
    PageByteRead<PageKind::SteRegisters>, PageByteRead<PageKind::Blitter>);
constexpr IoPageTable wordReadPages = BuildPageTable<PageReader>(
    PageWordRead<PageKind::Plain>, PageWordRead<PageKind::Sound>, PageWordRead<PageKind::Mfp>,
    PageWordRead<PageKind::SteRegisters>, PageWordRead<PageKind::Blitter>);
constexpr IoWritePageTable byteWritePages = BuildPageTable<PageWriter>(
    PageByteWrite<PageKind::Plain>, PageByteWrite<PageKind::Sound>, PageByteWrite<PageKind::Mfp>,
    PageByteWrite<PageKind::SteRegisters>, PageByteWrite<PageKind::Blitter>);
constexpr IoWritePageTable wordWritePages = BuildPageTable<PageWriter>(
    PageWordWrite<PageKind::Plain>, PageWordWrite<PageKind::Sound>, PageWordWrite<PageKind::Mfp>,
    PageWordWrite<PageKind::SteRegisters>, PageWordWrite<PageKind::Blitter>);

}  // namespace

bool IoMapPage(uint32_t pageAddress, const IoRegisterTable* registers) {
    switch (pageAddress) {
        case ShifterPage:
        case FdcPage:
        case SoundPage:
        case DmaSoundPage:
        case MfpPage:
        case AciaPage:
            break;
        default:
            return false;
    }
    const int page = IoPageIndex(pageAddress);
    pageRegisters[page] = registers ? registers : DefaultRegisters(page);
    return true;
}

uint32_t IoReadByte(uint32_t address, const MemoryRegion&, int32_t time) {
    return byteReadPages[IoPageIndex(address)](address, time);
}

uint32_t IoReadWord(uint32_t address, const MemoryRegion&, int32_t time) {
    return wordReadPages[IoPageIndex(address)](address, time);
}

void IoWriteByte(uint32_t address, uint32_t value, const MemoryRegion&, int32_t time) {
    byteWritePages[IoPageIndex(address)](address, value & 0xFF, time);
}

void IoWriteWord(uint32_t address, uint32_t value, const MemoryRegion&, int32_t time) {
    wordWritePages[IoPageIndex(address)](address, value & 0xFFFF, time);
}

void IoBusPowerOn() {
    machine.mmuConfig = 0;
    machine.soundWaitCounter = 0;
    std::memset(machine.blitterRegisters, 0, sizeof machine.blitterRegisters);
}
