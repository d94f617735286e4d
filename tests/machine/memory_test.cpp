// The ST memory map: region lists, RAM size and ROM range, the screen write
// window, the I/O bus with its unmapped-page rules, wait cycles and the
// pages the bus implements itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "bus/io_bus.h"
#include "bus/memory.h"
#include "cpu/cpu.h"

namespace {

// ---------------------------------------------------------------------------
// Access through a region list, by the lookup rules of the core: a read takes
// the first entry holding the address (all ones when none does); a write goes
// to every entry holding it, and to none is a bus error.

struct Result {
    uint32_t value;
    bool busError;
};

Result ReadThrough(const MemoryRegion* list, uint32_t address, bool word, int32_t time = 0) {
    machine.cpu.busErrorRequested = false;
    for (const MemoryRegion* r = list; r->low != RegionListEnd; ++r) {
        if (address < r->low || address > r->high) continue;
        uint32_t v;
        if (r->read) {
            v = r->read(address, *r, time);
            machine.cpu.ioTouched = true;
        } else if (word) {
            v = r->storage[(address - r->low) >> 1];
        } else {
            v = reinterpret_cast<const uint8_t*>(r->storage)[(address - r->low) ^ 1];
        }
        const bool busError = machine.cpu.busErrorRequested;
        machine.cpu.busErrorRequested = false;
        return {v & (word ? 0xFFFFu : 0xFFu), busError};
    }
    return {word ? 0xFFFFu : 0xFFu, false};
}

bool WriteThrough(const MemoryRegion* list, uint32_t address, uint32_t value, bool word,
                  int32_t time = 0) {
    machine.cpu.busErrorRequested = false;
    bool hit = false;
    bool busError = false;
    for (const MemoryRegion* r = list; r->low != RegionListEnd; ++r) {
        if (address < r->low || address > r->high) continue;
        hit = true;
        if (r->write) {
            r->write(address, value, *r, time);
            machine.cpu.ioTouched = true;
            busError |= machine.cpu.busErrorRequested;
            machine.cpu.busErrorRequested = false;
        } else if (word) {
            r->storage[(address - r->low) >> 1] = static_cast<uint16_t>(value);
        } else {
            reinterpret_cast<uint8_t*>(r->storage)[(address - r->low) ^ 1] =
                static_cast<uint8_t>(value);
        }
    }
    return busError || !hit;
}

// ---------------------------------------------------------------------------
// A video event log standing in for the real one.

struct LogRecord {
    uint32_t kindWord;
    uint32_t data;
    int32_t time;
    bool operator==(const LogRecord&) const = default;
};

std::vector<LogRecord> logRecords;
int32_t logRunningTime = 0;

void TestLogAppend(uint32_t kindWord, uint32_t data, int32_t time) {
    logRecords.push_back({kindWord, data, time});
    logRunningTime = time;
}

const VideoEventSink testSink{[] { return logRunningTime; }, TestLogAppend};

// ---------------------------------------------------------------------------

class MemoryMap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MemoryInit());
        machine.model = MachineType::Ste;
        machine.cpu.remainingCycles = 0;
        machine.cpu.ioTouched = false;
        machine.cpu.busErrorRequested = false;
        logRecords.clear();
        logRunningTime = 0;
        busHooks.videoEventSink = &testSink;
    }
    void TearDown() override {
        busHooks.videoEventSink = nullptr;
        busHooks.blitterRun = nullptr;
        for (uint32_t page : {ShifterPage, SoundPage, MfpPage}) IoMapPage(page, nullptr);
        machine.model = MachineType::Stfm;
    }
};

// The entry handed to the I/O handlers when a test calls them directly.
const MemoryRegion ioEntry{IoAreaLow, IoAreaHigh, nullptr, nullptr, nullptr};

// ---------------------------------------------------------------------------
// List layout

struct Entry {
    uint32_t low, high;
    const void* handler;  // read or write handler, or null for storage
    int64_t storage;      // host byte offset into machine.memory of the word at low; -1 for none
};

template <typename R>
void ExpectList(const R* list, std::initializer_list<Entry> expected, const char* name) {
    SCOPED_TRACE(name);
    int i = 0;
    for (const Entry& e : expected) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].low, e.low);
        EXPECT_EQ(list[i].high, e.high);
        const uint8_t* base = MemoryBytes();
        const auto* storage = reinterpret_cast<const uint8_t*>(list[i].storage);
        if (e.storage >= 0) {
            EXPECT_EQ(storage - base, e.storage);
        } else {
            EXPECT_EQ(storage, nullptr);
        }
        if constexpr (std::is_same_v<R, MemoryRegion>) {
            const void* h = list[i].read ? reinterpret_cast<const void*>(list[i].read)
                                         : reinterpret_cast<const void*>(list[i].write);
            EXPECT_EQ(h, e.handler);
            EXPECT_FALSE(list[i].read && list[i].write);
        }
        ++i;
    }
    EXPECT_EQ(list[i].low, RegionListEnd) << "terminator after " << i << " entries";
    EXPECT_EQ(list[i].high, RegionListEnd);
}

template <typename F>
const void* H(F f) {
    return reinterpret_cast<const void*>(f);
}

TEST_F(MemoryMap, ListsFollowTheMapInOrder) {
    SetRamSize(0);
    SetRomRange(0xE00000, 0x40000);
    SetScreenWriteWindow(0x1F8000);
    const int64_t rom = RomAreaOffset, cart = CartridgeAreaOffset;
    for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
        ExpectList(set->fetch,
                   {{0, 0x7FFFF, nullptr, 0},
                    {0xE00000, 0xE3FFFF, nullptr, rom},
                    {0xFA0000, 0xFBFFFF, nullptr, cart}},
                   "fetch");
        ExpectList(set->byteRead,
                   {{0, 0x7FFFF, nullptr, 0},
                    {0xE00000, 0xE3FFFF, nullptr, rom},
                    {0xFA0000, 0xFBFFFF, nullptr, cart},
                    {0xFF8000, 0xFFFFFF, H(IoReadByte), -1},
                    {0, 0xFFFFFF, H(UnmappedRead), -1}},
                   "byte read");
        ExpectList(set->byteWrite,
                   {{0x1F8000, 0x207FFF, H(LoggedByteWrite), -1},
                    {8, 0x3FFFFF, nullptr, 8},
                    {0xFF8000, 0xFFFFFF, H(IoWriteByte), -1}},
                   "byte write");
        ExpectList(set->wordWrite,
                   {{0x1F8000, 0x207FFF, H(LoggedWordWrite), -1},
                    {8, 0x3FFFFF, nullptr, 8},
                    {0xFF8000, 0xFFFFFF, H(IoWriteWord), -1}},
                   "word write");
    }
    ExpectList(machine.supervisorRegions.wordRead,
               {{0, 0x7FFFF, nullptr, 0},
                {0xE00000, 0xE3FFFF, nullptr, rom},
                {0xFA0000, 0xFBFFFF, nullptr, cart},
                {0xFF8000, 0xFFFFFF, H(IoReadWord), -1},
                {0, 0xFFFFFF, H(UnmappedRead), -1}},
               "supervisor word read");
    ExpectList(machine.userRegions.wordRead,
               {{0, 0xF, H(UserVectorRead), -1},
                {0x10, 0x7FFFF, nullptr, 0x10},
                {0xE00000, 0xE3FFFF, nullptr, rom},
                {0xFA0000, 0xFBFFFF, nullptr, cart},
                {0xFF8000, 0xFFFFFF, H(IoReadWord), -1},
                {0, 0xFFFFFF, H(UnmappedRead), -1}},
               "user word read");
}

