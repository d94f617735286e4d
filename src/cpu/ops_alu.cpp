// Integer arithmetic and logic: ADD, SUB, AND, OR, EOR, CMP with their
// address, immediate, quick and extended forms, CMPM, NEG, NEGX, NOT, CLR,
// TST, EXT, SWAP and EXG.
//
// The data-register forms of ADD/SUB/AND/OR/EOR/CMP and TST are bus-timed:
// they charge their cycles in pieces so that each memory access reaches the
// bus at its own cycle. Everything else accesses memory at the start and then
// charges its nominal figure rounded.

#include <array>
#include <cstdint>
#include <utility>

#include "cpu/cpu_internal.h"
#include "cpu/opcode_table.h"

namespace {

enum AluOp : int { OpAdd, OpSub, OpAnd, OpOr, OpEor, OpCmp };
enum UnaryOp : int { OpNegx, OpClr, OpNeg, OpNot };

constexpr bool IsMemoryOperand(int m) { return m >= EaInd && m != EaImm; }

// ---------------------------------------------------------------------------
// Condition codes. Operands come in already masked to their size.

// d + s + carryIn; sets N, V, C and X (Z is left to the caller).
template <int S>
inline uint32_t AddCarry(uint32_t s, uint32_t d, uint32_t carryIn) {
    const uint32_t r = (d + s + carryIn) & SizeMask<S>;
    machine.cpu.flagN = (r & SignBit<S>) ? 1 : 0;
    machine.cpu.flagV = ((s ^ r) & (d ^ r) & SignBit<S>) ? 1 : 0;
    machine.cpu.flagC = machine.cpu.flagX = (((s & d) | (~r & (s | d))) & SignBit<S>) ? 1 : 0;
    return r;
}

// d - s - borrowIn; sets N, V and C (X and Z are left to the caller).
template <int S>
inline uint32_t SubBorrow(uint32_t s, uint32_t d, uint32_t borrowIn) {
    const uint32_t r = (d - s - borrowIn) & SizeMask<S>;
    machine.cpu.flagN = (r & SignBit<S>) ? 1 : 0;
    machine.cpu.flagV = ((s ^ d) & (r ^ d) & SignBit<S>) ? 1 : 0;
    machine.cpu.flagC = (((s & ~d) | (r & ~d) | (s & r)) & SignBit<S>) ? 1 : 0;
    return r;
}

// d + s or d - s with no carry in: the operands are shifted to the top of a
// host word so that the host's own carry and overflow are the 68000's.
template <bool Subtract, int S>
inline uint32_t AddSubTop(uint32_t s, uint32_t d, bool& carry, bool& overflow) {
    constexpr int shift = 32 - 8 * S;
    const uint32_t st = s << shift;
    const uint32_t dt = d << shift;
    uint32_t r;
    int32_t signedR;
    if constexpr (Subtract) {
        carry = __builtin_sub_overflow(dt, st, &r);
        overflow =
            __builtin_sub_overflow(static_cast<int32_t>(dt), static_cast<int32_t>(st), &signedR);
    } else {
        carry = __builtin_add_overflow(dt, st, &r);
        overflow =
            __builtin_add_overflow(static_cast<int32_t>(dt), static_cast<int32_t>(st), &signedR);
    }
    return r;
}

// The two-operand operations: result of (dst op src) with all flags set.
template <int Op, int S>
inline uint32_t Compute(uint32_t s, uint32_t d) {
    if constexpr (Op == OpAdd || Op == OpSub || Op == OpCmp) {
        bool carry, overflow;
        const uint32_t top = AddSubTop<Op != OpAdd, S>(s, d, carry, overflow);
        machine.cpu.flagN = static_cast<uint8_t>(top >> 31);
        machine.cpu.flagZ = top == 0;
        machine.cpu.flagV = overflow;
        machine.cpu.flagC = carry;
        if constexpr (Op != OpCmp) machine.cpu.flagX = carry;
        return top >> (32 - 8 * S);
    } else {
        uint32_t r;
        if constexpr (Op == OpAnd) r = d & s;
        else if constexpr (Op == OpOr) r = d | s;
        else r = d ^ s;
        SetLogicFlags<S>(r);
        return r;
    }
}

// ADDX, SUBX: Z is only ever cleared.
template <bool Subtract, int S>
inline uint32_t ComputeExtended(uint32_t s, uint32_t d) {
    uint32_t r;
    if constexpr (Subtract) {
        r = SubBorrow<S>(s, d, machine.cpu.flagX);
        machine.cpu.flagX = machine.cpu.flagC;
    } else {
        r = AddCarry<S>(s, d, machine.cpu.flagX);
    }
    if (r != 0) machine.cpu.flagZ = 0;
    return r;
}

template <int Op, int S>
inline uint32_t ComputeUnary(uint32_t d) {
    if constexpr (Op == OpNeg) {
        const uint32_t r = SubBorrow<S>(d, 0, 0);
        machine.cpu.flagZ = r == 0 ? 1 : 0;
        machine.cpu.flagX = machine.cpu.flagC;
        return r;
    } else if constexpr (Op == OpNegx) {
        const uint32_t r = SubBorrow<S>(d, 0, machine.cpu.flagX);
        machine.cpu.flagX = machine.cpu.flagC;
        if (r != 0) machine.cpu.flagZ = 0;
        return r;
    } else if constexpr (Op == OpNot) {
        const uint32_t r = ~d & SizeMask<S>;
        SetLogicFlags<S>(r);
        return r;
    } else {
        SetLogicFlags<S>(0);
        return 0;
    }
}

// Takes the handler of H when it is a valid encoding, none otherwise.
template <class H>
constexpr OpcodeHandler HandlerIf() {
    if constexpr (H::valid) return &Handler<&H::Run, BodyMayFault<H>()>;
    else return nullptr;
}

using ModeTable = std::array<OpcodeHandler, EaModeCount>;

template <template <int, int, int> class H, int Op, int S, std::size_t... M>
constexpr ModeTable MakeModeTable(std::index_sequence<M...>) {
    return {{HandlerIf<H<Op, S, static_cast<int>(M)>>()...}};
}

template <template <int, int, int> class H, int Op, int S>
constexpr ModeTable modeTable = MakeModeTable<H, Op, S>(std::make_index_sequence<EaModeCount>());

// ---------------------------------------------------------------------------
// Bus-timed forms

// ADD, SUB, AND, OR, CMP <ea>,Dn.
template <int Op, int S, int M>
struct EaToDn {
    static constexpr bool mayFault = IsMemoryOperand(M);
    static constexpr bool valid =
        M != EaInvalid && (M != EaAn || (S != 1 && (Op == OpAdd || Op == OpSub || Op == OpCmp)));
    static constexpr int32_t ea = EaTime(M, S);
    static constexpr int32_t base = S != 4 ? 4
                                           : (Op == OpCmp                              ? 6
                                              : (M == EaDn || M == EaAn || M == EaImm) ? 8
                                                                                       : 6);
    static constexpr int32_t total = R4(ea) + R4(base);
    static constexpr int32_t tail = S == 4 ? 8 : 4;

