// Shared machinery of the instruction handlers: access routines, effective
// addresses, condition codes, cycle charging and exception entry.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "cpu/cpu.h"

static_assert(std::endian::native == std::endian::little, "host words assume a little-endian host");

// Bits of CpuContext::events, handled by the run loop after the instruction.
enum CpuEventBits : uint32_t {
    EventSrWritten = 1u << 0,    // MOVE/ORI/ANDI/EORI to SR: check interrupts and trace again
    EventGroup0 = 1u << 1,       // a bus or address error frame was stacked
    EventFetchFault = 1u << 2,   // an extension word lay in no fetch region
    EventResetNoHook = 1u << 3,  // RESET with no ResetDevices callback
    EventDoubleFault = 1u << 4,  // halt: fault while stacking a group 0 frame
    // Bookkeeping for the run loop, which keeps copies of this state in locals:
    EventIoTouched = 1u << 5,   // ioTouched was set: clear it after the instruction
    EventPrefetch = 1u << 6,    // usePrefetch was set: the next opcode is the prefetch copy
    EventFetchMoved = 1u << 7,  // fetchRegion was looked up again
};

// ---------------------------------------------------------------------------
// Status register and mode switch

constexpr uint16_t SrMaskBits = 0xA71F;  // T, S, I2-I0, XNZVC

inline uint16_t PackSr() {
    return static_cast<uint16_t>((machine.cpu.sr & 0xA700) | (machine.cpu.flagX << 4) |
                                 (machine.cpu.flagN << 3) | (machine.cpu.flagZ << 2) |
                                 (machine.cpu.flagV << 1) | machine.cpu.flagC);
}

inline void UnpackFlags(uint16_t value) {
    machine.cpu.flagX = (value >> 4) & 1;
    machine.cpu.flagN = (value >> 3) & 1;
    machine.cpu.flagZ = (value >> 2) & 1;
    machine.cpu.flagV = (value >> 1) & 1;
    machine.cpu.flagC = value & 1;
}

// Writes the whole status register (flags unpacked), switching stacks and
// region sets when S changes.
void WriteSr(uint16_t value);

inline void WriteCcr(uint16_t value) { UnpackFlags(value); }

inline bool Supervisor() { return (machine.cpu.sr & 0x2000) != 0; }

// ---------------------------------------------------------------------------
// Cycle charging

inline void Charge(int32_t n) { machine.cpu.remainingCycles -= n; }
inline void RoundCycles() { machine.cpu.remainingCycles &= ~3; }
inline int32_t AccessTime() {
    return machine.cpu.cycleCounter + machine.cpu.sliceBudget - machine.cpu.remainingCycles -
           machine.cpu.parkedCycles;
}

// Credit rule for ordinary instructions: cleared when the nominal figure is a
// multiple of 4, kept otherwise.
inline void DefaultPairing(uint32_t nominal) {
    if ((nominal & 3) == 0) machine.cpu.pairingCredit = 0;
}

// End of a rounding-kind instruction: charge the figure, round down to a
// multiple of 4, record the nominal figure and apply the default credit rule.
inline void EndRounded(uint32_t charged, uint32_t nominal) {
    machine.cpu.remainingCycles -= static_cast<int32_t>(charged);
    RoundCycles();
    machine.cpu.lastNominalCycles = nominal;
    DefaultPairing(nominal);
}
inline void EndRounded(uint32_t nominal) { EndRounded(nominal, nominal); }

// Takes the pairing credit back (MOVE with slow sources, DBcc, Bcc.W).
inline void TakeCredit() {
    machine.cpu.remainingCycles += machine.cpu.pairingCredit;
    machine.cpu.pairingCredit = 0;
}

// Rounds n up to a multiple of 4.
constexpr int32_t R4(int32_t n) { return (n + 3) & ~3; }

// ---------------------------------------------------------------------------
// Instruction stream

uint16_t FetchWordSlow();