TEST_F(MemoryMap, PowerOnMapHas2MbAndTheDefaultRomRange) {
    EXPECT_EQ(machine.ramSizeIndex, 2);
    EXPECT_EQ(machine.ramTop, 0x1FFFFFu);
    EXPECT_EQ(machine.romBase, 0xFC0000u);
    EXPECT_EQ(machine.mmuConfig, 0);
    for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
        EXPECT_EQ(set->fetch[0].high, 0x1FFFFFu);
        EXPECT_EQ(set->fetch[1].low, 0xFC0000u);
        EXPECT_EQ(set->fetch[1].high, 0xFEFFFFu);
        EXPECT_EQ(set->byteWrite[0].low, 0u);
        EXPECT_EQ(set->byteWrite[0].high, 0xFFFFu);
    }
}

// ---------------------------------------------------------------------------
// RAM size

TEST_F(MemoryMap, RamSizeBoundsReads) {
    struct Case {
        int index;
        uint32_t top;
    };
    const Case cases[] = {{0, 0x7FFFF}, {1, 0xFFFFF}, {2, 0x1FFFFF}, {3, 0x1FFFFF}};
    RamWord(0x1FFFFE) = 0x1234;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SetRamSize(c.index);
        EXPECT_EQ(machine.ramSizeIndex, c.index);
        EXPECT_EQ(machine.ramTop, c.top);
        RamByte(c.top) = 0x5A;
        RamByte(c.top + 1) = 0x77;  // stored above the top, never readable
        for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
            EXPECT_EQ(ReadThrough(set->byteRead, c.top, false).value, 0x5Au);
            EXPECT_EQ(ReadThrough(set->wordRead, c.top - 1, true).value & 0xFF, 0x5Au);
            // Above the top the RAM controller still answers, with all ones.
            for (const auto& [address, word] :
                 {std::pair{c.top + 1, false}, {c.top + 1, true}, {0x3FFFFEu, true}}) {
                const Result r = ReadThrough(word ? set->wordRead : set->byteRead, address, word);
                EXPECT_EQ(r.value, word ? 0xFFFFu : 0xFFu);
                EXPECT_FALSE(r.busError);
            }
        }
    }
}

TEST_F(MemoryMap, WritesReachAll4MbWhateverTheRamSize) {
    SetRamSize(0);
    EXPECT_EQ(ReadThrough(machine.supervisorRegions.byteRead, 0x080000, false).value, 0xFFu);
    for (uint32_t address : {0x080000u, 0x1FFFFEu, 0x3FFFFEu}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(WriteThrough(machine.supervisorRegions.wordWrite, address, 0xBEEF, true));
        EXPECT_EQ(RamWord(address), 0xBEEF);
        EXPECT_EQ(ReadThrough(machine.supervisorRegions.wordRead, address, true).value, 0xFFFFu);
    }
    // Growing the RAM afterwards shows what was stored.
    SetRamSize(1);
    EXPECT_EQ(ReadThrough(machine.userRegions.wordRead, 0x080000, true).value, 0xBEEFu);
}

TEST_F(MemoryMap, ReadsWhereNoDeviceAnswersTakeABusError) {
    SetRamSize(0);
    SetRomRange(0xE00000, 0x40000);
    struct Case {
        uint32_t address;
        bool busError;
    };
    const Case cases[] = {
        {0x07FFFE, false},  // RAM
        {0x080000, false},  // above the RAM top, inside the 4 MB area
        {0x3FFFFE, false}, {0x400000, true},  {0x9FFFFE, true},
        {0xD00000, true},  {0xD003C2, true},   // where a graphics card would answer
        {0xDFFFFE, true},  {0xE00000, false},  // ROM
        {0xE3FFFE, false}, {0xE40000, true},   // after the ROM
        {0xF9FFFE, true},  {0xFA0000, false},  // cartridge
        {0xFBFFFE, false}, {0xFC0000, true},   // the old ROM place, now empty
        {0xFF0000, true},  {0xFEFFFE, true},  {0xFF7FFE, true},
    };
    for (const Case& c : cases) {
        for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.address
                         << (set == &machine.userRegions ? " user" : " supervisor"));
            const Result word = ReadThrough(set->wordRead, c.address, true);
            const Result byte = ReadThrough(set->byteRead, c.address + 1, false);
            EXPECT_EQ(word.busError, c.busError);
            EXPECT_EQ(byte.busError, c.busError);
            if (c.busError) {
                EXPECT_EQ(word.value, 0xFFFFu);
                EXPECT_EQ(byte.value, 0xFFu);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// ROM range

TEST_F(MemoryMap, RomRangeMovesTheRomEntries) {
    reinterpret_cast<uint8_t*>(RomArea())[0 ^ 1] = 0x60;
    reinterpret_cast<uint8_t*>(RomArea())[1 ^ 1] = 0x2E;
    RomArea()[0x10000 / 2] = 0xCAFE;

    struct Case {
        uint32_t base, size, high;
    };
    const Case cases[] = {
        {0xE00000, 0x40000, 0xE3FFFF},  // 256 KB image
        {0xFC0000, 0x30000, 0xFEFFFF},  // 192 KB image
        {0xE00000, 0x80000, 0xE3FFFF},  // too large: only the ROM area is mapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        SetRomRange(c.base, c.size);
        EXPECT_EQ(machine.romBase, c.base);
        for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
            EXPECT_EQ(set->fetch[1].low, c.base);
            EXPECT_EQ(set->fetch[1].high, c.high);
            EXPECT_EQ(set->fetch[1].storage, RomArea());
            EXPECT_EQ(ReadThrough(set->byteRead, c.base, false).value, 0x60u);
            EXPECT_EQ(ReadThrough(set->byteRead, c.base + 1, false).value, 0x2Eu);
            EXPECT_EQ(ReadThrough(set->wordRead, c.base + 0x10000, true).value, 0xCAFEu);
            EXPECT_EQ(ReadThrough(set->byteRead, c.high + 1, false).value, 0xFFu);
            // The ROM takes no writes.
            EXPECT_TRUE(WriteThrough(set->wordWrite, c.base + 0x10000, 0, true));
            EXPECT_EQ(RomArea()[0x10000 / 2], 0xCAFE);
        }
    }
    // The old range no longer reads the ROM.
    SetRomRange(0xE00000, 0x40000);
    EXPECT_EQ(ReadThrough(machine.supervisorRegions.wordRead, 0xFC0000, true).value, 0xFFFFu);
}

// ---------------------------------------------------------------------------
// Reads and writes of the low addresses, RAM, ROM, cartridge and nothing

TEST_F(MemoryMap, UserWordReadsOfTheVectorsRaiseBusErrors) {
    RamWord(4) = 0x00FC;
    RamWord(6) = 0x0030;
    RamWord(0x10) = 0x4321;
    struct Case {
        bool user;
        bool word;
        uint32_t address;
        uint32_t value;  // checked when no bus error
        bool busError;
    };
    const Case cases[] = {
        {true, true, 0x000, 0, true},        {true, true, 0x004, 0, true},
        {true, true, 0x00E, 0, true},        {true, true, 0x010, 0x4321, false},
        {true, false, 0x004, 0x00, false},   {true, false, 0x005, 0xFC, false},
        {false, true, 0x004, 0x00FC, false}, {false, true, 0x006, 0x0030, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.user ? "user " : "super ") << c.address);
        const RegionSet& set = c.user ? machine.userRegions : machine.supervisorRegions;
        const Result r = ReadThrough(c.word ? set.wordRead : set.byteRead, c.address, c.word);
        EXPECT_EQ(r.busError, c.busError);
        if (!c.busError) {
            EXPECT_EQ(r.value, c.value);
        }
    }
}