    static void Run(uint32_t opcode) {
        const uint32_t dn = (opcode >> 9) & 7;
        uint32_t s;
        if constexpr (IsMemoryOperand(M)) {
            const uint32_t address = EaAddress<M, S>(opcode & 7);
            Charge(total - tail);
            s = ReadSized<S, EaReadAccess<M>>(address);
            Charge(tail);
        } else {
            s = ReadEa<M, S>(opcode & 7);
            Charge(total);
        }
        const uint32_t r = Compute<Op, S>(s, machine.cpu.d[dn] & SizeMask<S>);
        if constexpr (Op != OpCmp) SetDataReg<S>(dn, r);
        constexpr uint32_t nominal = base + ea;
        machine.cpu.lastNominalCycles = nominal;
        if constexpr (Op == OpCmp && (nominal & 3) == 2) machine.cpu.pairingCredit = 4;
    }
};

// ADD, SUB, AND, OR Dn,<mem>; EOR Dn,<ea>.
template <int Op, int S, int M>
struct DnToEa {
    static constexpr bool mayFault = M != EaDn;
    static constexpr bool valid = IsMemoryAlterableMode(M) || (Op == OpEor && M == EaDn);
    static constexpr int32_t ea = EaTime(M, S);
    static constexpr int32_t base = M == EaDn ? (S == 4 ? 8 : 4) : (S == 4 ? 12 : 8);
    static constexpr int32_t total = R4(ea) + R4(base);
    static constexpr int32_t tail = S == 4 ? 8 : 4;

