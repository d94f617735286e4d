// Program control: branches, DBcc, Scc, jumps and subroutine calls, LEA/PEA,
// LINK/UNLK, NOP, TRAP/TRAPV and MOVEM.

#include <bit>
#include <cstdint>
#include <utility>

#include "cpu/cpu_internal.h"
#include "cpu/opcode_table.h"

namespace {

// ---------------------------------------------------------------------------
// Helpers

// Condition code test, cc as in bits 11-8 of Bcc/DBcc/Scc.
template <int CC>
inline bool Condition() {
    if constexpr (CC == 0) return true;                                           // T
    else if constexpr (CC == 1) return false;                                     // F
    else if constexpr (CC == 2) return !machine.cpu.flagC && !machine.cpu.flagZ;  // HI
    else if constexpr (CC == 3) return machine.cpu.flagC || machine.cpu.flagZ;    // LS
    else if constexpr (CC == 4) return !machine.cpu.flagC;                        // CC
    else if constexpr (CC == 5) return machine.cpu.flagC;                         // CS
    else if constexpr (CC == 6) return !machine.cpu.flagZ;                        // NE
    else if constexpr (CC == 7) return machine.cpu.flagZ;                         // EQ
    else if constexpr (CC == 8) return !machine.cpu.flagV;                        // VC
    else if constexpr (CC == 9) return machine.cpu.flagV;                         // VS
    else if constexpr (CC == 10) return !machine.cpu.flagN;                       // PL
    else if constexpr (CC == 11) return machine.cpu.flagN;                        // MI
    else if constexpr (CC == 12) return machine.cpu.flagN == machine.cpu.flagV;   // GE
    else if constexpr (CC == 13) return machine.cpu.flagN != machine.cpu.flagV;   // LT
    else if constexpr (CC == 14)
        return !machine.cpu.flagZ && machine.cpu.flagN == machine.cpu.flagV;  // GT
    else return machine.cpu.flagZ || machine.cpu.flagN != machine.cpu.flagV;  // LE
}

inline void PushLong(uint32_t value) {
    machine.cpu.a[7] -= 4;
    WriteLong(machine.cpu.a[7], value);
}

inline uint32_t Disp16(uint16_t word) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word)));
}

// Register n of the MOVEM numbering: 0-7 D0-D7, 8-15 A0-A7.
inline uint32_t GetRegister(uint32_t n) { return n < 8 ? machine.cpu.d[n] : machine.cpu.a[n - 8]; }
inline void SetRegister(uint32_t n, uint32_t value) {
    if (n < 8) machine.cpu.d[n] = value;
    else machine.cpu.a[n - 8] = value;
}

// Index of a figure in the control-mode tables below (LEA, PEA, JMP, JSR).
constexpr int ControlIndex(int m) {
    switch (m) {
        case EaInd:
            return 0;
        case EaDisp:
            return 1;
        case EaIndex:
            return 2;
        case EaAbsW:
            return 3;
        case EaAbsL:
            return 4;
        case EaPcDisp:
            return 5;
        case EaPcIndex:
            return 6;
        default:
            return 0;
    }
}
constexpr uint32_t LeaTime[7] = {4, 8, 16, 8, 12, 8, 12};
constexpr uint32_t PeaTime[7] = {12, 16, 20, 16, 20, 16, 20};
constexpr uint32_t JmpTime[7] = {8, 10, 14, 10, 12, 10, 14};
constexpr uint32_t JsrTime[7] = {16, 18, 22, 18, 20, 18, 22};

// MOVEM base figures by mode.
constexpr uint32_t MovemToMemBase(int m) {
    switch (m) {
        case EaInd:
            return 8;
        case EaPreDec:
            return 8;
        case EaDisp:
            return 12;
        case EaIndex:
            return 14;
        case EaAbsW:
            return 12;
        case EaAbsL:
            return 16;
        default:
            return 0;
    }
}
constexpr uint32_t MovemToRegBase(int m) {
    switch (m) {
        case EaInd:
            return 12;
        case EaPostInc:
            return 12;
        case EaDisp:
            return 16;
        case EaIndex:
            return 18;
        case EaAbsW:
            return 16;
        case EaAbsL:
            return 20;
        case EaPcDisp:
            return 16;
        case EaPcIndex:
            return 18;
        default:
            return 0;
    }
}

