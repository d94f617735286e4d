// The 68000 core frame: region lookup, access routines, exceptions and the
// run loop.
#include "cpu/cpu.h"

#include <algorithm>
#include <cstring>

#include "cpu/cpu_internal.h"

OpcodeHandler OpcodeTable[65536];
bool (*CpuTrapHook)(int number) = nullptr;

namespace {

constexpr uint32_t AddressMask = 0xFFFFFF;

inline bool Holds(uint32_t low, uint32_t high, uint32_t address) {
    return address - low <= high - low;
}

inline uint8_t* StorageBytes(const MemoryRegion& r) {
    return reinterpret_cast<uint8_t*>(r.storage);
}

const FetchRegion* FindFetch(const RegionSet& set, uint32_t address) {
    address &= AddressMask;
    for (const FetchRegion* r = set.fetch;; ++r) {
        if (r->low == RegionListEnd) return nullptr;
        if (Holds(r->low, r->high, address)) return r;
    }
}

void SetFetchRegion(const FetchRegion& r) {
    machine.cpu.fetchRegion = r;
    machine.cpu.fetchSpan = r.high - r.low;
}

// Looks up the fetch region of pc into the cached copy.
bool LookupFetch() {
    const FetchRegion* r = FindFetch(*machine.cpu.activeRegions, machine.cpu.pc);
    if (!r) {
        SetFetchRegion(FetchRegion{});
        return false;
    }
    SetFetchRegion(*r);
    return true;
}

// Calls a read handler with the access bookkeeping of the core.
uint32_t CallRead(const MemoryRegion& r, uint32_t address, int32_t time, uint32_t faultAddress) {
    const uint32_t v = r.read(address, r, time);
    machine.cpu.ioTouched = true;
    machine.cpu.events |= EventIoTouched;
    if (machine.cpu.busErrorRequested) {
        machine.cpu.busErrorRequested = false;
        RaiseGroup0(2, faultAddress, DataRead);
    }
    return v;
}

void CallWrite(const MemoryRegion& r, uint32_t address, uint32_t value, int32_t time,
               uint32_t faultAddress) {
    r.write(address, value, r, time);
    machine.cpu.ioTouched = true;
    machine.cpu.events |= EventIoTouched;
    if (machine.cpu.busErrorRequested) {
        machine.cpu.busErrorRequested = false;
        RaiseGroup0(2, faultAddress, DataWrite, value);
    }
}

const MemoryRegion* FindRead(const MemoryRegion* list, uint32_t address) {
    for (const MemoryRegion* r = list;; ++r) {
        if (r->low == RegionListEnd) return nullptr;
        if (Holds(r->low, r->high, address)) return r;
    }
}

uint32_t ReadWordIn(const MemoryRegion* list, uint32_t address, uint32_t faultAddress) {
    const MemoryRegion* r = FindRead(list, address);
    if (!r) return 0xFFFF;
    if (r->read) return CallRead(*r, address, AccessTime(), faultAddress) & 0xFFFF;
    return r->storage[(address - r->low) >> 1];
}

uint32_t ReadLongIn(const MemoryRegion* list, uint32_t address) {
    const MemoryRegion* r = FindRead(list, address);
    if (!r) return 0xFFFFFFFFu;
    const bool whole = address + 2 <= r->high;
    uint32_t hi;
    if (r->read) {
        const int32_t t = AccessTime();
        hi = CallRead(*r, address, t, address) & 0xFFFF;
        if (whole) return (hi << 16) | (CallRead(*r, address + 2, t + 4, address) & 0xFFFF);
    } else {
        const uint16_t* p = r->storage + ((address - r->low) >> 1);
        if (whole) return (static_cast<uint32_t>(p[0]) << 16) | p[1];
        hi = p[0];
    }
    return (hi << 16) | ReadWordIn(list, (address + 2) & AddressMask, (address + 2) & AddressMask);
}

// Applies a word write to every entry holding the address; false when none does.
bool WriteWordWalk(uint32_t address, uint32_t value, uint32_t faultAddress) {
    bool hit = false;
    for (const MemoryRegion* r = machine.cpu.activeRegions->wordWrite; r->low != RegionListEnd;
         ++r) {
        if (!Holds(r->low, r->high, address)) continue;
        hit = true;
        if (r->write) CallWrite(*r, address, value, AccessTime(), faultAddress);
        else r->storage[(address - r->low) >> 1] = static_cast<uint16_t>(value);
    }
    return hit;
}

void DoubleFault() {
    machine.cpu.pendingLevels |= 1;
    machine.cpu.events |= EventDoubleFault;
}

// Taking an interrupt: returns true when one was taken.
bool CheckInterrupts() {
    const uint32_t pending = machine.cpu.pendingLevels & 0xFE;
    if (!pending) return false;
    const int level = 31 - std::countl_zero(pending);
    const int mask = (machine.cpu.sr >> 8) & 7;
    if (level != 7 && level <= mask) return false;
    machine.cpu.pendingLevels &= static_cast<uint8_t>(~(1u << level));
    RaiseException(machine.cpu.pendingVector[level], machine.cpu.pc);
    machine.cpu.sr = static_cast<uint16_t>((machine.cpu.sr & ~0x0700) | (level << 8));
    Charge(56);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Direct ranges

namespace {

struct Span {
    uint32_t low, high;
};

// The lowest part of [entry.low, entry.high] that no blocker holds, as a
// direct range into the entry's storage; empty when nothing is left.
DirectRange DirectPart(const MemoryRegion& entry, const MemoryRegion* const* blockers, int count) {
    Span spans[2 * RegionListCapacity];
    int n = 0;
    spans[n++] = {entry.low, entry.high};
    for (int b = 0; b < count; ++b) {
        uint32_t bl = blockers[b]->low, bh = blockers[b]->high;
        if (bl > bh) bl = 0, bh = RegionListEnd;  // a wrapping entry: take it as holding all
        Span next[2 * RegionListCapacity];
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const Span sp = spans[i];
            if (bh < sp.low || bl > sp.high) {
                next[m++] = sp;
                continue;
            }
            if (bl > sp.low) next[m++] = {sp.low, bl - 1};
            if (bh < sp.high) next[m++] = {bh + 1, sp.high};
        }
        std::copy(next, next + m, spans);
        n = m;
    }
    DirectRange best{};
    for (int i = 0; i < n; ++i) {
        // Keep word offsets from the entry's own low bound even.
        const uint32_t low = spans[i].low + ((spans[i].low - entry.low) & 1);
        if (low >= spans[i].high || low >= best.low) continue;
        best = {low, spans[i].high, entry.storage + ((low - entry.low) >> 1)};
    }
    return best;
}

// Reads: the first plain entry, where no entry before it holds the address.
// Writes: the first plain entry, where no other entry holds the address.
DirectRange DeriveDirect(const MemoryRegion* list, bool write) {
    const MemoryRegion* entries[RegionListCapacity];
    int count = 0;
    while (count < RegionListCapacity && list[count].low != RegionListEnd) {
        entries[count] = &list[count];
        ++count;
    }
    for (int i = 0; i < count; ++i) {
        const MemoryRegion& e = *entries[i];
        const bool handled = write ? e.write != nullptr : e.read != nullptr;
        const bool plain = !handled && e.storage && e.low <= e.high && e.high <= AddressMask;
        if (!plain) continue;
        const MemoryRegion* blockers[RegionListCapacity];
        int n = 0;
        for (int j = 0; j < (write ? count : i); ++j)
            if (j != i) blockers[n++] = entries[j];
        return DirectPart(e, blockers, n);
    }
    return DirectRange{};
}

}  // namespace

void DeriveDirectRanges(RegionSet& set) {
    set.byteReadDirect = DeriveDirect(set.byteRead, false);
    set.wordReadDirect = DeriveDirect(set.wordRead, false);
    set.byteWriteDirect = DeriveDirect(set.byteWrite, true);
    set.wordWriteDirect = DeriveDirect(set.wordWrite, true);
}

// ---------------------------------------------------------------------------
// Status register

void WriteSr(uint16_t value) {
    value &= SrMaskBits;
    const bool wasSupervisor = Supervisor();
    const bool nowSupervisor = (value & 0x2000) != 0;
    machine.cpu.sr = value;
    UnpackFlags(value);
    if (wasSupervisor != nowSupervisor) {
        const uint32_t sp = machine.cpu.a[7];
        machine.cpu.a[7] = machine.cpu.otherSp;
        machine.cpu.otherSp = sp;
        machine.cpu.activeRegions =
            nowSupervisor ? &machine.supervisorRegions : &machine.userRegions;
    }
}

uint16_t CpuGetSr() { return machine.cpu.running ? PackSr() : machine.cpu.sr; }

void CpuSetSr(uint16_t value) {
    if (!machine.cpu.activeRegions)
        machine.cpu.activeRegions =
            (machine.cpu.sr & 0x2000) ? &machine.supervisorRegions : &machine.userRegions;
    WriteSr(value);
}

// ---------------------------------------------------------------------------
// Instruction stream

uint16_t FetchWordSlow() {
    machine.cpu.events |= EventFetchMoved;
    if (LookupFetch()) {
        const uint32_t off = (machine.cpu.pc & AddressMask) - machine.cpu.fetchRegion.low;
        if (off < machine.cpu.fetchSpan) {
            machine.cpu.pc += 2;
            return machine.cpu.fetchRegion.storage[off >> 1];
        }
    }
    // The extension word lies in no region: the slice ends after this instruction.
    if (!(machine.cpu.events & EventFetchFault)) {
        machine.cpu.events |= EventFetchFault;
        machine.cpu.fetchFaultAddress = machine.cpu.pc;
    }
    machine.cpu.pc += 2;
    return 0xFFFF;
}

uint16_t PeekWord(uint32_t address) {
    address &= AddressMask;
    const FetchRegion& c = machine.cpu.fetchRegion;
    if (address - c.low < c.high - c.low) return c.storage[(address - c.low) >> 1];
    const FetchRegion* r = FindFetch(*machine.cpu.activeRegions, address);
    if (!r || address + 1 > r->high) return 0xFFFF;
    return r->storage[(address - r->low) >> 1];
}

// ---------------------------------------------------------------------------
// Access routines (slow paths)

uint32_t ReadByteSlow(uint32_t address) {
    const MemoryRegion* r = FindRead(machine.cpu.activeRegions->byteRead, address);
    if (!r) return 0xFF;
    if (r->read) return CallRead(*r, address, AccessTime(), address) & 0xFF;
    return StorageBytes(*r)[(address - r->low) ^ 1];
}

uint32_t ReadWordSlow(uint32_t address) {
    return ReadWordIn(machine.cpu.activeRegions->wordRead, address, address);
}

uint32_t ReadLongSlow(uint32_t address) {
    return ReadLongIn(machine.cpu.activeRegions->wordRead, address);
}

void WriteByteSlow(uint32_t address, uint32_t value) {
    bool hit = false;
    for (const MemoryRegion* r = machine.cpu.activeRegions->byteWrite; r->low != RegionListEnd;
         ++r) {
        if (!Holds(r->low, r->high, address)) continue;
        hit = true;
        if (r->write) CallWrite(*r, address, value, AccessTime(), address);
        else StorageBytes(*r)[(address - r->low) ^ 1] = static_cast<uint8_t>(value);
    }
    if (!hit) RaiseGroup0(2, address, DataWrite, value);
}

void WriteWordSlow(uint32_t address, uint32_t value) {
    if (!WriteWordWalk(address, value, address)) RaiseGroup0(2, address, DataWrite, value);
}

void WriteLongSlow(uint32_t address, uint32_t value) {
    const uint32_t next = (address + 2) & AddressMask;
    const uint32_t hiWord = value >> 16;
    const uint32_t loWord = value & 0xFFFF;
    bool hit = false;
    bool split = false;
    for (const MemoryRegion* r = machine.cpu.activeRegions->wordWrite; r->low != RegionListEnd;
         ++r) {
        if (!Holds(r->low, r->high, address)) continue;
        hit = true;
        if (address + 2 <= r->high) {
            if (r->write) {
                const int32_t t = AccessTime();
                CallWrite(*r, address, hiWord, t, address);
                CallWrite(*r, next, loWord, t + 4, address);
            } else {
                uint16_t* p = r->storage + ((address - r->low) >> 1);
                p[0] = static_cast<uint16_t>(hiWord);
                p[1] = static_cast<uint16_t>(loWord);
            }
        } else {
            // The entry ends inside the long: high word here, the low word by a
            // separate walk, and the long's walk stops.
            if (r->write) CallWrite(*r, address, hiWord, AccessTime(), address);
            else r->storage[(address - r->low) >> 1] = static_cast<uint16_t>(hiWord);
            split = true;
            break;
        }
    }
    if (split) {
        WriteWordWalk(next, loWord, address);
        return;
    }
    if (!hit) {
        if (!WriteWordWalk(next, loWord, address)) RaiseGroup0(2, address, DataWrite, value);
    }
}

// ---------------------------------------------------------------------------
// Exceptions

namespace {

// Cycles of the group 0 exception after the faulting access: idle cycles, the
// seven stack writes, the vector's two reads, then the handler's two
// prefetches with idle cycles between them.
constexpr int32_t Group0SequenceCycles = 8 + 7 * 4 + 2 * 4 + 4 + 2 + 4;

// The cycles of a group 1 or 2 exception up to and including its handler's
// first fetch, when that fetch faults.
constexpr int32_t ExceptionFetchCycles = 28;

// Stacks the group 0 frame and sends pc to the handler of `vector` (taken
// over by the run loop when it catches Group0Abort). `cycles` are the chip's
// cycles of the instruction up to and including the faulting access.
void StackGroup0(int vector, uint32_t address, uint16_t access, uint16_t ir, uint32_t stackedPc,
                 int32_t cycles) {
    machine.cpu.inGroup0 = true;
    machine.cpu.faultAddress = address;
    machine.cpu.pendingLevels &= static_cast<uint8_t>(~1u);
    const uint32_t handler =
        ReadLongIn(machine.supervisorRegions.wordRead, static_cast<uint32_t>(vector) * 4);
    const uint16_t oldSr = PackSr();
    const uint16_t accessWord =
        static_cast<uint16_t>((ir & 0xFFE0) | access | (oldSr & 0x2000 ? 4 : 0));
    WriteSr(static_cast<uint16_t>((oldSr | 0x2000) & ~0x8000));
    machine.cpu.traceArmed = false;
    machine.cpu.usePrefetch = false;
    machine.cpu.a[7] -= 14;
    const uint32_t sp = machine.cpu.a[7];
    WriteLong(sp + 10, stackedPc);
    WriteWord(sp + 8, oldSr);
    WriteWord(sp + 6, ir);
    WriteLong(sp + 2, address);
    WriteWord(sp, accessWord);
    machine.cpu.lastGroup0 =
        Group0Frame{static_cast<uint8_t>(vector), accessWord, address, ir, oldSr, stackedPc, sp};
    machine.cpu.group0Handler = handler;
    machine.cpu.pc = handler;
    machine.cpu.events |= EventGroup0;
    // The handler's first fetch would fault again while the frame is not yet
    // complete: a double fault.
    if (handler & 1) DoubleFault();
    machine.cpu.inGroup0 = false;
    const int32_t nominal = cycles + Group0SequenceCycles;
    Charge(nominal);
    RoundCycles();
    machine.cpu.lastNominalCycles = static_cast<uint32_t>(nominal);
}

}  // namespace

void RaiseGroup0(int vector, uint32_t address, uint16_t access, uint32_t value) {
    if (machine.cpu.inGroup0) {
        DoubleFault();
        return;
    }
    uint32_t stackedPc = machine.cpu.pc;
    uint16_t ir = static_cast<uint16_t>(machine.cpu.instructionWord);
    // What the instruction charged before the fault gives way to the chip's
    // cycles up to the faulting access.
    const int32_t charged = machine.cpu.instructionStart - machine.cpu.remainingCycles;
    int32_t cycles = 4;
    Group0Progress(access, address, value, stackedPc, ir, charged, cycles);
    machine.cpu.remainingCycles += charged;
    StackGroup0(vector, address, access, ir, stackedPc, cycles);
    throw Group0Abort{};
}

void RaiseFetchError(uint32_t target, uint32_t stackedPc, uint32_t opcodeAddress) {
    if (machine.cpu.inGroup0) {
        DoubleFault();
        throw Group0Abort{};
    }
    const uint16_t op = PeekWord(opcodeAddress);
    StackGroup0(3, target, ProgramRead, op, stackedPc, FetchErrorCycles(op));
    throw Group0Abort{};
}

void RaiseException(int vector, uint32_t stackedPc) {
    if (machine.cpu.inGroup0) {
        DoubleFault();
        return;
    }
    machine.cpu.pendingLevels &= static_cast<uint8_t>(~1u);
    // The exception charges nothing before its stacking; a fault there finds
    // nothing to give back (also between instructions).
    machine.cpu.instructionStart = machine.cpu.remainingCycles;
    const uint32_t handler = ReadLong(static_cast<uint32_t>(vector) * 4);
    const uint16_t oldSr = PackSr();
    WriteSr(static_cast<uint16_t>((oldSr | 0x2000) & ~0x8000));
    machine.cpu.traceArmed = false;
    machine.cpu.usePrefetch = false;
    machine.cpu.a[7] -= 6;
    WriteLong(machine.cpu.a[7] + 2, stackedPc);
    WriteWord(machine.cpu.a[7], oldSr);
    machine.cpu.pc = handler;
    // An odd handler address faults at the handler's first fetch.
    if (handler & 1) [[unlikely]] {
        StackGroup0(3, handler, ProgramRead, static_cast<uint16_t>(machine.cpu.instructionWord),
                    handler, ExceptionFetchCycles);
        throw Group0Abort{};
    }
}

void InstructionException(int vector) {
    RaiseException(vector, OpcodeAddress());
    Charge(34);
    RoundCycles();
    machine.cpu.lastNominalCycles = 34;
    DefaultPairing(34);
}

void RteEndSlice() {
    machine.cpu.sliceBudget -= machine.cpu.remainingCycles;
    machine.cpu.remainingCycles = 0;
    machine.cpu.parkedCycles = 0;
}

// ---------------------------------------------------------------------------
// Opcode table

void SetOpcodes(uint16_t mask, uint16_t value, OpcodeHandler handler) {
    for (uint32_t op = 0; op < 65536; ++op)
        if ((op & mask) == value) OpcodeTable[op] = handler;
}

namespace {

void IllegalHandler(uint32_t) { InstructionException(4); }
void LineAHandler(uint32_t) { InstructionException(10); }
void LineFHandler(uint32_t) { InstructionException(11); }

}  // namespace

void FillDefaultOpcodes() {
    for (uint32_t op = 0; op < 65536; ++op) {
        const uint32_t line = op >> 12;
        OpcodeTable[op] = line == 0xA   ? Handler<LineAHandler>
                          : line == 0xF ? Handler<LineFHandler>
                                        : Handler<IllegalHandler>;
    }
}

namespace {

// Handles the rare events an instruction left. Returns false when the slice
// must end at once with `result`.
bool HandleEvents(uint32_t& result) {
    const uint32_t ev = machine.cpu.events;
    // ioTouched stays set until the next instruction ends.
    machine.cpu.events = ev & EventIoTouched;
    if (ev & EventDoubleFault) {
        machine.cpu.pc |= 1;
        machine.cpu.pendingLevels |= 1;
        machine.cpu.usePrefetch = false;
        return false;
    }
    if (ev & EventResetNoHook) {
        result = machine.cpu.pc & AddressMask;
        return false;
    }
    if (ev & EventGroup0) {
        machine.cpu.pc = machine.cpu.group0Handler;
        machine.cpu.usePrefetch = false;
    } else if (ev & EventFetchFault) {
        machine.cpu.pc = machine.cpu.fetchFaultAddress;
        result = FetchFault;
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reset and run loop

int CpuReset() {
    if (machine.cpu.running || machine.supervisorRegions.fetch[0].low == RegionListEnd) return 1;
    std::memset(machine.cpu.d, 0, sizeof machine.cpu.d);
    std::memset(machine.cpu.a, 0, sizeof machine.cpu.a);
    machine.cpu.otherSp = 0;
    machine.cpu.sr = 0x2700;
    UnpackFlags(machine.cpu.sr);
    machine.cpu.activeRegions = &machine.supervisorRegions;
    machine.cpu.pendingLevels = 1;
    machine.cpu.pc = 1;
    machine.cpu.events = 0;
    machine.cpu.usePrefetch = false;
    machine.cpu.traceArmed = false;
    machine.cpu.inGroup0 = false;
    machine.cpu.busErrorRequested = false;
    const FetchRegion* r = FindFetch(machine.supervisorRegions, 0);
    if (!r || r->high < 7) return 1;
    machine.cpu.a[7] = (static_cast<uint32_t>(r->storage[0]) << 16) | r->storage[1];
    machine.cpu.pc = (static_cast<uint32_t>(r->storage[2]) << 16) | r->storage[3];
    SetFetchRegion(FetchRegion{});
    if (machine.cpu.pc & 1) return -1;
    machine.cpu.pendingLevels = 0;
    return 0;
}

namespace {

// Runs one instruction: opcode from the prefetch copy or from memory.
// Returns false when pc lies in no fetch region (nothing executed).
inline bool Step() {
    uint32_t opcode;
    if (machine.cpu.usePrefetch) {
        machine.cpu.usePrefetch = false;
        opcode = machine.cpu.prefetchWords[0];
        machine.cpu.pc += 2;
    } else {
        const uint32_t off = (machine.cpu.pc & AddressMask) - machine.cpu.fetchRegion.low;
        if (off < machine.cpu.fetchRegion.high - machine.cpu.fetchRegion.low) [[likely]] {
            opcode = machine.cpu.fetchRegion.storage[off >> 1];
        } else {
            if (!LookupFetch()) return false;
            opcode =
                machine.cpu.fetchRegion
                    .storage[((machine.cpu.pc & AddressMask) - machine.cpu.fetchRegion.low) >> 1];
        }
        machine.cpu.pc += 2;
    }
    OpcodeTable[opcode](opcode, machine.cpu.pc, machine.cpu.remainingCycles, 1);
    machine.cpu.ioTouched = false;
    machine.cpu.events &= ~(EventIoTouched | EventPrefetch | EventFetchMoved);
    return true;
}

inline uint32_t Finish(uint32_t result) {
    machine.cpu.sr = PackSr();
    machine.cpu.cycleCounter += machine.cpu.sliceBudget - machine.cpu.remainingCycles;
    machine.cpu.running = false;
    machine.cpu.sliceBudget = 0;
    machine.cpu.remainingCycles = 0;
    machine.cpu.parkedCycles = 0;
    return result;
}

}  // namespace

namespace {

// Runs instructions until the slice ends and returns CpuExecute's result.
// With afterFault, a bus or address error has just abandoned an instruction
// (or an exception's stacking): the loop goes on as after any instruction.
uint32_t RunSlice(bool afterFault) {
    uint32_t result = SliceDone;
    for (;;) {
        if (!afterFault) {
            // Loop entry: interrupts, then the trace check.
            CheckInterrupts();
            if (machine.cpu.events && !HandleEvents(result)) return Finish(result);
            if (machine.cpu.pendingLevels & 1) {
                // Halted while taking the interrupt.
                if (machine.cpu.remainingCycles > 0) machine.cpu.remainingCycles = 0;
                return Finish(result);
            }
            if (machine.cpu.sr & 0x8000) {
                machine.cpu.traceArmed = true;
                machine.cpu.parkedCycles += machine.cpu.remainingCycles;
                machine.cpu.remainingCycles = 0;
            }
        }
        bool reenter = false;
        for (;;) {
            // The fetch region, pc and the remaining cycles live in locals
            // while instructions run (`cpu` holds the same pc and cycles
            // between instructions); a handler that looks the fetch region
            // up again raises an event.
            uint32_t fetchLow = machine.cpu.fetchRegion.low;
            uint32_t fetchSpan = machine.cpu.fetchSpan;
            const uint16_t* fetchWords = machine.cpu.fetchRegion.storage;
            uint32_t pc = machine.cpu.pc;
            int32_t remaining = machine.cpu.remainingCycles;
            uint32_t opcode;
            if (afterFault) {
                afterFault = false;
                goto afterInstruction;
            }
            if (machine.cpu.usePrefetch) goto prefetched;
            for (;;) {
                {
                    // A pc with bits above the 24 address bits misses here and
                    // is masked by the lookup.
                    uint32_t off = pc - fetchLow;
                    if (off >= fetchSpan) [[unlikely]] {
                        if (!LookupFetch()) return Finish(FetchFault);
                        fetchLow = machine.cpu.fetchRegion.low;
                        fetchSpan = machine.cpu.fetchSpan;
                        fetchWords = machine.cpu.fetchRegion.storage;
                        off = (pc & AddressMask) - fetchLow;
                    }
                    opcode = fetchWords[off >> 1];
                    pc += 2;
                }
            execute : {
                const HotState hot = OpcodeTable[opcode](opcode, pc, remaining, ChainLength);
                pc = static_cast<uint32_t>(hot.pc);
                remaining = static_cast<int32_t>(hot.remainingCycles);
            }
            afterInstruction:
                if (machine.cpu.events) [[unlikely]] {
                    const uint32_t ev = machine.cpu.events;
                    if (ev & EventIoTouched) machine.cpu.ioTouched = false;
                    if (ev & EventFetchMoved) {
                        fetchLow = machine.cpu.fetchRegion.low;
                        fetchSpan = machine.cpu.fetchSpan;
                        fetchWords = machine.cpu.fetchRegion.storage;
                    }
                    machine.cpu.events =
                        ev & ~(EventSrWritten | EventIoTouched | EventPrefetch | EventFetchMoved);
                    if (machine.cpu.events && !HandleEvents(result)) return Finish(result);
                    pc = machine.cpu.pc;
                    remaining = machine.cpu.remainingCycles;
                    if ((ev & EventSrWritten) && remaining > 0) {
                        reenter = true;
                        break;
                    }
                    if (machine.cpu.usePrefetch && remaining > 0) goto prefetched;
                }
                if (remaining <= 0) break;
                continue;
            prefetched:
                // The opcode comes from the copy taken before the last write.
                machine.cpu.usePrefetch = false;
                opcode = machine.cpu.prefetchWords[0];
                pc += 2;
                goto execute;
            }
            if (reenter) break;
            // Slice end: trace, interrupts, then the parked cycles.
            if (machine.cpu.traceArmed) {
                machine.cpu.traceArmed = false;
                RaiseException(9, machine.cpu.pc);
                Charge(36);
                if (machine.cpu.events && !HandleEvents(result)) return Finish(result);
            }
            CheckInterrupts();
            if (machine.cpu.events && !HandleEvents(result)) return Finish(result);
            machine.cpu.remainingCycles += machine.cpu.parkedCycles;
            machine.cpu.parkedCycles = 0;
            if (machine.cpu.pendingLevels & 1) {
                // Stopped: the rest of the slice passes without instructions.
                if (machine.cpu.remainingCycles > 0) machine.cpu.remainingCycles = 0;
                return Finish(result);
            }
            if (machine.cpu.remainingCycles <= 0) return Finish(result);
        }
    }
}

}  // namespace

uint32_t CpuExecute(int32_t budget) {
    if (machine.cpu.pendingLevels & 1) {
        if (machine.cpu.pc & 1) return Halted;
        // A budget below zero (an overdue event) must not turn time back.
        if (budget > 0) machine.cpu.cycleCounter += budget;
        return SliceDone;
    }
    if (!machine.cpu.activeRegions)
        machine.cpu.activeRegions =
            Supervisor() ? &machine.supervisorRegions : &machine.userRegions;
    if (!LookupFetch()) return FetchFault;
    machine.cpu.sliceBudget = machine.cpu.remainingCycles = budget;
    machine.cpu.parkedCycles = 0;
    machine.cpu.running = true;
    machine.cpu.events = machine.cpu.ioTouched ? uint32_t{EventIoTouched} : 0u;
    UnpackFlags(machine.cpu.sr);
    bool afterFault = false;
    for (;;) {
        try {
            return RunSlice(afterFault);
        } catch (const Group0Abort&) {
            afterFault = true;
        }
    }
}

uint32_t CpuRunOneInstruction() {
    if (!machine.cpu.activeRegions)
        machine.cpu.activeRegions =
            Supervisor() ? &machine.supervisorRegions : &machine.userRegions;
    if (!LookupFetch()) return FetchFault;
    machine.cpu.sliceBudget = machine.cpu.remainingCycles = 4;
    machine.cpu.parkedCycles = 0;
    machine.cpu.running = true;
    machine.cpu.events = 0;
    UnpackFlags(machine.cpu.sr);
    uint32_t result = SliceDone;
    try {
        if (!Step()) return Finish(FetchFault);
    } catch (const Group0Abort&) {
        machine.cpu.ioTouched = false;
        machine.cpu.events &= ~(EventIoTouched | EventPrefetch | EventFetchMoved);
    }
    machine.cpu.events &= ~EventSrWritten;
    if (machine.cpu.events) HandleEvents(result);
    return Finish(result);
}

int CpuRequestInterrupt(int level, int vector) {
    if (level < 1 || level > 7 || vector < -2 || vector > 255) return 2;
    if (CpuHalted()) return 1;  // only a reset leaves the halted state
    const uint8_t bit = static_cast<uint8_t>(1u << level);
    if (machine.cpu.pendingLevels & bit) return 1;
    machine.cpu.pendingLevels = static_cast<uint8_t>((machine.cpu.pendingLevels | bit) & ~1u);
    machine.cpu.pendingVector[level] = static_cast<uint8_t>(vector == -1   ? 24 + level
                                                            : vector == -2 ? 24
                                                                           : vector);
    if (machine.cpu.running) {
        machine.cpu.parkedCycles += machine.cpu.remainingCycles;
        machine.cpu.instructionStart -= machine.cpu.remainingCycles;
        machine.cpu.remainingCycles = 0;
    }
    return 0;
}

void CpuServiceInterrupts() {
    if (machine.cpu.running || CpuHalted()) return;
    if (!machine.cpu.activeRegions)
        machine.cpu.activeRegions =
            Supervisor() ? &machine.supervisorRegions : &machine.userRegions;
    UnpackFlags(machine.cpu.sr);
    machine.cpu.events = 0;
    const int32_t before = machine.cpu.remainingCycles;
    bool taken;
    try {
        taken = CheckInterrupts();
    } catch (const Group0Abort&) {
        taken = true;  // the exception's stacking or its handler's fetch faulted
    }
    if (taken) {
        uint32_t result = SliceDone;
        if (machine.cpu.events) HandleEvents(result);
        machine.cpu.cycleCounter += before - machine.cpu.remainingCycles;
    }
    machine.cpu.remainingCycles = 0;
    machine.cpu.sr = PackSr();
}

void EndTimeSlice() {
    if (!machine.cpu.running) return;
    machine.cpu.remainingCycles -= machine.cpu.sliceBudget;
    machine.cpu.instructionStart -= machine.cpu.sliceBudget;
    machine.cpu.sliceBudget = 0;
}

// Wait cycles stay charged when the instruction faults afterwards.
void AddWaitCycles(int32_t n) {
    machine.cpu.remainingCycles -= n;
    machine.cpu.instructionStart -= n;
}

void BusError() { machine.cpu.busErrorRequested = true; }

// A debugger access runs the handler for its own side effect only: a bus
// error or wait cycles it signals belong to no instruction, so the core's
// request and cycle bookkeeping are put back afterwards.
namespace {
struct DebugAccessGuard {
    bool busErrorRequested = machine.cpu.busErrorRequested;
    bool ioTouched = machine.cpu.ioTouched;
    int32_t remainingCycles = machine.cpu.remainingCycles;
    int32_t sliceBudget = machine.cpu.sliceBudget;
    ~DebugAccessGuard() {
        machine.cpu.busErrorRequested = busErrorRequested;
        machine.cpu.ioTouched = ioTouched;
        machine.cpu.remainingCycles = remainingCycles;
        machine.cpu.sliceBudget = sliceBudget;
    }
};
}  // namespace

uint16_t CpuDebugReadWord(uint32_t address) {
    address &= AddressMask & ~1u;
    const MemoryRegion* r = FindRead(machine.supervisorRegions.wordRead, address);
    if (!r) return 0xFFFF;
    if (r->read) {
        const DebugAccessGuard guard;
        return static_cast<uint16_t>(r->read(address, *r, AccessTime()));
    }
    return r->storage[(address - r->low) >> 1];
}

void CpuDebugWriteByte(uint32_t address, uint8_t value) {
    address &= AddressMask;
    for (const MemoryRegion* r = machine.supervisorRegions.byteWrite; r->low != RegionListEnd;
         ++r) {
        if (!Holds(r->low, r->high, address)) continue;
        if (r->write) {
            const DebugAccessGuard guard;
            r->write(address, value, *r, AccessTime());
        } else {
            StorageBytes(*r)[(address - r->low) ^ 1] = value;
        }
        return;
    }
}

CpuContext CpuSaveState() {
    CpuContext s = machine.cpu;
    s.sr = CpuGetSr();
    return s;
}

void CpuLoadState(const CpuContext& s) {
    CpuContext loaded = machine.cpu;
    ListedFieldsCopy(loaded, s);
    machine.cpu = loaded;
    machine.cpu.sr = static_cast<uint16_t>(s.sr & SrMaskBits);
    UnpackFlags(machine.cpu.sr);
    machine.cpu.activeRegions =
        (machine.cpu.sr & 0x2000) ? &machine.supervisorRegions : &machine.userRegions;
    SetFetchRegion(FetchRegion{});
    machine.cpu.usePrefetch = false;  // the next opcode comes from the loaded pc
}