    static void Run(uint32_t opcode) {
        const uint32_t s = machine.cpu.d[(opcode >> 9) & 7] & SizeMask<S>;
        const uint32_t reg = opcode & 7;
        if constexpr (M == EaDn) {
            Charge(total);
            CopyPrefetch();
            SetDataReg<S>(reg, Compute<Op, S>(s, machine.cpu.d[reg] & SizeMask<S>));
        } else {
            const uint32_t address = EaAddress<M, S>(reg);
            Charge(total - tail);
            const uint32_t d = ReadSized<S>(address);
            CopyPrefetch();
            WriteSized<S>(address, Compute<Op, S>(s, d));
            Charge(tail);
        }
        machine.cpu.lastNominalCycles = base + ea;
        UsePrefetchNext();
    }
};

// TST <ea>.
template <int, int S, int M>
struct Tst {
    static constexpr bool mayFault = M != EaDn;
    static constexpr bool valid = IsDataAlterableMode(M);
    static constexpr int32_t ea = EaTime(M, S);

    static void Run(uint32_t opcode) {
        uint32_t v;
        if constexpr (M == EaDn) {
            v = machine.cpu.d[opcode & 7];
            Charge(4);
        } else {
            constexpr int32_t lead = R4(ea) - (S == 4 ? 4 : 0);
            const uint32_t address = EaAddress<M, S>(opcode & 7);
            Charge(lead);
            v = ReadSized<S>(address);
            Charge(R4(ea) + 4 - lead);
        }
        SetLogicFlags<S>(v);
        constexpr uint32_t nominal = 4 + ea;
        machine.cpu.lastNominalCycles = nominal;
        DefaultPairing(nominal);
    }
};

// ---------------------------------------------------------------------------
// Rounding-kind forms

// ADDA, SUBA, CMPA <ea>,An.
template <int Op, int S, int M>
struct AddressOp {
    static constexpr bool mayFault = IsMemoryOperand(M);
    static constexpr bool valid = M != EaInvalid;
    static constexpr int32_t ea = EaTime(M, S);
    static constexpr uint32_t nominal = Op == OpCmp                              ? 6 + ea
                                        : S == 2                                 ? 8 + ea
                                        : (M == EaDn || M == EaAn || M == EaImm) ? 8 + ea
                                        : M == EaIndex                           ? 22
                                                                                 : 6 + ea;

    static void Run(uint32_t opcode) {
        uint32_t s = ReadEa<M, S>(opcode & 7);
        if constexpr (S == 2) s = static_cast<uint32_t>(SignExtend<2>(s));
        uint32_t& an = machine.cpu.a[(opcode >> 9) & 7];
        if constexpr (Op == OpAdd) {
            an += s;
        } else if constexpr (Op == OpSub) {
            an -= s;
        } else {
            Compute<OpCmp, 4>(s, an);
        }
        EndRounded(nominal);
        if constexpr (Op == OpCmp && (nominal & 3) == 2) machine.cpu.pairingCredit = 4;
    }
};

// ORI, ANDI, SUBI, ADDI, EORI, CMPI #imm,<ea>.
template <int Op, int S, int M>
struct ImmediateOp {
    static constexpr bool mayFault = M != EaDn;
    static constexpr bool valid = IsDataAlterableMode(M);
    static constexpr uint32_t ea = EaTime(M, S);
    static constexpr uint32_t nominal =
        M == EaDn ? (S != 4                         ? 8
                     : (Op == OpAnd || Op == OpCmp) ? 14
                                                    : 16)
                  : (Op == OpCmp ? (S != 4 ? 8 : 12) : (S != 4 ? 12 : 20)) + ea;