constexpr bool IsMovemToMemMode(int m) {
    return m == EaInd || m == EaPreDec || m == EaDisp || m == EaIndex || m == EaAbsW || m == EaAbsL;
}
constexpr bool IsMovemToRegMode(int m) { return IsControlMode(m) || m == EaPostInc; }

// ---------------------------------------------------------------------------
// Branches

// Bcc.S, BRA.S, BSR.S: displacement in the opcode's low byte (not 0). An odd
// displacement has handlers of its own: its target faults at the fetch (BSR
// after pushing the return address and stacking the target, the others
// stacking the address after the opcode).
template <int CC, bool Odd>
struct BranchShort {
    static constexpr bool mayFault = CC == 1;  // BSR pushes
    static void Run(uint32_t opcode) {
        const uint32_t target =
            machine.cpu.pc + static_cast<uint32_t>(static_cast<int8_t>(opcode & 0xFF));
        if constexpr (CC == 1) {  // BSR
            PushLong(machine.cpu.pc);
            if constexpr (Odd) RaiseFetchError(target, target, OpcodeAddress());
            machine.cpu.pc = target;
            EndRounded(18);
        } else if constexpr (CC == 0) {  // BRA
            if constexpr (Odd) RaiseFetchError(target, machine.cpu.pc, OpcodeAddress());
            machine.cpu.pc = target;
            EndRounded(10);
        } else {
            if (Condition<CC>()) {
                if constexpr (Odd) RaiseFetchError(target, machine.cpu.pc, OpcodeAddress());
                machine.cpu.pc = target;
                // A taken short branch shares the idle cycles of an instruction
                // whose figure is not a multiple of 4.
                machine.cpu.remainingCycles +=
                    static_cast<int32_t>(machine.cpu.lastNominalCycles & 3);
                EndRounded(10);
            } else {
                EndRounded(8);
            }
        }
    }
};

// Bcc.W, BRA.W, BSR.W: 16-bit displacement relative to the extension word.
template <int CC>
struct BranchWord {
    static constexpr bool mayFault = CC == 1;  // BSR pushes
    static void Run(uint32_t) {
        const uint32_t base = machine.cpu.pc;
        const uint32_t target = base + Disp16(FetchWord());
        if constexpr (CC == 1) {  // BSR
            PushLong(machine.cpu.pc);
            CheckFetch(target, target, base - 2);
            machine.cpu.pc = target;
            EndRounded(18);
        } else {
            if (Condition<CC>()) {
                CheckFetch(target, base, base - 2);
                machine.cpu.pc = target;
                TakeCredit();
                EndRounded(10);
            } else {
                EndRounded(12);
            }
        }
    }
};

template <int CC>
struct DecrementBranch {
    static constexpr bool mayFault = false;
    static void Run(uint32_t opcode) {
        const uint32_t reg = opcode & 7;
        const uint32_t base = machine.cpu.pc;
        const uint32_t target = base + Disp16(FetchWord());
        if (Condition<CC>()) {
            EndRounded(12);
            return;
        }
        const uint32_t count = (machine.cpu.d[reg] - 1) & 0xFFFF;
        if (count != 0xFFFF) {
            // An odd target faults before the counter is written.
            CheckFetch(target, machine.cpu.pc, base - 2);
            SetDataReg<2>(reg, count);
            machine.cpu.pc = target;
            TakeCredit();
            EndRounded(10);
        } else {
            SetDataReg<2>(reg, count);
            EndRounded(14);
        }
    }
};

// ---------------------------------------------------------------------------
// Scc

template <int CC, int M>
struct SetCondition {
    static void Run(uint32_t opcode) {
        if constexpr (IsDataAlterableMode(M)) {
            const uint32_t reg = opcode & 7;
            const uint32_t value = Condition<CC>() ? 0xFF : 0x00;
            if constexpr (M == EaDn) {
                SetDataReg<1>(reg, value);
                EndRounded(value ? 6 : 4, 4);
            } else {
                const uint32_t address = EaAddress<M, 1>(reg);
                ReadByte(address);  // the destination is read before it is written
                WriteByte(address, value);
                EndRounded(8 + EaTime(M, 1));
            }
        }
    }
};

