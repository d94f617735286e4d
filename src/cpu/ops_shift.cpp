// Shifts and rotates (ASx, LSx, ROx, ROXx) and single-bit operations
// (BTST, BCHG, BCLR, BSET).
#include "cpu/cpu_internal.h"
#include "cpu/opcode_table.h"

namespace {

// ---------------------------------------------------------------------------
// Shifts and rotates

enum ShiftKind : int { ShiftAs = 0, ShiftLs = 1, ShiftRox = 2, ShiftRo = 3 };

// Shifts the S-byte operand v by count (0-63) and sets the condition codes.
// Works on 64-bit values so that every count up to 63 needs no extra branch.
template <int K, bool Left, int S>
inline uint32_t DoShift(uint32_t v, uint32_t count) {
    constexpr uint32_t bits = S * 8;
    constexpr uint64_t mask = SizeMask<S>;
    const uint64_t x = v;
    uint64_t result = x;
    if (count == 0) {
        machine.cpu.flagC = K == ShiftRox ? machine.cpu.flagX : 0;
        machine.cpu.flagV = 0;
        SetNZ<S>(v);
        return v;
    }
    machine.cpu.flagV = 0;
    if constexpr (K == ShiftAs || K == ShiftLs) {
        if constexpr (Left) {
            const uint64_t shifted = x << count;
            result = shifted & mask;
            machine.cpu.flagC = static_cast<uint8_t>((shifted >> bits) & 1);
            if constexpr (K == ShiftAs) {
                // V: the sign bit changed at some point, i.e. the top count + 1
                // bits of the operand are not all equal.
                if (count >= bits) {
                    machine.cpu.flagV = v != 0;
                } else {
                    const uint64_t top = x >> (bits - 1 - count);
                    machine.cpu.flagV = top != 0 && top != (uint64_t{1} << (count + 1)) - 1;
                }
            }
        } else if constexpr (K == ShiftLs) {
            result = x >> count;
            machine.cpu.flagC = static_cast<uint8_t>((x >> (count - 1)) & 1);
        } else {
            const int64_t sx = SignExtend<S>(v);
            const uint32_t c = count < bits ? count : bits;
            result = static_cast<uint64_t>(sx >> c) & mask;
            machine.cpu.flagC = static_cast<uint8_t>((sx >> (c - 1)) & 1);
        }
        machine.cpu.flagX = machine.cpu.flagC;
    } else if constexpr (K == ShiftRo) {
        const uint32_t r = count & (bits - 1);
        if constexpr (Left) {
            result = ((x << r) | (x >> (bits - r))) & mask;
            machine.cpu.flagC = static_cast<uint8_t>(result & 1);
        } else {
            result = ((x >> r) | (x << (bits - r))) & mask;
            machine.cpu.flagC = static_cast<uint8_t>((result >> (bits - 1)) & 1);
        }
    } else {
        // Rotation through X: a bits + 1 wide rotation of X:operand.
        constexpr uint64_t wideMask = (uint64_t{1} << (bits + 1)) - 1;
        const uint32_t r = count % (bits + 1);
        const uint64_t e = (static_cast<uint64_t>(machine.cpu.flagX) << bits) | x;
        uint64_t rotated;
        if constexpr (Left) rotated = ((e << r) | (e >> (bits + 1 - r))) & wideMask;
        else rotated = ((e >> r) | (e << (bits + 1 - r))) & wideMask;
        result = rotated & mask;
        machine.cpu.flagX = machine.cpu.flagC = static_cast<uint8_t>((rotated >> bits) & 1);
    }
    const uint32_t out = static_cast<uint32_t>(result);
    SetNZ<S>(out);
    return out;
}

// Data-register shift. Index bits: 1-0 kind, 2 left, 3 register count,
// 5-4 size (0 byte, 1 word, 2 long).
template <int I>
struct ShiftRegGen {
    static constexpr bool mayFault = false;
    static constexpr int kind = I & 3;
    static constexpr bool left = (I >> 2) & 1;
    static constexpr bool regCount = (I >> 3) & 1;
    static constexpr int size = 1 << (I >> 4);