    static void Run(uint32_t opcode) {
        const uint32_t s = FetchImmediate<S>();
        const uint32_t reg = opcode & 7;
        if constexpr (M == EaDn) {
            const uint32_t r = Compute<Op, S>(s, machine.cpu.d[reg] & SizeMask<S>);
            if constexpr (Op != OpCmp) SetDataReg<S>(reg, r);
        } else {
            const uint32_t address = EaAddress<M, S>(reg);
            const uint32_t r = Compute<Op, S>(s, ReadSized<S>(address));
            if constexpr (Op != OpCmp) WriteSized<S>(address, r);
        }
        EndRounded(nominal);
    }
};

// ADDQ, SUBQ #1-8,<ea>. On an address register the whole register changes
// and the flags stay.
template <int Op, int S, int M>
struct QuickOp {
    static constexpr bool mayFault = M != EaDn && M != EaAn;
    static constexpr bool valid = IsAlterableMode(M) && (M != EaAn || S != 1);
    static constexpr uint32_t nominal = M == EaDn   ? (S == 4 ? 8 : 4)
                                        : M == EaAn ? 8
                                                    : (S == 4 ? 12 : 8) + EaTime(M, S);

    static void Run(uint32_t opcode) {
        const uint32_t s = ((((opcode >> 9) & 7) - 1) & 7) + 1;
        const uint32_t reg = opcode & 7;
        if constexpr (M == EaAn) {
            if constexpr (Op == OpAdd) machine.cpu.a[reg] += s;
            else machine.cpu.a[reg] -= s;
        } else if constexpr (M == EaDn) {
            SetDataReg<S>(reg, Compute<Op, S>(s, machine.cpu.d[reg] & SizeMask<S>));
        } else {
            const uint32_t address = EaAddress<M, S>(reg);
            WriteSized<S>(address, Compute<Op, S>(s, ReadSized<S>(address)));
        }
        EndRounded(nominal);
    }
};

// NEGX, CLR, NEG, NOT <ea>. CLR on memory reads the destination first.
template <int Op, int S, int M>
struct UnaryOpHandler {
    static constexpr bool mayFault = M != EaDn;
    static constexpr bool valid = IsDataAlterableMode(M);
    static constexpr uint32_t nominal =
        M == EaDn ? (S == 4 ? (Op == OpClr ? 8 : 6) : 4) : (S == 4 ? 12 : 8) + EaTime(M, S);

