// Multiply, divide, CHK, decimal arithmetic (ABCD, SBCD, NBCD), TAS and MOVEP.
#include "cpu/cpu_internal.h"
#include "cpu/opcode_table.h"

namespace {

// End of an instruction that trapped (zero divide, CHK out of bounds): the
// exception's figure is charged and recorded; the pairing credit is kept.
inline void EndTrap(uint32_t nominal) {
    Charge(static_cast<int32_t>(nominal));
    RoundCycles();
    machine.cpu.lastNominalCycles = nominal;
}

// ---------------------------------------------------------------------------
// MULU, MULS, DIVU, DIVS, CHK: word source of any data mode, Dn destination.

template <bool Signed>
struct MulGen {
    template <int M>
    struct Gen {
        static void Run(uint32_t opcode) {
            const uint32_t src = ReadEa<M, 2>(opcode & 7);
            const uint32_t dn = (opcode >> 9) & 7;
            uint32_t product;
            int32_t n;
            if constexpr (Signed) {
                product =
                    static_cast<uint32_t>(SignExtend<2>(src) * SignExtend<2>(machine.cpu.d[dn]));
                // Bit pairs that differ in the source with a 0 appended below bit 0.
                const uint32_t x = src << 1;
                n = std::popcount((x ^ (x >> 1)) & 0xFFFFu);
            } else {
                product = src * (machine.cpu.d[dn] & 0xFFFF);
                n = std::popcount(src);
            }
            machine.cpu.d[dn] = product;
            SetLogicFlags<4>(product);
            EndRounded(static_cast<uint32_t>(38 + 2 * n + EaTime(M, 2)), 0);
        }
    };
};

template <bool Signed>
struct DivGen {
    template <int M>
    struct Gen {
        static void Run(uint32_t opcode) {
            const uint32_t src = ReadEa<M, 2>(opcode & 7);
            const uint32_t dn = (opcode >> 9) & 7;
            const uint32_t ea = static_cast<uint32_t>(EaTime(M, 2));
            if (src == 0) {
                machine.cpu.flagN = machine.cpu.flagZ = machine.cpu.flagV = machine.cpu.flagC = 0;
                RaiseException(5, machine.cpu.pc);
                EndTrap(38 + ea);
                return;
            }
            int64_t quotient, remainder;
            if constexpr (Signed) {
                const int64_t dividend = static_cast<int32_t>(machine.cpu.d[dn]);
                const int64_t divisor = SignExtend<2>(src);
                quotient = dividend / divisor;
                remainder = dividend % divisor;
            } else {
                quotient = machine.cpu.d[dn] / src;
                remainder = machine.cpu.d[dn] % src;
            }
            const bool overflow =
                Signed ? (quotient < -32768 || quotient > 32767) : quotient > 0xFFFF;
            if (overflow) {
                machine.cpu.flagV = 1;
                machine.cpu.flagN = machine.cpu.flagZ = machine.cpu.flagC = 0;
            } else {
                const uint32_t q = static_cast<uint32_t>(quotient) & 0xFFFF;
                machine.cpu.d[dn] = (static_cast<uint32_t>(remainder) << 16) | q;
                SetLogicFlags<2>(q);
            }
            EndRounded((Signed ? 150 : 133) + ea);
        }
    };
};

template <int M>
struct ChkGen {
    static void Run(uint32_t opcode) {
        const int32_t bound = SignExtend<2>(ReadEa<M, 2>(opcode & 7));
        const int32_t value = SignExtend<2>(machine.cpu.d[(opcode >> 9) & 7]);
        const uint32_t ea = static_cast<uint32_t>(EaTime(M, 2));
        machine.cpu.flagZ = machine.cpu.flagV = machine.cpu.flagC = 0;
        machine.cpu.flagN = value < 0;
        if (value < 0 || value > bound) {
            RaiseException(6, machine.cpu.pc);
            EndTrap(40 + ea);
        } else {
            EndRounded(10 + ea);
        }
    }
};

// Registers handler table[mode] for base | (Dn << 9) | field over all data modes.
void RegisterDataSourceOps(uint16_t base, const std::array<OpcodeHandler, EaModeCount>& table) {
    for (uint32_t field = 0; field < 64; ++field) {
        const int mode = DecodeEa(field);
        if (!IsDataMode(mode)) continue;
        for (uint32_t dn = 0; dn < 8; ++dn) OpcodeTable[base | (dn << 9) | field] = table[mode];
    }
}

// ---------------------------------------------------------------------------
// Decimal arithmetic. Results follow the chip's binary add or subtract with
// its decimal correction also for digits above 9.

// The chip's V for ABCD, SBCD and NBCD is not kept: V is cleared.
inline uint32_t DecimalFlags(int32_t result, bool carry) {
    machine.cpu.flagC = machine.cpu.flagX = carry;
    machine.cpu.flagN = (result >> 7) & 1;
    if (result & 0xFF) machine.cpu.flagZ = 0;
    machine.cpu.flagV = 0;
    return static_cast<uint32_t>(result) & 0xFF;
}

inline uint32_t AddDecimal(uint32_t src, uint32_t dst) {
    const int32_t x = machine.cpu.flagX;
    const int32_t binary = static_cast<int32_t>(src + dst) + x;
    int32_t result = binary;
    if (static_cast<int32_t>((src & 0xF) + (dst & 0xF)) + x > 9) result += 6;
    const bool carry = binary > 0x99;
    if (carry) result += 0x60;
    return DecimalFlags(result, carry);
}

inline uint32_t SubDecimal(uint32_t src, uint32_t dst) {
    const int32_t x = machine.cpu.flagX;
    const int32_t binary = static_cast<int32_t>(dst) - static_cast<int32_t>(src) - x;
    int32_t result = binary;
    if (static_cast<int32_t>(dst & 0xF) - static_cast<int32_t>(src & 0xF) - x < 0) result -= 6;
    if (binary < 0) result -= 0x60;
    return DecimalFlags(result, result < 0);
}

// ABCD / SBCD: Dy,Dx (register form) or -(Ay),-(Ax).
template <bool Sub, bool Memory>
void DecimalPair(uint32_t opcode) {
    const uint32_t rx = opcode & 7;
    const uint32_t ry = (opcode >> 9) & 7;
    if constexpr (Memory) {
        const uint32_t src = ReadByte(EaAddress<EaPreDec, 1>(rx));
        const uint32_t address = EaAddress<EaPreDec, 1>(ry);
        const uint32_t dst = ReadByte(address);
        WriteByte(address, Sub ? SubDecimal(src, dst) : AddDecimal(src, dst));
        EndRounded(18);
    } else {
        const uint32_t src = machine.cpu.d[rx] & 0xFF;
        const uint32_t dst = machine.cpu.d[ry] & 0xFF;
        SetDataReg<1>(ry, Sub ? SubDecimal(src, dst) : AddDecimal(src, dst));
        EndRounded(6);
    }
}

template <int M>
struct NbcdGen {
    static void Run(uint32_t opcode) {
        uint32_t address = 0;
        const uint32_t v = ReadEa<M, 1>(opcode & 7, &address);
        WriteEa<M, 1>(opcode & 7, address, SubDecimal(v, 0));
        EndRounded(M == EaDn ? 6 : 8 + EaTime(M, 1));
    }
};

// ---------------------------------------------------------------------------
// TAS: test the byte, then set its bit 7.

template <int M>
struct TasGen {
    static void Run(uint32_t opcode) {
        uint32_t address = 0;
        const uint32_t v = ReadEa<M, 1>(opcode & 7, &address);
        SetLogicFlags<1>(v);
        WriteEa<M, 1>(opcode & 7, address, v | 0x80);
        EndRounded(M == EaDn ? 4 : 14 + EaTime(M, 1));
    }
};

// Registers table[mode] for base | field over the data alterable modes.
void RegisterDataAlterableOps(uint16_t base, const std::array<OpcodeHandler, EaModeCount>& table) {
    for (uint32_t field = 0; field < 64; ++field) {
        const int mode = DecodeEa(field);
        if (IsDataAlterableMode(mode)) OpcodeTable[base | field] = table[mode];
    }
}

// ---------------------------------------------------------------------------
// MOVEP: bytes at alternate addresses from d16(An), high byte first.

template <int S, bool ToMemory>
void Movep(uint32_t opcode) {
    const uint32_t dn = (opcode >> 9) & 7;
    const uint32_t address = EaAddress<EaDisp, S>(opcode & 7);
    if constexpr (ToMemory) {
        const uint32_t v = machine.cpu.d[dn];
        for (int i = 0; i < S; ++i) WriteByte(address + 2 * i, v >> (8 * (S - 1 - i)));
    } else {
        uint32_t v = 0;
        for (int i = 0; i < S; ++i) v = (v << 8) | ReadByte(address + 2 * i);
        SetDataReg<S>(dn, v);
    }
    EndRounded(S == 4 ? 24 : 16);
}

}  // namespace