[[gnu::always_inline]] inline uint16_t FetchWord() {
    // A pc with bits above the 24 address bits misses here; the slow path
    // masks it.
    const uint32_t off = machine.cpu.pc - machine.cpu.fetchRegion.low;
    if (off >= machine.cpu.fetchSpan) [[unlikely]]
        return FetchWordSlow();
    const uint16_t w = machine.cpu.fetchRegion.storage[off >> 1];
    machine.cpu.pc += 2;
    return w;
}

[[gnu::always_inline]] inline uint32_t FetchLong() {
    const uint32_t hi = FetchWord();
    return (hi << 16) | FetchWord();
}

// Reads the instruction word at address without side effects (0xFFFF where
// no fetch region holds it).
uint16_t PeekWord(uint32_t address);

// Copies the two words at pc into prefetchWords.
[[gnu::always_inline]] inline void CopyPrefetch() {
    const uint32_t off = (machine.cpu.pc & 0xFFFFFF) - machine.cpu.fetchRegion.low;
    const uint32_t span = machine.cpu.fetchSpan;
    if (off < span && span - off > 2) [[likely]] {
        machine.cpu.prefetchWords[0] = machine.cpu.fetchRegion.storage[off >> 1];
        machine.cpu.prefetchWords[1] = machine.cpu.fetchRegion.storage[(off >> 1) + 1];
        return;
    }
    machine.cpu.prefetchWords[0] = PeekWord(machine.cpu.pc);
    machine.cpu.prefetchWords[1] = PeekWord(machine.cpu.pc + 2);
}

// The next instruction runs from the prefetch copy.
inline void UsePrefetchNext() {
    machine.cpu.usePrefetch = true;
    machine.cpu.events |= EventPrefetch;
}

// ---------------------------------------------------------------------------
// Data access routines

// What a faulting access was, as the low bits of the frame's access word: R/W
// and the space part of the function code (the supervisor bit comes from the
// status register at the fault).
constexpr uint16_t SpaceData = 1;
constexpr uint16_t SpaceProgram = 2;
constexpr uint16_t DataRead = AccessRead | SpaceData;
constexpr uint16_t DataWrite = SpaceData;
constexpr uint16_t ProgramRead = AccessRead | SpaceProgram;

// Thrown when a bus or address error abandons the running instruction, after
// its frame is stacked; the run loop catches it and goes on at the handler.
struct Group0Abort {};

// A bus (vector 2) or address (vector 3) error of a data access (of `value`
// for a write): stacks the frame as the chip does for the running instruction
// and throws Group0Abort.
// Returns only when the fault is a double fault (the CPU then halts).
void RaiseGroup0(int vector, uint32_t address, uint16_t access, uint32_t value = 0);
// Where the running instruction stood when one of its data accesses faulted,
// as the chip stacks it: adjusts the stacked pc, instruction register and
// access address (given as the core's pc, opcode and address) and puts
// registers and condition codes as far as the chip had taken them. `cycles`
// receives the chip's cycles of the instruction up to and including the
// faulting access; `charged` is what the instruction has charged so far.
void Group0Progress(uint16_t access, uint32_t& address, uint32_t value, uint32_t& stackedPc,
                    uint16_t& ir, int32_t charged, int32_t& cycles);
// The chip's cycles of a jump, branch or return with opcode `op` up to and
// including the faulting fetch at its odd target.
int32_t FetchErrorCycles(uint16_t op);
// An odd program counter from a jump, branch or return: the address error of
// the fetch at `target`, stacking `stackedPc` and the opcode word at
// `opcodeAddress` (the instruction's own, read again rather than kept in a
// register through the instruction).
[[noreturn]] void RaiseFetchError(uint32_t target, uint32_t stackedPc, uint32_t opcodeAddress);

// The instruction's new pc must be even: an odd one faults at the fetch.
inline void CheckFetch(uint32_t target, uint32_t stackedPc, uint32_t opcodeAddress) {
    if (target & 1) [[unlikely]]
        RaiseFetchError(target, stackedPc, opcodeAddress);
}