TEST_F(MemoryMap, WritesThatNoRegionTakesRaiseBusErrors) {
    struct Case {
        uint32_t address;
        uint32_t screenBase;
        bool busError;
    };
    const Case cases[] = {
        {0x000004, 0x010000, true},   // reset vectors mirrored in RAM
        {0x000004, 0x000000, false},  // ... unless the screen window covers them
        {0x000007, 0x010000, true},  {0x000008, 0x010000, false},
        {0x3FFFFF, 0x010000, false}, {0x400000, 0x010000, true},  // above the RAM area
        {0xFC0000, 0x010000, true},                               // ROM
        {0xFA0001, 0x010000, true},                               // cartridge
        {0xE80000, 0x010000, true},                               // nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SetScreenWriteWindow(c.screenBase);
        for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
            EXPECT_EQ(WriteThrough(set->byteWrite, c.address, 0x42, false), c.busError);
        }
        if (!c.busError) {
            EXPECT_EQ(RamByte(c.address), 0x42);
        }
    }
    EXPECT_EQ(RamByte(4), 0x42);  // written only while the window covered it
    EXPECT_EQ(RamByte(7), 0x00);
}

// ---------------------------------------------------------------------------
// The screen write window

TEST_F(MemoryMap, ScreenWindowStoresAndLogsEachWrite) {
    SetScreenWriteWindow(0xFF1F8000);  // only bits 21-0 count
    EXPECT_EQ(machine.supervisorRegions.byteWrite[0].low, 0x1F8000u);
    EXPECT_EQ(machine.userRegions.wordWrite[0].high, 0x207FFFu);

    EXPECT_FALSE(WriteThrough(machine.supervisorRegions.byteWrite, 0x1F8101, 0xAB, false, 100));
    EXPECT_FALSE(WriteThrough(machine.userRegions.wordWrite, 0x207FFE, 0x1234, true, 180));
    EXPECT_FALSE(WriteThrough(machine.supervisorRegions.byteWrite, 0x208000, 0x99, false, 300));

    EXPECT_EQ(RamByte(0x1F8101), 0xAB);
    EXPECT_EQ(RamWord(0x207FFE), 0x1234);
    EXPECT_EQ(RamByte(0x208000), 0x99);  // plain RAM, past the window
    const std::vector<LogRecord> expected = {
        {0x00AB002E, 0x1F8101, 100},
        {0x12340030, 0x207FFE, 180},
    };
    EXPECT_EQ(logRecords, expected);
}

TEST_F(MemoryMap, ScreenWindowRecordsLieAfterTheLogsLastRecord) {
    SetScreenWriteWindow(0x10000);
    struct Step {
        int32_t shifterRecordAt;  // a record of another kind first; -1 for none
        int32_t writeAt;
        int32_t loggedAt;
    };
    const Step steps[] = {
        {-1, 0, 4},                        // delta 0 from the frame start
        {-1, 100, 100},  {-1, 100, 104},   // two writes at one access time
        {-1, 96, 108},                     // earlier than the running time
        {-1, 200, 200},  {300, 250, 304},  // the running time of the log, not the window's own
        {400, 401, 401},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.writeAt);
        if (s.shifterRecordAt >= 0) TestLogAppend(0x22, 1, s.shifterRecordAt);
        EXPECT_FALSE(
            WriteThrough(machine.supervisorRegions.wordWrite, 0x10000, 0x7777, true, s.writeAt));
        EXPECT_EQ(logRecords.back().time, s.loggedAt);
        EXPECT_EQ(logRunningTime, s.loggedAt);
        EXPECT_EQ(LastScreenWriteTime(), s.loggedAt);
    }
}

TEST_F(MemoryMap, ScreenWindowWithoutLogKeepsItsOwnRunningTime) {
    busHooks.videoEventSink = nullptr;
    SetScreenWriteWindow(0x3F8000);
    // The window runs past the RAM area; those writes wrap into RAM.
    LoggedWordWrite(0x400010, 0x5555, machine.supervisorRegions.wordWrite[0], 40);
    EXPECT_EQ(RamWord(0x10), 0x5555);
    EXPECT_EQ(LastScreenWriteTime(), 40);
    LoggedByteWrite(0x3F8001, 0x66, machine.supervisorRegions.byteWrite[0], 40);
    EXPECT_EQ(RamByte(0x3F8001), 0x66);
    EXPECT_EQ(LastScreenWriteTime(), 44);
    SetScreenWriteWindow(0x3F8000);  // frame start
    LoggedByteWrite(0x3F8001, 0x66, machine.supervisorRegions.byteWrite[0], 8);
    EXPECT_EQ(LastScreenWriteTime(), 8);
}

// ---------------------------------------------------------------------------
// The I/O bus

// A chip page standing in for a real one: one register at FF8201 (byte,
// also the word at FF8200) holding what was last written.
uint8_t testRegister = 0;
const IoRegisterTable testPage = [] {
    IoRegisterTable t{};
    t.byteRead[0x01] = [](uint32_t, int32_t) -> uint8_t { return testRegister; };
    t.byteWrite[0x01] = [](uint32_t, uint8_t v, int32_t) { testRegister = v; };
    t.wordRead[0x00] = [](uint32_t, int32_t) -> uint16_t { return 0xFF00 | testRegister; };
    t.wordWrite[0x00] = [](uint32_t, uint16_t v, int32_t) {
        testRegister = static_cast<uint8_t>(v);
    };
    return t;
}();

enum Op { ReadB, ReadW, WriteB, WriteW };

struct IoCase {
    const char* what;
    MachineType model;
    Op op;
    uint32_t address;
    uint32_t value;  // written, or expected when read
    bool busError;
};

