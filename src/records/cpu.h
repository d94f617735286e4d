// The 68000's record: register file, run state and the region lists the
// memory map fills (the types only; the machine record holds them).
#pragma once

#include <cstdint>

#include "base/fields.h"

// Results of CpuExecute.
constexpr uint32_t SliceDone = 0x80000000u;
constexpr uint32_t FetchFault = 0x80000001u;
constexpr uint32_t Halted = 0xFFFFFFFFu;

// Low bound that ends a region list.
constexpr uint32_t RegionListEnd = 0xFFFFFFFFu;

struct MemoryRegion;

// Region handlers. `time` is the frame cycle at which the access happens.
using ReadHandler = uint32_t (*)(uint32_t address, const MemoryRegion& region, int32_t time);
using WriteHandler = void (*)(uint32_t address, uint32_t value, const MemoryRegion& region,
                              int32_t time);

// Storage is host memory whose first 16-bit word holds the 68000 word at `low`.
struct FetchRegion {
    uint32_t low = RegionListEnd;
    uint32_t high = RegionListEnd;
    uint16_t* storage = nullptr;
};

// A data region: handled by `read` / `write` when set (read lists use `read`,
// write lists use `write`), otherwise plain storage.
struct MemoryRegion {
    uint32_t low = RegionListEnd;
    uint32_t high = RegionListEnd;
    ReadHandler read = nullptr;
    WriteHandler write = nullptr;
    uint16_t* storage = nullptr;
};

// Each list holds at most this many entries, the terminator included.
constexpr int RegionListCapacity = 8;

// A range in which every access of one kind reaches plain storage through a
// single list entry, so the core can take it with one range check. Derived
// from the lists; empty (never matching) until then.
struct DirectRange {
    uint32_t low = RegionListEnd;
    uint32_t high = RegionListEnd;
    uint16_t* storage = nullptr;  // its first 16-bit word holds the 68000 word at `low`
};

struct RegionSet {
    FetchRegion fetch[RegionListCapacity];
    MemoryRegion byteRead[RegionListCapacity];
    MemoryRegion wordRead[RegionListCapacity];
    MemoryRegion byteWrite[RegionListCapacity];
    MemoryRegion wordWrite[RegionListCapacity];
    DirectRange byteReadDirect;
    DirectRange wordReadDirect;
    DirectRange byteWriteDirect;
    DirectRange wordWriteDirect;
};

// A bus or address error frame as the 68000 stacks it (14 bytes, from the
// lowest address up: accessWord, address, instructionWord, sr, pc).
struct Group0Frame {
    uint8_t vector;  // 2 bus error, 3 address error; 0 while none was stacked
    uint16_t
        accessWord;  // bits 15-5 instruction register, 4 R/W (1 read), 3 I/N, 2-0 function code
    uint32_t address;
    uint16_t instructionWord;
    uint16_t sr;
    uint32_t pc;
    uint32_t stackAddress;  // where the frame was written
};

// Bits of Group0Frame::accessWord.
constexpr uint16_t AccessRead = 0x10;
constexpr uint16_t AccessNotInstruction = 0x08;
constexpr uint16_t AccessFunctionCode = 0x07;

struct CpuContext {
    uint32_t d[8];
    uint32_t a[8];  // a[7] is the stack pointer of the current mode
    uint32_t otherSp;
    uint32_t pc;
    // The opcode word of the running instruction (the instruction register a
    // bus or address error frame holds), stored as each instruction that may
    // fault through a data access starts.
    uint32_t instructionWord;
    // remainingCycles as that instruction started, less the wait cycles and
    // slice moves since: what the instruction has charged itself so far is
    // the difference to remainingCycles.
    int32_t instructionStart;
    uint16_t sr;
    int32_t cycleCounter;
    uint8_t pendingLevels;     // bit n: level n pending; bit 0: stopped
    uint8_t pendingVector[8];  // index 1-7
    RegionSet* activeRegions;
    FetchRegion fetchRegion;  // copy of the fetch entry holding pc
    uint32_t fetchSpan;       // fetchRegion.high - fetchRegion.low
    int32_t sliceBudget;
    int32_t remainingCycles;
    int32_t parkedCycles;
    int32_t pairingCredit;
    uint32_t lastNominalCycles;
    uint16_t prefetchWords[2];
    bool usePrefetch;
    bool ioTouched;
    bool busErrorRequested;
    uint32_t faultAddress;
    bool traceArmed;
    bool inGroup0;
    bool running;
    void (*ResetDevices)();

    // Condition codes, unpacked while CpuExecute runs (each 0 or 1).
    uint8_t flagX, flagN, flagZ, flagV, flagC;

    // Rare events noticed by the run loop after an instruction (CpuEvent bits).
    uint32_t events;
    uint32_t group0Handler;      // where a bus or address error sends pc
    uint32_t fetchFaultAddress;  // the first extension-word address that no region held

    // The last bus or address error frame stacked, for the debugger.
    Group0Frame lastGroup0;

    // In the "68K!" chunk's order: per register number d, a and the pending
    // interrupt word (0: the pending levels, 1-7: each level's vector). `sr`
    // is the packed status register (CpuSaveState packs it). The rest lives
    // within an instruction or a slice, or is set from pc and sr on load.
    template <class V>
    void Fields(V& v) {
        for (int i = 0; i < 8; ++i) {
            v("d", d[i]);
            v("a", a[i]);
            if (i == 0) v("pendingLevels", pendingLevels);
            else v("pendingVector", pendingVector[i]);
        }
        v.Skip("pendingVector0", pendingVector[0]);
        v("otherSp", otherSp);
        v("pc", pc);
        v("cycleCounter", cycleCounter);
        v("sr", sr);
        v.Since(2);
        v("pairingCredit", pairingCredit);
        v("lastNominalCycles", lastNominalCycles);
        v.Skip("instructionWord", instructionWord);
        v.Skip("instructionStart", instructionStart);
        v.Skip("activeRegions", activeRegions);
        v.Skip("fetchRegion", fetchRegion);
        v.Skip("fetchSpan", fetchSpan);
        v.Skip("sliceBudget", sliceBudget);
        v.Skip("remainingCycles", remainingCycles);
        v.Skip("parkedCycles", parkedCycles);
        v.Skip("prefetchWords", prefetchWords);
        v.Skip("usePrefetch", usePrefetch);
        v.Skip("ioTouched", ioTouched);
        v.Skip("busErrorRequested", busErrorRequested);
        v.Skip("faultAddress", faultAddress);
        v.Skip("traceArmed", traceArmed);
        v.Skip("inGroup0", inGroup0);
        v.Skip("running", running);
        v.Skip("ResetDevices", ResetDevices);
        v.Skip("flagX", flagX);
        v.Skip("flagN", flagN);
        v.Skip("flagZ", flagZ);
        v.Skip("flagV", flagV);
        v.Skip("flagC", flagC);
        v.Skip("events", events);
        v.Skip("group0Handler", group0Handler);
        v.Skip("fetchFaultAddress", fetchFaultAddress);
        v.Skip("lastGroup0", lastGroup0);
    }
};