// ---------------------------------------------------------------------------
// JMP, JSR, LEA, PEA

template <int M>
struct Jump {
    static constexpr bool mayFault = false;
    static void Run(uint32_t opcode) {
        if constexpr (IsControlMode(M)) {
            const uint32_t start = machine.cpu.pc;
            const uint32_t target = EaAddress<M, 4>(opcode & 7);
            CheckFetch(target, start, start - 2);
            machine.cpu.pc = target;
            EndRounded(JmpTime[ControlIndex(M)]);
        }
    }
};

template <int M>
struct JumpSubroutine {
    static void Run(uint32_t opcode) {
        if constexpr (IsControlMode(M)) {
            const uint32_t start = machine.cpu.pc;
            const uint32_t target = EaAddress<M, 4>(opcode & 7);
            CheckFetch(target, machine.cpu.pc, start - 2);
            PushLong(machine.cpu.pc);
            machine.cpu.pc = target;
            EndRounded(JsrTime[ControlIndex(M)]);
        }
    }
};

template <int M>
struct LoadEffectiveAddress {
    static void Run(uint32_t opcode) {
        if constexpr (IsControlMode(M)) {
            machine.cpu.a[(opcode >> 9) & 7] = EaAddress<M, 4>(opcode & 7);
            EndRounded(LeaTime[ControlIndex(M)]);
        }
    }
};

template <int M>
struct PushEffectiveAddress {
    static void Run(uint32_t opcode) {
        if constexpr (IsControlMode(M)) {
            PushLong(EaAddress<M, 4>(opcode & 7));
            EndRounded(PeaTime[ControlIndex(M)]);
        }
    }
};

// ---------------------------------------------------------------------------
// Returns, frames, NOP and traps

void Rts(uint32_t) {
    const uint32_t sp = machine.cpu.a[7];
    const uint32_t target = ReadLong(sp);
    machine.cpu.a[7] = sp + 4;
    CheckFetch(target, machine.cpu.pc, OpcodeAddress());
    machine.cpu.pc = target;
    EndRounded(16);
}

void Rtr(uint32_t) {
    const uint32_t sp = machine.cpu.a[7];
    const uint32_t ccr = ReadWord(sp);
    const uint32_t target = ReadLong(sp + 2);
    machine.cpu.a[7] = sp + 6;
    WriteCcr(static_cast<uint16_t>(ccr));
    CheckFetch(target, machine.cpu.pc, OpcodeAddress());
    machine.cpu.pc = target;
    EndRounded(20);
}

void Link(uint32_t opcode) {
    const uint32_t reg = opcode & 7;
    const uint32_t disp = Disp16(FetchWord());
    PushLong(machine.cpu.a[reg]);
    machine.cpu.a[reg] = machine.cpu.a[7];
    machine.cpu.a[7] += disp;
    EndRounded(16);
}

void Unlink(uint32_t opcode) {
    const uint32_t reg = opcode & 7;
    const uint32_t frame = machine.cpu.a[reg];
    const uint32_t value = ReadLong(frame);
    machine.cpu.a[7] = frame + 4;
    machine.cpu.a[reg] = value;
    EndRounded(12);
}

void Nop(uint32_t) { EndRounded(4); }

void Trap(uint32_t opcode) {
    if (CpuTrapHook && CpuTrapHook(static_cast<int>(opcode & 15))) {
        EndRounded(34);
        return;
    }
    RaiseException(32 + static_cast<int>(opcode & 15), machine.cpu.pc);
    EndRounded(34);
}

void TrapOnOverflow(uint32_t) {
    if (machine.cpu.flagV) {
        RaiseException(7, machine.cpu.pc);
        EndRounded(38);
    } else {
        EndRounded(4);
    }
}

// ---------------------------------------------------------------------------
// MOVEM