Result IoAccess(Op op, uint32_t address, uint32_t value) {
    machine.cpu.busErrorRequested = false;
    Result r{value, false};
    switch (op) {
        case ReadB:
            r.value = IoReadByte(address, ioEntry, 0);
            break;
        case ReadW:
            r.value = IoReadWord(address, ioEntry, 0);
            break;
        case WriteB:
            IoWriteByte(address, value, ioEntry, 0);
            break;
        case WriteW:
            IoWriteWord(address, value, ioEntry, 0);
            break;
    }
    r.busError = machine.cpu.busErrorRequested;
    machine.cpu.busErrorRequested = false;
    return r;
}

void RunIoCases(std::initializer_list<IoCase> cases) {
    for (const IoCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << std::hex << c.address);
        machine.model = c.model;
        const Result r = IoAccess(c.op, c.address, c.value);
        EXPECT_EQ(r.busError, c.busError);
        if ((c.op == ReadB || c.op == ReadW) && !c.busError) {
            EXPECT_EQ(r.value, c.value);
        }
    }
}

constexpr MachineType Stfm = MachineType::Stfm;
constexpr MachineType Ste = MachineType::Ste;

TEST_F(MemoryMap, PagesWithoutRegistersFollowTheUnmappedRules) {
    RunIoCases({
        {"unmapped", Stfm, ReadB, 0xFF8E01, 0, true},
        {"unmapped", Stfm, ReadW, 0xFF8E00, 0, true},
        {"unmapped", Ste, ReadB, 0xFF8C80, 0, true},
        {"unmapped", Ste, ReadW, 0xFF9300, 0, true},
        {"unmapped", Ste, ReadB, 0xFFFE00, 0, true},
        {"unmapped", Stfm, WriteB, 0xFF8E01, 0x12, true},
        {"unmapped", Stfm, WriteW, 0xFF8E00, 0x1234, true},
        {"unmapped", Ste, WriteW, 0xFFFFFE, 0x1234, true},
        // Chip pages whose owners have not installed registers.
        {"Shifter", Ste, ReadB, 0xFF8201, 0, true},
        {"Shifter", Ste, WriteB, 0xFF8201, 0x12, true},
        {"FDC", Ste, WriteW, 0xFF8604, 0x12, true},
        {"ACIA", Ste, ReadB, 0xFFFC02, 0, true},
        {"ACIA", Ste, WriteB, 0xFFFC02, 0x12, true},
        {"sound", Ste, WriteB, 0xFF8800, 0x12, true},
        {"MFP", Ste, ReadW, 0xFFFA00, 0, true},
        {"MFP", Ste, WriteB, 0xFFFA01, 0x12, true},
    });
}

TEST_F(MemoryMap, InstalledPageDispatchesByRegister) {
    EXPECT_TRUE(IoMapPage(ShifterPage, &testPage));
    RunIoCases({
        {"register", Stfm, WriteB, 0xFF8201, 0x3C, false},
        {"register", Stfm, ReadB, 0xFF8201, 0x3C, false},
        {"register word", Stfm, ReadW, 0xFF8200, 0xFF3C, false},
        {"register word", Stfm, WriteW, 0xFF8200, 0xA5C3, false},
        {"register", Stfm, ReadB, 0xFF8201, 0xC3, false},
        // No register at these offsets: reads all ones, writes ignored.
        {"no register", Stfm, WriteB, 0xFF82FF, 0x00, false},
        {"no register", Stfm, ReadB, 0xFF82FF, 0xFF, false},
        {"no register", Stfm, WriteW, 0xFF82FE, 0x0000, false},
        {"no register", Stfm, ReadW, 0xFF82FE, 0xFFFF, false},
        {"no register", Stfm, ReadB, 0xFF8200, 0xFF, false},
        {"register", Stfm, ReadB, 0xFF8201, 0xC3, false},
    });
    // Taken back out, the page is unmapped again.
    EXPECT_TRUE(IoMapPage(ShifterPage, nullptr));
    RunIoCases({{"unmapped again", Stfm, WriteB, 0xFF8201, 0x00, true}});
    EXPECT_EQ(testRegister, 0xC3);
}

TEST_F(MemoryMap, OffsetsBeyondAChipsRegistersTakeABusError) {
    // Each chip answers the first part of its page only; beyond it nothing
    // acknowledges the access, read or write.
    struct Page {
        uint32_t page;
        uint32_t lastAnswered;
    };
    const Page pages[] = {{MfpPage, 0xFFFA3F}, {AciaPage, 0xFFFC1F}, {DmaSoundPage, 0xFF893F}};
    for (const Page& p : pages) {
        IoMapPage(p.page, &testPage);
        const uint32_t beyond = p.lastAnswered + 1;
        RunIoCases({
            {"last answered", Ste, ReadB, p.lastAnswered, 0xFF, false},
            {"last answered", Ste, WriteB, p.lastAnswered, 0, false},
            {"beyond", Ste, ReadB, beyond, 0, true},
            {"beyond", Ste, ReadB, beyond + 1, 0, true},
            {"beyond", Ste, ReadW, beyond, 0, true},
            {"beyond", Ste, WriteB, beyond + 1, 0, true},
            {"beyond", Ste, WriteW, p.page + 0xFE, 0, true},
        });
        IoMapPage(p.page, nullptr);
    }
    // The other chips answer their whole page.
    IoMapPage(FdcPage, &testPage);
    IoMapPage(SoundPage, &testPage);
    IoMapPage(ShifterPage, &testPage);
    RunIoCases({
        {"Shifter", Ste, ReadB, 0xFF82FF, 0xFF, false},
        {"FDC", Ste, ReadB, 0xFF86FF, 0xFF, false},
        {"sound", Ste, ReadW, 0xFF88FE, 0xFFFF, false},
        {"memory configuration", Ste, ReadB, 0xFF80FF, 0xFF, false},
        {"Blitter", Ste, ReadB, 0xFF8AFF, 0x00, false},
    });
    IoMapPage(FdcPage, nullptr);
}

TEST_F(MemoryMap, SteJoypadPortsAnswerWithNothingAttached) {
    // The STE answers FF9200-FF9223: fire buttons and directions read 1
    // (released), paddles and light pen all ones, the output mask takes
    // writes. The STFM has no such ports, and nothing answers beyond them.
    RunIoCases({
        {"fire buttons", Ste, ReadW, 0xFF9200, 0xFFFF, false},
        {"fire buttons", Ste, ReadB, 0xFF9201, 0xFF, false},
        {"directions", Ste, ReadW, 0xFF9202, 0xFFFF, false},
        {"output mask", Ste, WriteW, 0xFF9202, 0xFFFE, false},
        {"directions", Ste, ReadW, 0xFF9202, 0xFFFF, false},
        {"paddle 0 X", Ste, ReadB, 0xFF9211, 0xFF, false},
        {"paddle 1 Y", Ste, ReadW, 0xFF9216, 0xFFFF, false},
        {"light pen Y", Ste, ReadW, 0xFF9222, 0xFFFF, false},
        {"light pen Y", Ste, ReadB, 0xFF9223, 0xFF, false},
        {"beyond", Ste, ReadB, 0xFF9224, 0, true},
        {"beyond", Ste, WriteW, 0xFF92FE, 0, true},
        {"STFM", Stfm, ReadB, 0xFF9201, 0, true},
        {"STFM", Stfm, ReadW, 0xFF9202, 0, true},
        {"STFM", Stfm, WriteW, 0xFF9202, 0xFFFE, true},
    });
    // The page is the bus's own; no chip installs it.
    EXPECT_FALSE(IoMapPage(JoypadPage, &testPage));
}