uint32_t ReadByteSlow(uint32_t address);
uint32_t ReadWordSlow(uint32_t address);
uint32_t ReadLongSlow(uint32_t address);
void WriteByteSlow(uint32_t address, uint32_t value);
void WriteWordSlow(uint32_t address, uint32_t value);
void WriteLongSlow(uint32_t address, uint32_t value);

// Value handed on by a read that faulted during a double fault.
constexpr uint32_t FaultedReadValue = 0;

inline bool InDirect(const DirectRange& r, uint32_t address) {
    return address - r.low <= r.high - r.low;
}

[[gnu::always_inline]] inline uint32_t ReadByte(uint32_t address) {
    address &= 0xFFFFFF;
    const DirectRange& r = machine.cpu.activeRegions->byteReadDirect;
    if (InDirect(r, address)) [[likely]]
        return reinterpret_cast<const uint8_t*>(r.storage)[(address - r.low) ^ 1];
    return ReadByteSlow(address);
}

template <uint16_t Access = DataRead>
[[gnu::always_inline]] inline uint32_t ReadWord(uint32_t address) {
    if (address & 1) [[unlikely]] {
        RaiseGroup0(3, address, Access);
        return FaultedReadValue;
    }
    address &= 0xFFFFFF;
    const DirectRange& r = machine.cpu.activeRegions->wordReadDirect;
    if (InDirect(r, address)) [[likely]]
        return r.storage[(address - r.low) >> 1];
    return ReadWordSlow(address);
}

// A long takes the direct path when its low word lies in the range too (a
// long whose entry ends inside it is split by the slow path).
template <uint16_t Access = DataRead>
[[gnu::always_inline]] inline uint32_t ReadLong(uint32_t address) {
    if (address & 1) [[unlikely]] {
        RaiseGroup0(3, address, Access);
        return FaultedReadValue;
    }
    address &= 0xFFFFFF;
    const DirectRange& r = machine.cpu.activeRegions->wordReadDirect;
    if (InDirect(r, address) && address + 2 <= r.high) [[likely]] {
        const uint16_t* p = r.storage + ((address - r.low) >> 1);
        return (static_cast<uint32_t>(p[0]) << 16) | p[1];
    }
    return ReadLongSlow(address);
}

// Writes reach every entry holding the address: outside the direct range they
// walk the list.
[[gnu::always_inline]] inline void WriteByte(uint32_t address, uint32_t value) {
    address &= 0xFFFFFF;
    const DirectRange& r = machine.cpu.activeRegions->byteWriteDirect;
    if (InDirect(r, address)) [[likely]] {
        reinterpret_cast<uint8_t*>(r.storage)[(address - r.low) ^ 1] = static_cast<uint8_t>(value);
        return;
    }
    WriteByteSlow(address, value & 0xFF);
}

[[gnu::always_inline]] inline void WriteWord(uint32_t address, uint32_t value) {
    if (address & 1) [[unlikely]] {
        RaiseGroup0(3, address, DataWrite, value);
        return;
    }
    address &= 0xFFFFFF;
    const DirectRange& r = machine.cpu.activeRegions->wordWriteDirect;
    if (InDirect(r, address)) [[likely]] {
        r.storage[(address - r.low) >> 1] = static_cast<uint16_t>(value);
        return;
    }
    WriteWordSlow(address, value & 0xFFFF);
}

[[gnu::always_inline]] inline void WriteLong(uint32_t address, uint32_t value) {
    if (address & 1) [[unlikely]] {
        RaiseGroup0(3, address, DataWrite, value);
        return;
    }
    address &= 0xFFFFFF;
    const DirectRange& r = machine.cpu.activeRegions->wordWriteDirect;
    if (InDirect(r, address) && address + 2 <= r.high) [[likely]] {
        uint16_t* p = r.storage + ((address - r.low) >> 1);
        p[0] = static_cast<uint16_t>(value >> 16);
        p[1] = static_cast<uint16_t>(value);
        return;
    }
    WriteLongSlow(address, value);
}