    static void Run(uint32_t opcode) {
        const uint32_t reg = opcode & 7;
        const uint32_t field = (opcode >> 9) & 7;
        uint32_t count;
        if constexpr (regCount) count = machine.cpu.d[field] & 63;
        else count = field == 0 ? 8 : field;
        const uint32_t result =
            DoShift<kind, left, size>(machine.cpu.d[reg] & SizeMask<size>, count);
        SetDataReg<size>(reg, result);
        constexpr uint32_t base = size == 4 ? 8 : 6;
        const uint32_t cycles = base + 2 * count;
        if constexpr (regCount) {
            EndRounded(cycles, base);
            // Byte and word shifts by a non-zero register count leave their
            // 2 idle cycles to the next instruction; long ones never do.
            if (size != 4 && count != 0) machine.cpu.pairingCredit = 4;
        } else {
            EndRounded(cycles);
            if ((cycles & 3) == 2) machine.cpu.pairingCredit = 4;
        }
    }
};

// Memory shift: word operand, shifted by one.
template <int K, bool Left>
struct ShiftMem {
    template <int M>
    struct Gen {
        static void Run(uint32_t opcode) {
            uint32_t address = 0;
            const uint32_t v = ReadEa<M, 2>(opcode & 7, &address);
            const uint32_t result = DoShift<K, Left, 2>(v, 1);
            WriteEa<M, 2>(opcode & 7, address, result);
            EndRounded(8 + EaTime(M, 2));
        }
    };
};

template <int K, bool Left>
void RegisterShiftMem() {
    static constexpr auto table =
        HandlerArray<ShiftMem<K, Left>::template Gen>(std::make_index_sequence<EaModeCount>{});
    for (uint32_t field = 0; field < 64; ++field) {
        const int mode = DecodeEa(field);
        if (!IsMemoryAlterableMode(mode)) continue;
        OpcodeTable[0xE0C0 | (K << 9) | (Left ? 0x100 : 0) | field] = table[mode];
    }
}

// ---------------------------------------------------------------------------
// Bit operations

enum BitOp : int { BitTst = 0, BitChg = 1, BitClr = 2, BitSet = 3 };

// Tests bit n of v into Z and returns v with the operation applied.
template <int Op>
inline uint32_t ApplyBit(uint32_t v, uint32_t n) {
    const uint32_t bit = 1u << n;
    machine.cpu.flagZ = (v & bit) == 0;
    if constexpr (Op == BitChg) return v ^ bit;
    else if constexpr (Op == BitClr) return v & ~bit;
    else if constexpr (Op == BitSet) return v | bit;
    else return v;
}

// Bit number from a data register (Dynamic) or from an extension word.
template <int Op, bool Dynamic>
struct BitGen {
    template <int M>
    struct Gen {
        static void Run(uint32_t opcode) {
            const uint32_t reg = opcode & 7;
            const uint32_t number = Dynamic ? machine.cpu.d[(opcode >> 9) & 7] : FetchWord();
            constexpr int32_t extra = Dynamic ? 0 : 4;
            if constexpr (M == EaDn) {
                const uint32_t result = ApplyBit<Op>(machine.cpu.d[reg], number & 31);
                if constexpr (Op != BitTst) machine.cpu.d[reg] = result;
                EndRounded((Op == BitTst ? 6 : 8) + extra);
            } else {
                uint32_t address = 0;
                const uint32_t v = ReadEa<M, 1>(reg, &address);
                const uint32_t result = ApplyBit<Op>(v, number & 7);
                if constexpr (Op != BitTst) WriteSized<1>(address, result);
                EndRounded((Op == BitTst ? 4 : 8) + extra + EaTime(M, 1));
            }
        }
    };
};

// BTST #n,#imm: bit n mod 8 of the low byte of the second extension word.
void BtstImmImm(uint32_t) {
    const uint32_t number = FetchWord();
    const uint32_t v = FetchWord() & 0xFF;
    ApplyBit<BitTst>(v, number & 7);
    EndRounded(12);
}

template <int Op, bool Dynamic>
void RegisterBitOp() {
    static constexpr auto table =
        HandlerArray<BitGen<Op, Dynamic>::template Gen>(std::make_index_sequence<EaModeCount>{});
    for (uint32_t field = 0; field < 64; ++field) {
        const int mode = DecodeEa(field);
        bool valid;
        if constexpr (Op == BitTst) valid = IsDataMode(mode) && (Dynamic || mode != EaImm);
        else valid = IsDataAlterableMode(mode);
        if (!valid) continue;
        if constexpr (Dynamic) {
            for (uint32_t dn = 0; dn < 8; ++dn)
                OpcodeTable[0x0100 | (dn << 9) | (Op << 6) | field] = table[mode];
        } else {
            OpcodeTable[0x0800 | (Op << 6) | field] = table[mode];
        }
    }
}

}  // namespace

void RegisterShiftBitOps() {
    // Register forms: 1110 ccc d ss i tt rrr with ss = 00, 01, 10.
    static constexpr auto regTable = HandlerArray<ShiftRegGen>(std::make_index_sequence<48>{});
    for (uint32_t i = 0; i < 48; ++i) {
        const uint32_t kind = i & 3, left = (i >> 2) & 1, regCount = (i >> 3) & 1, size = i >> 4;
        const uint16_t value = static_cast<uint16_t>(0xE000 | (left << 8) | (size << 6) |
                                                     (regCount << 5) | (kind << 3));
        SetOpcodes(0xF1F8, value, regTable[i]);
    }
    RegisterShiftMem<ShiftAs, false>();
    RegisterShiftMem<ShiftAs, true>();
    RegisterShiftMem<ShiftLs, false>();
    RegisterShiftMem<ShiftLs, true>();
    RegisterShiftMem<ShiftRox, false>();
    RegisterShiftMem<ShiftRox, true>();
    RegisterShiftMem<ShiftRo, false>();
    RegisterShiftMem<ShiftRo, true>();

    RegisterBitOp<BitTst, true>();
    RegisterBitOp<BitChg, true>();
    RegisterBitOp<BitClr, true>();
    RegisterBitOp<BitSet, true>();
    RegisterBitOp<BitTst, false>();
    RegisterBitOp<BitChg, false>();
    RegisterBitOp<BitClr, false>();
    RegisterBitOp<BitSet, false>();
    OpcodeTable[0x083C] = Handler<BtstImmImm>;
}