TEST_F(MemoryMap, OnlyChipPagesCanBeInstalled) {
    for (uint32_t page : {ShifterPage, FdcPage, SoundPage, DmaSoundPage, MfpPage, AciaPage}) {
        EXPECT_TRUE(IoMapPage(page, nullptr)) << std::hex << page;
    }
    for (uint32_t page : {MmuPage, BlitterPage, 0xFF8E00u, 0xFF8201u}) {
        EXPECT_FALSE(IoMapPage(page, &testPage)) << std::hex << page;
    }
    RunIoCases({
        {"MMU kept", Stfm, ReadW, 0xFF8000, 0xFF00, false},
        {"unmapped kept", Stfm, WriteB, 0xFF8E01, 0, true},
    });
}

TEST_F(MemoryMap, MemoryConfigurationPage) {
    RunIoCases({
        {"power-on", Stfm, ReadB, 0xFF8001, 0x00, false},
        {"FF8001", Stfm, WriteB, 0xFF8001, 0x0A, false},
        {"FF8001", Stfm, ReadB, 0xFF8001, 0x0A, false},
        {"FF8000 byte", Stfm, ReadB, 0xFF8000, 0xFF, false},
        {"FF8000 word", Stfm, ReadW, 0xFF8000, 0xFF0A, false},
        {"FF8000 byte write ignored", Stfm, WriteB, 0xFF8000, 0x05, false},
        {"FF8001", Stfm, ReadB, 0xFF8001, 0x0A, false},
        {"FF8000 word write", Stfm, WriteW, 0xFF8000, 0x1204, false},
        {"FF8001", Ste, ReadB, 0xFF8001, 0x04, false},
        {"FF8000 word", Ste, ReadW, 0xFF8000, 0xFF04, false},
        {"no register", Stfm, ReadB, 0xFF8003, 0xFF, false},
        {"no register", Stfm, WriteW, 0xFF8006, 0x1234, false},
        {"no register", Stfm, ReadW, 0xFF8006, 0xFFFF, false},
    });
    EXPECT_EQ(machine.mmuConfig, 0x04);
    // The configuration byte does not change the map.
    EXPECT_EQ(machine.ramTop, 0x1FFFFFu);
}

TEST_F(MemoryMap, SteOnlyPagesRaiseBusErrorsOnStfm) {
    RunIoCases({
        {"Blitter", Stfm, ReadB, 0xFF8A3C, 0, true},
        {"Blitter", Stfm, ReadW, 0xFF8A00, 0, true},
        {"Blitter", Stfm, WriteB, 0xFF8A3B, 0x03, true},
        {"Blitter", Stfm, WriteW, 0xFF8A20, 0x0002, true},
        {"DMA sound", Stfm, ReadB, 0xFF8901, 0, true},
        {"DMA sound", Stfm, ReadW, 0xFF8920, 0, true},
        {"DMA sound", Stfm, WriteB, 0xFF8901, 0x01, true},
        {"DMA sound", Stfm, WriteW, 0xFF8920, 0x0001, true},
        {"DMA sound", Ste, ReadB, 0xFF8901, 0xFF, false},
        {"DMA sound", Ste, ReadW, 0xFF8920, 0xFFFF, false},
        {"DMA sound", Ste, WriteB, 0xFF8901, 0x01, false},
        {"DMA sound", Ste, WriteW, 0xFF8920, 0x0001, false},
        {"Blitter", Ste, ReadB, 0xFF8A3C, 0x00, false},
    });
    // The refused writes stored nothing.
    for (uint8_t b : machine.blitterRegisters) EXPECT_EQ(b, 0);
}

int blitterRuns = 0;
bool blitterClearsBusy = true;

void FakeBlitterRun(int32_t) {
    ++blitterRuns;
    if (blitterClearsBusy) machine.blitterRegisters[0x3C] &= 0x7F;
}

TEST_F(MemoryMap, BlitterPageIsAPlainRegisterFile) {
    RunIoCases({
        {"word", Ste, WriteW, 0xFF8A24, 0x0012, false},
        {"word", Ste, WriteW, 0xFF8A26, 0x3456, false},
        {"byte of word", Ste, ReadB, 0xFF8A24, 0x00, false},
        {"byte of word", Ste, ReadB, 0xFF8A25, 0x12, false},
        {"byte of word", Ste, ReadB, 0xFF8A27, 0x56, false},
        {"odd byte", Ste, WriteB, 0xFF8A3B, 0x03, false},
        {"even byte", Ste, WriteB, 0xFF8A3A, 0x02, false},
        {"word of bytes", Ste, ReadW, 0xFF8A3A, 0x0203, false},
        {"word at odd byte's page address", Ste, ReadW, 0xFF8A26, 0x3456, false},
        {"halftone", Ste, WriteW, 0xFF8A1E, 0xFFFF, false},
        {"last", Ste, WriteB, 0xFF8AFF, 0x81, false},
        {"last", Ste, ReadW, 0xFF8AFE, 0x0081, false},
    });
    EXPECT_EQ(machine.blitterRegisters[0x24], 0x00);
    EXPECT_EQ(machine.blitterRegisters[0x25], 0x12);
    EXPECT_EQ(machine.blitterRegisters[0x26], 0x34);
    EXPECT_EQ(machine.blitterRegisters[0x27], 0x56);
    EXPECT_EQ(blitterRuns, 0);
}

TEST_F(MemoryMap, BlitterRunsWhenAWriteLeavesBusySet) {
    busHooks.blitterRun = FakeBlitterRun;
    struct Case {
        Op op;
        uint32_t address;
        uint32_t value;
        int runs;         // transfers started by this write
        uint8_t control;  // FF8A3C afterwards
    };
    const Case cases[] = {
        {WriteB, 0xFF8A3C, 0x40, 0, 0x40},
        {WriteB, 0xFF8A3C, 0xC0, 1, 0x40},    // the transfer cleared busy
        {WriteW, 0xFF8A3C, 0x8005, 1, 0x00},  // busy in the word's high byte
        {WriteW, 0xFF8A3A, 0x0080, 0, 0x00},  // bit 7 of FF8A3B is not busy
        {WriteB, 0xFF8A3D, 0x80, 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.value);
        blitterRuns = 0;
        IoAccess(c.op, c.address, c.value);
        EXPECT_EQ(blitterRuns, c.runs);
        EXPECT_EQ(IoAccess(ReadB, 0xFF8A3C, 0).value, c.control);
    }

    // A transfer that leaves busy set runs again at any write to the page.
    blitterClearsBusy = false;
    blitterRuns = 0;
    IoAccess(WriteB, 0xFF8A3C, 0x80);
    IoAccess(WriteW, 0xFF8A20, 0x0002);
    EXPECT_EQ(blitterRuns, 2);
    blitterClearsBusy = true;

    // With no Blitter installed the busy bit simply stays.
    busHooks.blitterRun = nullptr;
    IoAccess(WriteB, 0xFF8A3C, 0x80);
    EXPECT_EQ(IoAccess(ReadB, 0xFF8A3C, 0).value, 0x80u);
}