// The storage of `bytes` bytes from an even address when all of them lie in
// the direct range, for block transfers (MOVEM); null otherwise. With no
// handler in the block, the transfer's cycles can be charged in one go.
inline uint16_t* DirectBlock(const DirectRange& r, uint32_t address, uint32_t bytes) {
    if ((address & 1) || bytes == 0) return nullptr;
    address &= 0xFFFFFF;
    if (!InDirect(r, address) || r.high - address < bytes - 1) return nullptr;
    return r.storage + ((address - r.low) >> 1);
}

// Sized accesses: S is the operand size in bytes (1, 2 or 4).
template <int S, uint16_t Access = DataRead>
inline uint32_t ReadSized(uint32_t address) {
    if constexpr (S == 1) return ReadByte(address);
    else if constexpr (S == 2) return ReadWord<Access>(address);
    else return ReadLong<Access>(address);
}

template <int S>
inline void WriteSized(uint32_t address, uint32_t value) {
    if constexpr (S == 1) WriteByte(address, value);
    else if constexpr (S == 2) WriteWord(address, value);
    else WriteLong(address, value);
}

// ---------------------------------------------------------------------------
// Size helpers

template <int S>
constexpr uint32_t SizeMask = S == 1   ? 0xFFu
                              : S == 2 ? 0xFFFFu
                                       : 0xFFFFFFFFu;
template <int S>
constexpr uint32_t SignBit = S == 1   ? 0x80u
                             : S == 2 ? 0x8000u
                                      : 0x80000000u;

template <int S>
inline int32_t SignExtend(uint32_t v) {
    if constexpr (S == 1) return static_cast<int8_t>(v);
    else if constexpr (S == 2) return static_cast<int16_t>(v);
    else return static_cast<int32_t>(v);
}

// Stores the low S bytes of value into data register n, keeping the rest.
template <int S>
inline void SetDataReg(uint32_t n, uint32_t value) {
    machine.cpu.d[n] = (machine.cpu.d[n] & ~SizeMask<S>) | (value & SizeMask<S>);
}

template <int S>
inline void SetNZ(uint32_t result) {
    machine.cpu.flagN = (result & SignBit<S>) ? 1 : 0;
    machine.cpu.flagZ = (result & SizeMask<S>) == 0 ? 1 : 0;
}

// N and Z from the result, V and C cleared (moves and logical operations).
template <int S>
inline void SetLogicFlags(uint32_t result) {
    SetNZ<S>(result);
    machine.cpu.flagV = 0;
    machine.cpu.flagC = 0;
}

// ---------------------------------------------------------------------------
// Effective addresses

// Addressing modes in decoded form.
enum EaMode : int {
    EaDn = 0,
    EaAn = 1,
    EaInd = 2,
    EaPostInc = 3,
    EaPreDec = 4,
    EaDisp = 5,
    EaIndex = 6,
    EaAbsW = 7,
    EaAbsL = 8,
    EaPcDisp = 9,
    EaPcIndex = 10,
    EaImm = 11,
    EaModeCount = 12,
    EaInvalid = -1,
};

// Decodes a 6-bit mode/register field (mode in bits 5-3).
constexpr int DecodeEa(uint32_t field) {
    const uint32_t mode = (field >> 3) & 7;
    const uint32_t reg = field & 7;
    if (mode < 7) return static_cast<int>(mode);
    switch (reg) {
        case 0:
            return EaAbsW;
        case 1:
            return EaAbsL;
        case 2:
            return EaPcDisp;
        case 3:
            return EaPcIndex;
        case 4:
            return EaImm;
        default:
            return EaInvalid;
    }
}