// Registers to memory. Transfers are spaced 4 cycles apart (8 for long); the
// -(An) form charges them before each write, the others after.
template <int S, int M>
struct MovemToMemory {
    static void Run(uint32_t opcode) {
        if constexpr (IsMovemToMemMode(M)) {
            constexpr int32_t step = S == 4 ? 8 : 4;
            const uint32_t reg = opcode & 7;
            const uint32_t mask = FetchWord();
            uint32_t count = 0;
            if constexpr (M == EaPreDec) {
                // Mask bit 0 is A7, bit 15 is D0; An is written back once at the
                // end, so a stored An holds its value before the instruction.
                uint32_t address = machine.cpu.a[reg];
                const uint32_t total = static_cast<uint32_t>(std::popcount(mask));
                if (uint16_t* p = DirectBlock(machine.cpu.activeRegions->wordWriteDirect,
                                              address - total * S, total * S)) {
                    p += total * S / 2;
                    for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                        const uint32_t value = GetRegister(15 - std::countr_zero(bits));
                        if constexpr (S == 4) {
                            p -= 2;
                            p[0] = static_cast<uint16_t>(value >> 16);
                            p[1] = static_cast<uint16_t>(value);
                        } else {
                            *--p = static_cast<uint16_t>(value);
                        }
                    }
                    count = total;
                    address -= total * S;
                    Charge(step * static_cast<int32_t>(total));
                } else {
                    for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                        const uint32_t n = 15 - static_cast<uint32_t>(std::countr_zero(bits));
                        address -= S;
                        Charge(step);
                        WriteSized<S>(address, GetRegister(n));
                        ++count;
                    }
                }
                machine.cpu.a[reg] = address;
            } else {
                uint32_t address = EaAddress<M, S>(reg);
                const uint32_t total = static_cast<uint32_t>(std::popcount(mask));
                if (uint16_t* p = DirectBlock(machine.cpu.activeRegions->wordWriteDirect, address,
                                              total * S)) {
                    for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                        const uint32_t value = GetRegister(std::countr_zero(bits));
                        if constexpr (S == 4) *p++ = static_cast<uint16_t>(value >> 16);
                        *p++ = static_cast<uint16_t>(value);
                    }
                    count = total;
                    Charge(step * static_cast<int32_t>(total));
                } else {
                    for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                        const uint32_t n = static_cast<uint32_t>(std::countr_zero(bits));
                        WriteSized<S>(address, GetRegister(n));
                        address += S;
                        Charge(step);
                        ++count;
                    }
                }
            }
            constexpr uint32_t base = MovemToMemBase(M);
            EndRounded(base, base + static_cast<uint32_t>(step) * count);
        }
    }
};

// Memory to registers, D0 up to A7; words are sign-extended.
template <int S, int M>
struct MovemToRegisters {
    static void Run(uint32_t opcode) {
        if constexpr (IsMovemToRegMode(M)) {
            constexpr int32_t step = S == 4 ? 8 : 4;
            const uint32_t reg = opcode & 7;
            const uint32_t mask = FetchWord();
            uint32_t address;
            if constexpr (M == EaPostInc) address = machine.cpu.a[reg];
            else address = EaAddress<M, S>(reg);
            uint32_t count = 0;
            const uint32_t total = static_cast<uint32_t>(std::popcount(mask));
            if (const uint16_t* p =
                    DirectBlock(machine.cpu.activeRegions->wordReadDirect, address, total * S)) {
                for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                    uint32_t value;
                    if constexpr (S == 4) {
                        value = (static_cast<uint32_t>(p[0]) << 16) | p[1];
                        p += 2;
                    } else {
                        value = static_cast<uint32_t>(SignExtend<2>(*p++));
                    }
                    SetRegister(static_cast<uint32_t>(std::countr_zero(bits)), value);
                }
                count = total;
                address += total * S;
                Charge(step * static_cast<int32_t>(total));
            } else {
                for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                    const uint32_t n = static_cast<uint32_t>(std::countr_zero(bits));
                    const uint32_t value = ReadSized<S, EaReadAccess<M>>(address);
                    SetRegister(n, S == 2 ? static_cast<uint32_t>(SignExtend<2>(value)) : value);
                    address += S;
                    Charge(step);
                    ++count;
                }
            }
            // The final address wins over a value loaded into An.
            if constexpr (M == EaPostInc) machine.cpu.a[reg] = address;
            constexpr uint32_t base = MovemToRegBase(M);
            EndRounded(base, base + static_cast<uint32_t>(step) * count);
        }
    }
};

// ---------------------------------------------------------------------------
// Handler tables