// ---------------------------------------------------------------------------
// Wait cycles. Accesses are made as the core makes them: ioTouched is set
// after every handler call and cleared at the end of the instruction.

int32_t WaitOf(Op op, uint32_t address) {
    const int32_t before = machine.cpu.remainingCycles;
    IoAccess(op, address, 0);
    machine.cpu.ioTouched = true;
    return before - machine.cpu.remainingCycles;
}

struct WaitCase {
    const char* what;
    std::vector<std::vector<std::pair<Op, uint32_t>>> instructions;
    std::vector<std::vector<int32_t>> waits;  // per instruction, per access
};

void RunWaitCases(std::initializer_list<WaitCase> cases) {
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.what);
        machine.soundWaitCounter = 0;
        std::vector<std::vector<int32_t>> waits;
        for (const auto& instruction : c.instructions) {
            machine.cpu.ioTouched = false;
            std::vector<int32_t> w;
            for (const auto& [op, address] : instruction) w.push_back(WaitOf(op, address));
            waits.push_back(w);
        }
        machine.cpu.ioTouched = false;
        EXPECT_EQ(waits, c.waits);
    }
}

template <typename T>
std::vector<T> Repeat(int n, T value) {
    return std::vector<T>(n, value);
}

TEST_F(MemoryMap, SoundPageWaitCycles) {
    IoMapPage(SoundPage, &testPage);  // registers present, so writes are not bus errors
    const std::pair<Op, uint32_t> rb{ReadB, 0xFF8800}, wb{WriteB, 0xFF8802}, rw{ReadW, 0xFF8800},
        ww{WriteW, 0xFF8802}, mfpRead{ReadB, 0xFFFA01};
    RunWaitCases({
        {"word writes (MOVEM of five words)", {Repeat(5, ww)}, {{4, 0, 0, 0, 4}}},
        {"word writes, nine", {Repeat(9, ww)}, {{4, 0, 0, 0, 4, 0, 0, 0, 4}}},
        // The read counter starts again at 0 after a wait, so after the fifth
        // access the waits come every five.
        {"word reads", {Repeat(10, rw)}, {{4, 0, 0, 0, 4, 0, 0, 0, 0, 4}}},
        {"byte reads", {Repeat(18, rb)}, {{4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 4}}},
        {"byte writes", {Repeat(10, wb)}, {{4, 0, 0, 0, 0, 0, 0, 0, 4, 0}}},
        {"one access per instruction", {{rb}, {ww}, {rw}, {wb}}, {{4}, {4}, {4}, {4}}},
        {"counter shared by byte and word reads", {{rb, rb, rw, rw, rw}}, {{4, 0, 0, 0, 4}}},
        // Another handler access first: the sound access is not the first,
        // so the counter goes on from where the last instruction left it.
        {"after an MFP access",
         {{rb, rb, rb}, {mfpRead, rb, rb, rb, rb, rb, rb}},
         {{4, 0, 0}, {4, 0, 0, 0, 0, 0, 4}}},
        {"word write after another access", {{mfpRead, ww, ww}}, {{4, 4, 0}}},
    });
}

TEST_F(MemoryMap, MfpPageAddsFourCyclesOnEveryAccess) {
    RunWaitCases({
        {"each kind",
         {{{ReadB, 0xFFFA01}, {ReadW, 0xFFFA00}, {WriteB, 0xFFFA23}, {WriteW, 0xFFFA22}}},
         {{4, 4, 4, 4}}},
        {"first and later accesses", {{{ReadB, 0xFFFA01}}, {{ReadB, 0xFFFA01}}}, {{4}, {4}}},
        {"other pages add none",
         {{{ReadB, 0xFFFC00}, {ReadB, 0xFF8201}, {ReadW, 0xFF8000}, {ReadB, 0xFF8E01}}},
         {{0, 0, 0, 0}}},
    });
    // Installing the MFP's registers keeps the wait cycles.
    IoMapPage(MfpPage, &testPage);
    RunWaitCases({{"with registers", {{{ReadB, 0xFFFA01}, {WriteB, 0xFFFA01}}}, {{4, 4}}}});
}

// ---------------------------------------------------------------------------
// Through the CPU core: short programs in RAM.

class MemoryMapCpu : public MemoryMap {
protected:
    static constexpr uint32_t Code = 0x1000;
    static constexpr uint32_t BusErrorHandler = 0x2000;
    static constexpr uint32_t Ssp = 0x8000;

    void SetUp() override {
        MemoryMap::SetUp();
        static const bool built = CpuInit() == 0;
        ASSERT_TRUE(built);
        SetRamLong(0, Ssp);
        SetRamLong(4, Code);
        SetRamLong(8, BusErrorHandler);
        RamWord(BusErrorHandler) = 0x4E71;  // nop
        machine.cpu.cycleCounter = 0;
        ASSERT_EQ(CpuReset(), 0);
        SetScreenWriteWindow(0x10000);
    }

    // Places words at Code and runs one instruction; returns its cycles.
    int32_t RunOne(std::initializer_list<uint16_t> words) {
        uint32_t at = Code;
        for (uint16_t w : words) {
            RamWord(at) = w;
            at += 2;
        }
        machine.cpu.pc = Code;
        const int32_t before = machine.cpu.cycleCounter;
        EXPECT_EQ(CpuExecute(4), SliceDone);
        return machine.cpu.cycleCounter - before;
    }

    bool TookBusError() const { return machine.cpu.pc == BusErrorHandler; }
    uint32_t StackedFaultAddress() const { return RamLong(machine.cpu.a[7] + 2); }
};

TEST_F(MemoryMapCpu, MovemOfFiveWordsToTheSoundPageWaitsEightCycles) {
    IoMapPage(SoundPage, &testPage);
    machine.cpu.a[0] = 0x20000;
    const int32_t toRam = RunOne({0x4890, 0x001F});  // movem.w d0-d4,(a0)
    machine.cpu.a[0] = 0xFF8800;
    const int32_t toSound = RunOne({0x4890, 0x001F});
    EXPECT_FALSE(TookBusError());
    EXPECT_EQ(toSound - toRam, 8);
}