// Mode classes of the programmer's reference manual.
constexpr bool IsDataMode(int m) { return m >= 0 && m != EaAn; }
constexpr bool IsMemoryMode(int m) { return m >= EaInd; }
constexpr bool IsControlMode(int m) {
    return m == EaInd || m == EaDisp || m == EaIndex || m == EaAbsW || m == EaAbsL ||
           m == EaPcDisp || m == EaPcIndex;
}
constexpr bool IsAlterableMode(int m) { return m >= 0 && m <= EaAbsL; }
constexpr bool IsDataAlterableMode(int m) { return IsDataMode(m) && IsAlterableMode(m); }
constexpr bool IsMemoryAlterableMode(int m) { return IsMemoryMode(m) && IsAlterableMode(m); }

// Effective-address time for byte/word (S <= 2) or long operands.
constexpr int32_t EaTime(int m, int s) {
    constexpr int32_t bw[EaModeCount] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
    constexpr int32_t l[EaModeCount] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
    return m < 0 ? 0 : (s == 4 ? l[m] : bw[m]);
}

// The brief extension word: base plus index plus 8-bit displacement.
inline uint32_t IndexedAddress(uint32_t base) {
    const uint32_t ext = FetchWord();
    const uint32_t regNum = ext >> 12;
    uint32_t index = regNum < 8 ? machine.cpu.d[regNum] : machine.cpu.a[regNum - 8];
    if (!(ext & 0x0800)) index = static_cast<uint32_t>(static_cast<int16_t>(index));
    return base + index + static_cast<uint32_t>(static_cast<int8_t>(ext & 0xFF));
}

// Step of (An)+ and -(An) for an operand of S bytes.
template <int S>
inline uint32_t AddressStep(uint32_t reg) {
    return (S == 1 && reg == 7) ? 2 : S;
}

// Computes the address of a memory mode, with its register updates and
// extension-word reads. Not for Dn, An or #imm.
template <int M, int S>
inline uint32_t EaAddress(uint32_t reg) {
    if constexpr (M == EaInd) {
        return machine.cpu.a[reg];
    } else if constexpr (M == EaPostInc) {
        const uint32_t address = machine.cpu.a[reg];
        machine.cpu.a[reg] += AddressStep<S>(reg);
        return address;
    } else if constexpr (M == EaPreDec) {
        machine.cpu.a[reg] -= AddressStep<S>(reg);
        return machine.cpu.a[reg];
    } else if constexpr (M == EaDisp) {
        return machine.cpu.a[reg] + static_cast<uint32_t>(static_cast<int16_t>(FetchWord()));
    } else if constexpr (M == EaIndex) {
        return IndexedAddress(machine.cpu.a[reg]);
    } else if constexpr (M == EaAbsW) {
        return static_cast<uint32_t>(static_cast<int16_t>(FetchWord()));
    } else if constexpr (M == EaAbsL) {
        return FetchLong();
    } else if constexpr (M == EaPcDisp) {
        const uint32_t base = machine.cpu.pc;
        return base + static_cast<uint32_t>(static_cast<int16_t>(FetchWord()));
    } else if constexpr (M == EaPcIndex) {
        return IndexedAddress(machine.cpu.pc);
    } else {
        static_assert(M == EaInd, "EaAddress needs a memory mode");
        return 0;
    }
}

// Operands addressed relative to pc are read from program space.
template <int M>
constexpr uint16_t EaReadAccess = (M == EaPcDisp || M == EaPcIndex) ? ProgramRead : DataRead;

// Reads an immediate operand of S bytes.
template <int S>
inline uint32_t FetchImmediate() {
    if constexpr (S == 1) return FetchWord() & 0xFF;
    else if constexpr (S == 2) return FetchWord();
    else return FetchLong();
}

// Reads the operand of any mode. For memory modes, the address is stored in
// *address when given (read-modify-write instructions write back there).
template <int M, int S>
inline uint32_t ReadEa(uint32_t reg, uint32_t* address = nullptr) {
    if constexpr (M == EaDn) {
        return machine.cpu.d[reg] & SizeMask<S>;
    } else if constexpr (M == EaAn) {
        return machine.cpu.a[reg] & SizeMask<S>;
    } else if constexpr (M == EaImm) {
        return FetchImmediate<S>();
    } else {
        const uint32_t ea = EaAddress<M, S>(reg);
        if (address) *address = ea;
        return ReadSized<S, EaReadAccess<M>>(ea);
    }
}