template <int CC>
using BranchShortEven = BranchShort<CC, false>;
template <int CC>
using BranchShortOdd = BranchShort<CC, true>;

template <int CC>
struct SccByMode {
    template <int M>
    using Gen = SetCondition<CC, M>;
};
template <int M>
using MovemToMemoryW = MovemToMemory<2, M>;
template <int M>
using MovemToMemoryL = MovemToMemory<4, M>;
template <int M>
using MovemToRegistersW = MovemToRegisters<2, M>;
template <int M>
using MovemToRegistersL = MovemToRegisters<4, M>;

constexpr auto ModeSequence = std::make_index_sequence<EaModeCount>();
constexpr auto ConditionSequence = std::make_index_sequence<16>();

template <template <int> class Gen>
constexpr auto ByMode = HandlerArray<Gen>(ModeSequence);

template <std::size_t... I>
constexpr std::array<std::array<OpcodeHandler, EaModeCount>, 16> SccTable(
    std::index_sequence<I...>) {
    return {{HandlerArray<SccByMode<static_cast<int>(I)>::template Gen>(ModeSequence)...}};
}

// Fills base | field for every 6-bit EA field whose mode passes `valid`.
template <typename Valid>
void SetByMode(uint32_t base, const std::array<OpcodeHandler, EaModeCount>& table, Valid valid) {
    for (uint32_t field = 0; field < 64; ++field) {
        const int m = DecodeEa(field);
        if (m != EaInvalid && valid(m)) OpcodeTable[base | field] = table[m];
    }
}

}  // namespace

void RegisterControlOps() {
    static constexpr auto shortBranches = HandlerArray<BranchShortEven>(ConditionSequence);
    static constexpr auto oddBranches = HandlerArray<BranchShortOdd>(ConditionSequence);
    static constexpr auto wordBranches = HandlerArray<BranchWord>(ConditionSequence);
    static constexpr auto decrementBranches = HandlerArray<DecrementBranch>(ConditionSequence);
    static constexpr auto setConditions = SccTable(ConditionSequence);

    for (uint32_t cc = 0; cc < 16; ++cc) {
        const uint32_t base = 0x6000 | (cc << 8);
        for (uint32_t disp = 1; disp < 256; ++disp)
            OpcodeTable[base | disp] = (disp & 1) ? oddBranches[cc] : shortBranches[cc];
        OpcodeTable[base] = wordBranches[cc];

        const uint32_t dbcc = 0x50C8 | (cc << 8);
        for (uint32_t reg = 0; reg < 8; ++reg) OpcodeTable[dbcc | reg] = decrementBranches[cc];

        SetByMode(0x50C0 | (cc << 8), setConditions[cc], IsDataAlterableMode);
    }

    SetByMode(0x4EC0, ByMode<Jump>, IsControlMode);
    SetByMode(0x4E80, ByMode<JumpSubroutine>, IsControlMode);
    SetByMode(0x4840, ByMode<PushEffectiveAddress>, IsControlMode);
    for (uint32_t an = 0; an < 8; ++an)
        SetByMode(0x41C0 | (an << 9), ByMode<LoadEffectiveAddress>, IsControlMode);

    SetByMode(0x4880, ByMode<MovemToMemoryW>, IsMovemToMemMode);
    SetByMode(0x48C0, ByMode<MovemToMemoryL>, IsMovemToMemMode);
    SetByMode(0x4C80, ByMode<MovemToRegistersW>, IsMovemToRegMode);
    SetByMode(0x4CC0, ByMode<MovemToRegistersL>, IsMovemToRegMode);

    OpcodeTable[0x4E75] = Handler<Rts>;
    OpcodeTable[0x4E77] = Handler<Rtr>;
    OpcodeTable[0x4E71] = Handler<Nop, false>;
    OpcodeTable[0x4E76] = Handler<TrapOnOverflow>;
    for (uint32_t n = 0; n < 16; ++n) OpcodeTable[0x4E40 | n] = Handler<Trap>;
    for (uint32_t reg = 0; reg < 8; ++reg) {
        OpcodeTable[0x4E50 | reg] = Handler<Link>;
        OpcodeTable[0x4E58 | reg] = Handler<Unlink>;
    }
}