TEST_F(MemoryMapCpu, ReadingTheMfpCostsFourCycles) {
    IoMapPage(MfpPage, &testPage);
    testRegister = 0x5A;
    const int32_t fromRam = RunOne({0x1038, 0x7A01});  // move.b $7a01.w,d0
    const int32_t fromMfp = RunOne({0x1038, 0xFA01});  // move.b $fffa01.w,d0
    EXPECT_FALSE(TookBusError());
    EXPECT_EQ(fromMfp - fromRam, 4);
    EXPECT_EQ(machine.cpu.d[0] & 0xFF, 0x5Au);
}

TEST_F(MemoryMapCpu, BusErrorsFromTheMap) {
    struct Case {
        const char* what;
        bool user;
        std::initializer_list<uint16_t> words;
        uint32_t faultAddress;  // 0 when no bus error
    };
    const Case cases[] = {
        {"user word read of 4", true, {0x3038, 0x0004}, 0x000004},            // move.w $4.w,d0
        {"user long read of 12", true, {0x2038, 0x000C}, 0x00000C},           // move.l $c.w,d0
        {"user byte read of 4", true, {0x1038, 0x0004}, 0},                   // move.b $4.w,d0
        {"user word read of 16", true, {0x3038, 0x0010}, 0},                  // move.w $10.w,d0
        {"super word read of 4", false, {0x3038, 0x0004}, 0},                 // move.w $4.w,d0
        {"byte write to 4", false, {0x11C0, 0x0004}, 0x000004},               // move.b d0,$4.w
        {"byte write to 8", false, {0x11C0, 0x0008}, 0},                      // move.b d0,$8.w
        {"write to unmapped I/O", true, {0x11C0, 0x8E01}, 0xFF8E01},          // move.b d0,$ff8e01.w
        {"user read of unmapped I/O", true, {0x1038, 0x8E01}, 0xFF8E01},      // move.b $ff8e01.w,d0
        {"super read of unmapped I/O", false, {0x3038, 0x8E00}, 0xFF8E00},    // move.w $ff8e00.w,d0
        {"user read of D00000", true, {0x1039, 0x00D0, 0x0000}, 0xD00000},    // move.b $d00000,d0
        {"super read of D00000", false, {0x3039, 0x00D0, 0x0000}, 0xD00000},  // move.w $d00000,d0
        {"super long read of D00000", false, {0x2039, 0x00D0, 0x0000}, 0xD00000},
        {"user read above the RAM top", true, {0x3039, 0x0030, 0x0000}, 0},    // move.w $300000,d0
        {"super read above the RAM top", false, {0x1039, 0x003F, 0xFFFF}, 0},  // move.b $3fffff,d0
        {"word write to the ROM", false, {0x33C0, 0x00FC, 0x0000}, 0xFC0000},  // move.w d0,$fc0000
        {"word read on STE's Blitter", false, {0x3038, 0x8A3C}, 0},  // move.w $ff8a3c.w,d0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(CpuReset(), 0);
        if (c.user) {
            machine.cpu.otherSp = 0x7000;
            CpuSetSr(0x0000);
        }
        RunOne(c.words);
        EXPECT_EQ(TookBusError(), c.faultAddress != 0);
        if (c.faultAddress) {
            EXPECT_EQ(StackedFaultAddress(), c.faultAddress);
        }
    }
    machine.model = MachineType::Stfm;
    ASSERT_EQ(CpuReset(), 0);
    RunOne({0x3038, 0x8A3C});
    EXPECT_TRUE(TookBusError());
    EXPECT_EQ(StackedFaultAddress(), 0xFF8A3Cu);
}

TEST_F(MemoryMapCpu, FaultingLongReadStacksOneFrame) {
    // Both halves of the long fault; the first ends the instruction's bus
    // cycles, so one 14-byte frame is stacked.
    RunOne({0x2039, 0x00D0, 0x0000});  // move.l $d00000,d0
    EXPECT_TRUE(TookBusError());
    EXPECT_EQ(machine.cpu.a[7], Ssp - 14);
    EXPECT_EQ(StackedFaultAddress(), 0xD00000u);
}

TEST_F(MemoryMapCpu, DebuggerReadsNeverFault) {
    for (uint32_t address : {0xD00000u, 0xFF8E00u, 0xFFFA40u}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(CpuDebugReadWord(address), 0xFFFF);
        EXPECT_FALSE(machine.cpu.busErrorRequested);
    }
    // The next instruction runs as if nothing had been read.
    RunOne({0x3038, 0x0100});  // move.w $100.w,d0
    EXPECT_FALSE(TookBusError());
}

TEST_F(MemoryMapCpu, SupervisorReadOfTheResetVectorMirror) {
    RunOne({0x3038, 0x0004});  // move.w $4.w,d0
    EXPECT_EQ(machine.cpu.d[0] & 0xFFFF, Code >> 16);
    EXPECT_EQ(CpuDebugReadWord(6), Code & 0xFFFF);
}

TEST_F(MemoryMapCpu, LongWriteIntoTheScreenWindowIsLoggedTwice) {
    machine.cpu.d[0] = 0x11223344;
    RunOne({0x21C0, 0x0100});  // move.l d0,$100.w: outside the window
    EXPECT_FALSE(TookBusError());
    EXPECT_EQ(RamLong(0x100), 0x11223344u);
    EXPECT_TRUE(logRecords.empty());

    SetScreenWriteWindow(0);
    machine.cpu.d[0] = 0x55667788;
    RunOne({0x21C0, 0x0100});
    EXPECT_FALSE(TookBusError());
    EXPECT_EQ(RamLong(0x100), 0x55667788u);
    ASSERT_EQ(logRecords.size(), 2u);
    EXPECT_EQ(logRecords[0].kindWord, 0x55660030u);
    EXPECT_EQ(logRecords[0].data, 0x100u);
    EXPECT_EQ(logRecords[1].kindWord, 0x77880030u);
    EXPECT_EQ(logRecords[1].data, 0x102u);
    EXPECT_EQ(logRecords[1].time - logRecords[0].time, 4);
}