// Writes the operand of a data register or a memory address.
template <int M, int S>
inline void WriteEa(uint32_t reg, uint32_t address, uint32_t value) {
    if constexpr (M == EaDn) {
        SetDataReg<S>(reg, value);
    } else if constexpr (M == EaAn) {
        machine.cpu.a[reg] = value;
    } else {
        WriteSized<S>(address, value);
    }
}

// ---------------------------------------------------------------------------
// Exceptions

// Group 1 and 2 exception entry for vector v, stacking stackedPc. The caller
// charges the cycles.
void RaiseException(int vector, uint32_t stackedPc);

// Illegal instruction, privilege violation, line A, line F: the stacked pc is
// the instruction's own address; 34 cycles, rounded.
void InstructionException(int vector);

// The address of the opcode word of the running instruction, valid at the
// start of a handler (pc points after the opcode).
inline uint32_t OpcodeAddress() { return machine.cpu.pc - 2; }

// Ends the slice after an RTE: the scheduler regains control.
void RteEndSlice();

// ---------------------------------------------------------------------------
// Opcode table construction

// Sets every opcode matching (opcode & mask) == value.
void SetOpcodes(uint16_t mask, uint16_t value, OpcodeHandler handler);
// Fills the whole table with the illegal, line A and line F exceptions.
void FillDefaultOpcodes();

// An instruction's body works on `cpu`; Handler<Body> is its table entry.
// With the body inlined, the compiler keeps pc and the remaining cycles in
// registers from the run loop through the body and back, instead of
// storing and reloading them through memory on every instruction.
using OpcodeBody = void (*)(uint32_t opcode);

// After the body, the handler fetches and runs the next instruction by a
// tail call (a jump when optimized), doing the run loop's work while the
// slice lasts, no event is raised and pc stays in the fetch region. `chain`
// bounds the run, and with it the stack when the call is not made a jump.
constexpr uint32_t ChainLength = 64;

// A body that cannot raise a bus or address error through a data access
// (registers only; jumps hand their opcode to the fetch error themselves)
// is registered with MayFault false: its handler does not store the opcode
// word for the frame's instruction register.
template <OpcodeBody Body, bool MayFault = true>
HotState Handler(uint32_t opcode, uint32_t pc, int32_t remainingCycles, uint32_t chain) {
    if constexpr (MayFault) {
        machine.cpu.instructionWord = opcode;
        machine.cpu.instructionStart = remainingCycles;
    }
    machine.cpu.pc = pc;
    machine.cpu.remainingCycles = remainingCycles;
    Body(opcode);
    pc = machine.cpu.pc;
    remainingCycles = machine.cpu.remainingCycles;
    if (remainingCycles > 0 && machine.cpu.events == 0 && --chain != 0) [[likely]] {
        // A pc with bits above the 24 address bits misses here; the run loop
        // masks it.
        const uint32_t off = pc - machine.cpu.fetchRegion.low;
        if (off < machine.cpu.fetchSpan) [[likely]] {
            const uint32_t next = machine.cpu.fetchRegion.storage[off >> 1];
            return OpcodeTable[next](next, pc + 2, remainingCycles, chain);
        }
    }
    return {pc, static_cast<int64_t>(remainingCycles)};
}

// Whether a generated body may fault through a data access: its own
// `mayFault` when it has one, true otherwise.
template <class H>
constexpr bool BodyMayFault() {
    if constexpr (requires { H::mayFault; }) return H::mayFault;
    else return true;
}

// Builds an array of N handlers from a template taking an index.
template <template <int> class Gen, std::size_t... I>
constexpr std::array<OpcodeHandler, sizeof...(I)> HandlerArray(std::index_sequence<I...>) {
    return {
        {&Handler<&Gen<static_cast<int>(I)>::Run, BodyMayFault<Gen<static_cast<int>(I)>>()>...}};
}