    static void Run(uint32_t opcode) {
        const uint32_t reg = opcode & 7;
        if constexpr (M == EaDn) {
            SetDataReg<S>(reg, ComputeUnary<Op, S>(machine.cpu.d[reg] & SizeMask<S>));
        } else {
            const uint32_t address = EaAddress<M, S>(reg);
            WriteSized<S>(address, ComputeUnary<Op, S>(ReadSized<S>(address)));
        }
        EndRounded(nominal);
    }
};

// ADDX, SUBX Dy,Dx and -(Ay),-(Ax).
template <bool Subtract, int S, bool Memory>
struct ExtendedOp {
    static void Run(uint32_t opcode) {
        const uint32_t ry = opcode & 7;
        const uint32_t rx = (opcode >> 9) & 7;
        if constexpr (Memory) {
            const uint32_t s = ReadSized<S>(EaAddress<EaPreDec, S>(ry));
            const uint32_t address = EaAddress<EaPreDec, S>(rx);
            WriteSized<S>(address, ComputeExtended<Subtract, S>(s, ReadSized<S>(address)));
            EndRounded(S == 4 ? 30 : 18);
        } else {
            SetDataReg<S>(rx, ComputeExtended<Subtract, S>(machine.cpu.d[ry] & SizeMask<S>,
                                                           machine.cpu.d[rx] & SizeMask<S>));
            EndRounded(S == 4 ? 8 : 4);
        }
    }
};

// CMPM (Ay)+,(Ax)+.
template <int S>
struct Cmpm {
    static void Run(uint32_t opcode) {
        const uint32_t s = ReadSized<S>(EaAddress<EaPostInc, S>(opcode & 7));
        const uint32_t d = ReadSized<S>(EaAddress<EaPostInc, S>((opcode >> 9) & 7));
        Compute<OpCmp, S>(s, d);
        EndRounded(S == 4 ? 20 : 12);
    }
};

// EXT.W, EXT.L Dn.
template <int S>
struct Ext {
    static void Run(uint32_t opcode) {
        const uint32_t reg = opcode & 7;
        const uint32_t r =
            static_cast<uint32_t>(S == 2 ? SignExtend<1>(machine.cpu.d[reg] & 0xFF)
                                         : SignExtend<2>(machine.cpu.d[reg] & 0xFFFF));
        SetDataReg<S>(reg, r);
        SetLogicFlags<S>(r);
        EndRounded(4);
    }
};

void Swap(uint32_t opcode) {
    uint32_t& dn = machine.cpu.d[opcode & 7];
    dn = (dn << 16) | (dn >> 16);
    SetLogicFlags<4>(dn);
    EndRounded(4);
}

// EXG: mode 0x08 Dx,Dy; 0x09 Ax,Ay; 0x11 Dx,Ay.
template <int Form>
struct Exg {
    static void Run(uint32_t opcode) {
        uint32_t& x =
            Form == 0x09 ? machine.cpu.a[(opcode >> 9) & 7] : machine.cpu.d[(opcode >> 9) & 7];
        uint32_t& y = Form == 0x08 ? machine.cpu.d[opcode & 7] : machine.cpu.a[opcode & 7];
        std::swap(x, y);
        EndRounded(6);
        machine.cpu.pairingCredit = 4;
    }
};

// ---------------------------------------------------------------------------
// Table filling

// Fills base | field (0-63) for every ea field whose mode has a handler; with
// upperReg, also for each register number in bits 11-9.
void FillModes(uint32_t base, const ModeTable& table, bool upperReg) {
    for (uint32_t field = 0; field < 64; ++field) {
        const int m = DecodeEa(field);
        if (m < 0 || !table[m]) continue;
        if (upperReg) {
            for (uint32_t r = 0; r < 8; ++r) OpcodeTable[base | (r << 9) | field] = table[m];
        } else {
            OpcodeTable[base | field] = table[m];
        }
    }
}

template <template <int, int, int> class H, int Op>
void FillSized(uint32_t base, uint32_t sizeShift, bool upperReg) {
    FillModes(base | (0u << sizeShift), modeTable<H, Op, 1>, upperReg);
    FillModes(base | (1u << sizeShift), modeTable<H, Op, 2>, upperReg);
    FillModes(base | (2u << sizeShift), modeTable<H, Op, 4>, upperReg);
}

// Register-pair forms: base | Rx << 9 | Ry.
void FillPairs(uint32_t base, OpcodeHandler handler) {
    for (uint32_t rx = 0; rx < 8; ++rx)
        for (uint32_t ry = 0; ry < 8; ++ry) OpcodeTable[base | (rx << 9) | ry] = handler;
}

template <bool Subtract, int S>
void FillExtended(uint32_t base) {
    constexpr uint32_t sizeBits = (S == 1 ? 0u : S == 2 ? 1u : 2u) << 6;
    FillPairs(base | 0x0100 | sizeBits, &Handler<&ExtendedOp<Subtract, S, false>::Run, false>);
    FillPairs(base | 0x0108 | sizeBits, &Handler<&ExtendedOp<Subtract, S, true>::Run>);
}

}  // namespace