// Writes around the edges of the screen window (0x10000-0x1FFFF here): only
// the words inside it are logged, whichever path the core takes.
TEST_F(MemoryMapCpu, WritesAtTheScreenWindowEdges) {
    struct Case {
        const char* what;
        uint16_t opcode;  // move.w d0 / move.l d0 / move.b d0 to (a0)
        uint32_t address;
        std::vector<uint32_t> logged;  // addresses of the records
    };
    const Case cases[] = {
        {"word below", 0x3080, 0xFFFE, {}},
        {"word at the bottom", 0x3080, 0x10000, {0x10000}},
        {"word at the top", 0x3080, 0x1FFFE, {0x1FFFE}},
        {"word above", 0x3080, 0x20000, {}},
        {"byte below", 0x1080, 0xFFFF, {}},
        {"byte at the bottom", 0x1080, 0x10000, {0x10000}},
        {"long ending below", 0x2080, 0xFFFC, {}},
        // Only the entries holding its first word take a long.
        {"long reaching in from below", 0x2080, 0xFFFE, {}},
        {"long reaching out from the top", 0x2080, 0x1FFFE, {0x1FFFE}},
        {"long above", 0x2080, 0x20000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logRecords.clear();
        for (uint32_t a = c.address - 4; a < c.address + 8; a += 2) RamWord(a) = 0;
        machine.cpu.a[0] = c.address;
        machine.cpu.d[0] = 0xA1B2C3D4;
        RunOne({c.opcode});
        EXPECT_FALSE(TookBusError());
        std::vector<uint32_t> logged;
        for (const LogRecord& r : logRecords) logged.push_back(r.data);
        EXPECT_EQ(logged, c.logged);
        const uint32_t stored = c.opcode == 0x2080   ? RamLong(c.address)
                                : c.opcode == 0x3080 ? RamWord(c.address)
                                                     : RamByte(c.address);
        const uint32_t want = c.opcode == 0x2080   ? 0xA1B2C3D4u
                              : c.opcode == 0x3080 ? 0xC3D4u
                                                   : 0xD4u;
        EXPECT_EQ(stored, want);
    }
}

// The core's direct paths follow the map when it changes: a smaller RAM ends
// reads at its top, a moved window logs at its new place only.
TEST_F(MemoryMapCpu, DirectPathsFollowMapChanges) {
    RamWord(0x90000) = 0x1234;
    RunOne({0x3039, 0x0009, 0x0000});  // move.w $90000,d0
    EXPECT_EQ(machine.cpu.d[0] & 0xFFFF, 0x1234u);
    SetRamSize(0);  // 512 KB: 0x90000 lies above the RAM top
    RunOne({0x3039, 0x0009, 0x0000});
    EXPECT_EQ(machine.cpu.d[0] & 0xFFFF, 0xFFFFu);
    EXPECT_FALSE(TookBusError());

    machine.cpu.a[0] = 0x30000;
    RunOne({0x3080});  // move.w d0,(a0)
    EXPECT_TRUE(logRecords.empty());
    SetScreenWriteWindow(0x30000);
    RunOne({0x3080});
    ASSERT_EQ(logRecords.size(), 1u);
    EXPECT_EQ(logRecords[0].data, 0x30000u);

    // User mode reads RAM directly from 0x10 on, the vectors still fault.
    ASSERT_EQ(CpuReset(), 0);
    machine.cpu.otherSp = 0x7000;
    CpuSetSr(0x0000);
    RamWord(0x10) = 0x5678;
    RunOne({0x3038, 0x0010});  // move.w $10.w,d0
    EXPECT_FALSE(TookBusError());
    EXPECT_EQ(machine.cpu.d[0] & 0xFFFF, 0x5678u);
    RunOne({0x2038, 0x000E});  // move.l $e.w,d0
    EXPECT_TRUE(TookBusError());
    EXPECT_EQ(StackedFaultAddress(), 0xEu);
}

// MOVEM moves a block in one go when the direct range holds all of it: the
// same memory, registers and cycles as the access-by-access path, which a
// block reaching into the screen window (0x10000 here) takes.
TEST_F(MemoryMapCpu, MovemBlocksMatchTheAccessByAccessPath) {
    struct Case {
        const char* what;
        std::initializer_list<uint16_t> words;
        uint32_t direct, crossing;  // A0 before the instruction
        uint32_t low, bytes;        // the block written or read, at A0 = direct
    };
    const Case cases[] = {
        {"movem.l d0-d7/a1-a6,(a0)", {0x48D0, 0x7EFF}, 0x20000, 0xFFF8, 0x20000, 56},
        {"movem.w d0-d3,-(a0)", {0x48A0, 0xF000}, 0x20008, 0x10004, 0x20000, 8},
        {"movem.l d0/d1/a1,-(a0)", {0x48E0, 0xC040}, 0x2000C, 0x10004, 0x20000, 12},
        {"movem.l (a0)+,d0-d2/a0", {0x4CD8, 0x0107}, 0x20000, 0xFFF8, 0x20000, 16},
        {"movem.w (a0),d0-d3/a2", {0x4C90, 0x040F}, 0x20000, 0xFFF8, 0x20000, 10},
    };
    struct Outcome {
        std::vector<uint32_t> regs;
        std::vector<uint16_t> block;
        int32_t cycles;
        bool operator==(const Outcome&) const = default;
    };
    auto run = [&](const Case& c, uint32_t a0) {
        const uint32_t low = c.low - c.direct + a0;
        for (uint32_t i = 0; i < c.bytes; i += 2)
            RamWord(low + i) = static_cast<uint16_t>(0x8001 + i * 0x0101);
        for (int i = 0; i < 8; ++i) machine.cpu.d[i] = 0x11111111u * static_cast<uint32_t>(i + 1);
        for (int i = 1; i < 7; ++i) machine.cpu.a[i] = 0xA0000000u + static_cast<uint32_t>(i);
        machine.cpu.a[0] = a0;
        Outcome o;
        o.cycles = RunOne(c.words);
        EXPECT_FALSE(TookBusError());
        for (int i = 0; i < 8; ++i) o.regs.push_back(machine.cpu.d[i]);
        for (int i = 1; i < 7; ++i) o.regs.push_back(machine.cpu.a[i]);
        o.regs.push_back(machine.cpu.a[0] - a0);
        for (uint32_t i = 0; i < c.bytes; i += 2) o.block.push_back(RamWord(low + i));
        return o;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome direct = run(c, c.direct);
        logRecords.clear();
        const Outcome crossing = run(c, c.crossing);
        EXPECT_EQ(direct, crossing);
        const bool writes = (*c.words.begin() & 0x0400) == 0;
        EXPECT_EQ(logRecords.empty(), !writes);
    }
    // Spot checks of the values themselves.
    run(cases[0], 0x20000);
    EXPECT_EQ(RamLong(0x20000), 0x11111111u);
    EXPECT_EQ(RamLong(0x20034), 0xA0000006u);
    // A stored A0 holds its value before the instruction.
    machine.cpu.a[0] = 0x2000C;
    RunOne({0x48E0, 0xC080});  // movem.l d0/d1/a0,-(a0)
    EXPECT_EQ(RamLong(0x20008), 0x2000Cu);
    EXPECT_EQ(machine.cpu.a[0], 0x20000u);
    run(cases[4], 0x20000);
    EXPECT_EQ(machine.cpu.d[0], 0xFFFF8001u);  // sign-extended
    EXPECT_EQ(machine.cpu.a[2], static_cast<uint32_t>(static_cast<int16_t>(0x8001 + 8 * 0x0101)));
}

TEST_F(MemoryMapCpu, DebugByteWriteTakesTheFirstEntryOnly) {
    SetScreenWriteWindow(0);
    CpuDebugWriteByte(0x0003, 0x77);  // inside the window: its handler stores
    EXPECT_EQ(RamByte(3), 0x77);
    SetScreenWriteWindow(0x10000);
    CpuDebugWriteByte(0x0003, 0x55);  // no entry: nothing happens
    EXPECT_EQ(RamByte(3), 0x77);
    CpuDebugWriteByte(0xFF8001, 0x09);
    EXPECT_EQ(machine.mmuConfig, 0x09);
}

}  // namespace