void RegisterArithOps() {
    constexpr auto modes = std::make_index_sequence<EaModeCount>{};
    static constexpr auto mulu = HandlerArray<MulGen<false>::Gen>(modes);
    static constexpr auto muls = HandlerArray<MulGen<true>::Gen>(modes);
    static constexpr auto divu = HandlerArray<DivGen<false>::Gen>(modes);
    static constexpr auto divs = HandlerArray<DivGen<true>::Gen>(modes);
    static constexpr auto chk = HandlerArray<ChkGen>(modes);
    RegisterDataSourceOps(0xC0C0, mulu);
    RegisterDataSourceOps(0xC1C0, muls);
    RegisterDataSourceOps(0x80C0, divu);
    RegisterDataSourceOps(0x81C0, divs);
    RegisterDataSourceOps(0x4180, chk);

    SetOpcodes(0xF1F8, 0xC100, Handler<DecimalPair<false, false>>);
    SetOpcodes(0xF1F8, 0xC108, Handler<DecimalPair<false, true>>);
    SetOpcodes(0xF1F8, 0x8100, Handler<DecimalPair<true, false>>);
    SetOpcodes(0xF1F8, 0x8108, Handler<DecimalPair<true, true>>);

    static constexpr auto nbcd = HandlerArray<NbcdGen>(modes);
    static constexpr auto tas = HandlerArray<TasGen>(modes);
    RegisterDataAlterableOps(0x4800, nbcd);
    RegisterDataAlterableOps(0x4AC0, tas);

    SetOpcodes(0xF1F8, 0x0108, Handler<Movep<2, false>>);
    SetOpcodes(0xF1F8, 0x0148, Handler<Movep<4, false>>);
    SetOpcodes(0xF1F8, 0x0188, Handler<Movep<2, true>>);
    SetOpcodes(0xF1F8, 0x01C8, Handler<Movep<4, true>>);
}