void RegisterAluOps() {
    // Line 8 (OR), 9 (SUB), B (CMP/EOR), C (AND), D (ADD): opmode in bits 8-6.
    FillSized<EaToDn, OpOr>(0x8000, 6, true);
    FillSized<DnToEa, OpOr>(0x8100, 6, true);
    FillSized<EaToDn, OpSub>(0x9000, 6, true);
    FillSized<DnToEa, OpSub>(0x9100, 6, true);
    FillSized<EaToDn, OpCmp>(0xB000, 6, true);
    FillSized<DnToEa, OpEor>(0xB100, 6, true);
    FillSized<EaToDn, OpAnd>(0xC000, 6, true);
    FillSized<DnToEa, OpAnd>(0xC100, 6, true);
    FillSized<EaToDn, OpAdd>(0xD000, 6, true);
    FillSized<DnToEa, OpAdd>(0xD100, 6, true);

    FillModes(0x90C0, modeTable<AddressOp, OpSub, 2>, true);
    FillModes(0x91C0, modeTable<AddressOp, OpSub, 4>, true);
    FillModes(0xB0C0, modeTable<AddressOp, OpCmp, 2>, true);
    FillModes(0xB1C0, modeTable<AddressOp, OpCmp, 4>, true);
    FillModes(0xD0C0, modeTable<AddressOp, OpAdd, 2>, true);
    FillModes(0xD1C0, modeTable<AddressOp, OpAdd, 4>, true);

    FillExtended<true, 1>(0x9000);
    FillExtended<true, 2>(0x9000);
    FillExtended<true, 4>(0x9000);
    FillExtended<false, 1>(0xD000);
    FillExtended<false, 2>(0xD000);
    FillExtended<false, 4>(0xD000);

    FillPairs(0xB108, &Handler<&Cmpm<1>::Run>);
    FillPairs(0xB148, &Handler<&Cmpm<2>::Run>);
    FillPairs(0xB188, &Handler<&Cmpm<4>::Run>);

    FillPairs(0xC140, &Handler<&Exg<0x08>::Run, false>);
    FillPairs(0xC148, &Handler<&Exg<0x09>::Run, false>);
    FillPairs(0xC188, &Handler<&Exg<0x11>::Run, false>);

    // Immediate forms (line 0), size in bits 7-6.
    FillSized<ImmediateOp, OpOr>(0x0000, 6, false);
    FillSized<ImmediateOp, OpAnd>(0x0200, 6, false);
    FillSized<ImmediateOp, OpSub>(0x0400, 6, false);
    FillSized<ImmediateOp, OpAdd>(0x0600, 6, false);
    FillSized<ImmediateOp, OpEor>(0x0A00, 6, false);
    FillSized<ImmediateOp, OpCmp>(0x0C00, 6, false);

    // ADDQ, SUBQ (line 5), data in bits 11-9.
    FillSized<QuickOp, OpAdd>(0x5000, 6, true);
    FillSized<QuickOp, OpSub>(0x5100, 6, true);

    // Line 4 single-operand forms.
    FillSized<UnaryOpHandler, OpNegx>(0x4000, 6, false);
    FillSized<UnaryOpHandler, OpClr>(0x4200, 6, false);
    FillSized<UnaryOpHandler, OpNeg>(0x4400, 6, false);
    FillSized<UnaryOpHandler, OpNot>(0x4600, 6, false);
    FillSized<Tst, 0>(0x4A00, 6, false);

    for (uint32_t r = 0; r < 8; ++r) {
        OpcodeTable[0x4880 | r] = &Handler<&Ext<2>::Run, false>;
        OpcodeTable[0x48C0 | r] = &Handler<&Ext<4>::Run, false>;
        OpcodeTable[0x4840 | r] = &Handler<&Swap, false>;
    }
}
