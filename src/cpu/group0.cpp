// Bus and address errors of data accesses: how far the running instruction
// had come at the faulting bus cycle, as the MC68000 leaves it. The core runs
// an instruction's steps in its own order; what the chip had done by the
// faulting cycle differs by instruction, operand mode and size, and is put
// right here, on the rare fault path, instead of in every handler.
#include "cpu/cpu_internal.h"

namespace {

// Operand size in bytes of an instruction whose memory operand is the
// effective address in bits 5-0 (0 when it has none there).
int OperandSize(uint32_t op) {
    const uint32_t line = op >> 12;
    const uint32_t sizeBits = (op >> 6) & 3;
    const int bySizeBits = sizeBits == 0 ? 1 : sizeBits == 1 ? 2 : sizeBits == 2 ? 4 : 0;
    switch (line) {
        case 0x0:
            if ((op & 0x0100) || (op & 0x0F00) == 0x0800) return 1;  // bit operations
            return bySizeBits;
        case 0x4:
            if ((op & 0xF1C0) == 0x4180) return 2;                             // CHK
            if ((op & 0xF1C0) == 0x41C0) return 0;                             // LEA
            if ((op & 0xFFC0) == 0x4800 || (op & 0xFFC0) == 0x4AC0) return 1;  // NBCD, TAS
            if ((op & 0xFFC0) == 0x4840) return 4;                             // PEA
            if ((op & 0xFB80) == 0x4880) return (op & 0x40) ? 4 : 2;           // MOVEM
            if ((op & 0xFF80) == 0x4E80) return 4;                             // JSR, JMP
            if (sizeBits == 3) return 2;  // MOVE from SR, to CCR, to SR
            return bySizeBits;
        case 0x5:
            return sizeBits == 3 ? 1 : bySizeBits;  // Scc; ADDQ, SUBQ
        case 0x8:
        case 0x9:
        case 0xB:
        case 0xC:
        case 0xD: {
            const uint32_t opmode = (op >> 6) & 7;
            if (opmode == 3) return 2;  // DIVU, MULU, SUBA.W, CMPA.W, ADDA.W
            if (opmode == 7) return (line == 0x8 || line == 0xC) ? 2 : 4;
            return 1 << (opmode & 3);
        }
        case 0xE:
            return 2;  // memory shifts
        default:
            return 0;
    }
}

// Extension words of an addressing mode.
int ExtensionWords(int mode) {
    switch (mode) {
        case EaDisp:
        case EaIndex:
        case EaAbsW:
        case EaPcDisp:
        case EaPcIndex:
            return 1;
        case EaAbsL:
            return 2;
        default:
            return 0;
    }
}

// Idle cycles the chip spends computing an address before its access.
int AddressIdle(int mode) {
    return (mode == EaPreDec || mode == EaIndex || mode == EaPcIndex) ? 2 : 0;
}

// Words read from memory for an operand of `size` bytes.
int OperandWords(int size) { return size == 4 ? 2 : 1; }

// Extension words that come before the effective address's own: the
// immediate operand of line 0 (a single word for static bit operations) and
// the register mask of MOVEM.
int LeadingWords(uint32_t op) {
    const uint32_t line = op >> 12;
    if (line == 0) {
        if (op & 0x0100) return (op & 0x0038) == 0x0008 ? 1 : 0;  // MOVEP's displacement
        if ((op & 0x0F00) == 0x0800) return 1;
        return ((op >> 6) & 3) == 2 ? 2 : 1;
    }
    if ((op & 0xFB80) == 0x4880) return 1;
    return 0;
}

// The chip's cycles of an instruction whose only memory operand is the
// effective address in bits 5-0, up to and including the faulting access: its
// extension words, the address computation, then the operand read. A write
// that faults (a bus error) comes after the read and the prefetch.
int32_t OperandCycles(uint32_t op, int mode, int size, bool read) {
    int32_t cycles = 4 * (LeadingWords(op) + ExtensionWords(mode)) + AddressIdle(mode) + 4;
    if (!read) cycles += 4 * OperandWords(size) + 4;
    return cycles;
}

// Where the chip's stacked pc stands against the core's (which is past every
// extension word read so far) when the read of an operand of `size` bytes in
// `mode` faults.
int32_t ReadPcOffset(int mode, int size) {
    switch (mode) {
        case EaPreDec:
            return size == 4 ? 0 : 2;
        case EaDisp:
        case EaIndex:
        case EaPcDisp:
        case EaPcIndex:
            return -2;
        default:
            return 0;
    }
}

// MOVE: the source read or the destination write faulted.
void MoveProgress(uint32_t op, bool read, uint32_t& address, uint32_t value, uint32_t& stackedPc,
                  uint16_t& ir, int32_t& cycles) {
    const int size = (op >> 12) == 1 ? 1 : (op >> 12) == 3 ? 2 : 4;
    const int src = DecodeEa(op & 0x3F);
    const uint32_t srcReg = op & 7;
    if (read) {
        cycles = 4 * ExtensionWords(src) + AddressIdle(src) + 4;
        stackedPc += static_cast<uint32_t>(ReadPcOffset(src, size));
        // A long read through (An)+ faults before the register moves.
        if (src == EaPostInc && size == 4) machine.cpu.a[srcReg] -= 4;
        return;
    }
    const int dst = DecodeEa(((op >> 9) & 7) | ((op >> 3) & 0x38));
    const uint32_t dstReg = (op >> 9) & 7;
    // The whole source, then the destination's extension words and address
    // computation; -(An) prefetches before its write, and abs.L has fetched
    // only its first word when the source was in memory.
    const bool fromMemory = src >= EaInd && src != EaImm;
    cycles = 4 * ExtensionWords(src) + AddressIdle(src);
    if (src == EaImm || fromMemory) cycles += 4 * OperandWords(size);
    switch (dst) {
        case EaDisp:
        case EaAbsW:
        case EaPreDec:
            cycles += 4;
            break;
        case EaIndex:
            cycles += 6;
            break;
        case EaAbsL:
            cycles += fromMemory ? 4 : 8;
            break;
        default:
            break;
    }
    cycles += 4;
    // The condition codes as far as they were set before the write. A long
    // from a register sets N and Z from its high word first (V and C kept)
    // and from the whole long later: a write to (An) or (An)+ comes before
    // either step, one to d16(An) or d8(An,Xn) between them. A long read from
    // memory has set them from its low word when it is written to (An), (An)+
    // or abs.L, from the whole long otherwise.
    if (size != 4) {
        const uint32_t mask = size == 1 ? 0xFF : 0xFFFF;
        const uint32_t sign = size == 1 ? 0x80 : 0x8000;
        machine.cpu.flagN = (value & sign) ? 1 : 0;
        machine.cpu.flagZ = (value & mask) == 0 ? 1 : 0;
        machine.cpu.flagV = machine.cpu.flagC = 0;
    } else if (dst == EaInd || dst == EaPostInc || (fromMemory && dst == EaAbsL)) {
        if (fromMemory) {
            machine.cpu.flagN = (value >> 15) & 1;
            machine.cpu.flagZ = (value & 0xFFFF) == 0 ? 1 : 0;
            machine.cpu.flagV = machine.cpu.flagC = 0;
        }
    } else if (!fromMemory && (dst == EaDisp || dst == EaIndex)) {
        machine.cpu.flagN = static_cast<uint8_t>(value >> 31);
        machine.cpu.flagZ = (value >> 16) == 0 ? 1 : 0;
    } else {
        machine.cpu.flagN = static_cast<uint8_t>(value >> 31);
        machine.cpu.flagZ = value == 0 ? 1 : 0;
        machine.cpu.flagV = machine.cpu.flagC = 0;
    }
    switch (dst) {
        case EaInd:
        case EaPostInc:
        case EaPreDec:
            stackedPc += 2;
            break;
        case EaAbsL:
            if (src >= EaInd && src != EaImm) stackedPc -= 2;
            break;
        default:
            break;
    }
    if (dst == EaPostInc) {
        machine.cpu.a[dstReg] -= static_cast<uint32_t>(size);
    } else if (dst == EaPreDec) {
        if (size == 4) {
            // The low word is written first, before the register moves.
            machine.cpu.a[dstReg] += 4;
            address += 2;
        } else {
            // The next instruction word is already in the instruction register.
            ir = PeekWord(stackedPc - 2);
        }
    }
}

}  // namespace

void Group0Progress(uint16_t access, uint32_t& address, uint32_t value, uint32_t& stackedPc,
                    uint16_t& ir, int32_t charged, int32_t& cycles) {
    const uint32_t op = ir;
    const bool read = (access & AccessRead) != 0;
    const uint32_t line = op >> 12;
    if (line >= 1 && line <= 3) {
        MoveProgress(op, read, address, value, stackedPc, ir, cycles);
        return;
    }
    if ((op & 0xFFF8) == 0x4E58) {  // UNLK
        cycles = 4;
        stackedPc += 2;
        return;
    }
    if ((op & 0xFB80) == 0x4880) {
        // MOVEM: the register list word is in; a long to -(An) starts with the
        // low word. An itself only changes at the end.
        const int mode = DecodeEa(op & 0x3F);
        const int32_t step = (op & 0x40) ? 8 : 4;
        // The transfers already made are charged; the -(An) form has also
        // charged the faulting one's time before its write.
        const int32_t done = charged - (mode == EaPreDec ? step : 0);
        cycles = 4 * (1 + ExtensionWords(mode)) + (mode == EaPreDec ? 0 : AddressIdle(mode)) + 4 +
                 (done > 0 ? done : 0);
        stackedPc += 2;
        if ((op & 0x0438) == 0x0020 && (op & 0x40)) address += 2;
        return;
    }
    if ((op & 0xB130) == 0x9100 && (op & 0x00C0) != 0x00C0 && (op & 0x0008)) {
        // ADDX, SUBX -(Ay),-(Ax): a long is read low word first, before the
        // register moves. The second read comes after the whole first operand.
        const uint32_t ry = op & 7;
        const uint32_t rx = (op >> 9) & 7;
        const int size = 1 << ((op >> 6) & 3);
        const bool first = machine.cpu.a[ry] == address;
        cycles = 2 + 4 + (first ? 0 : 4 * OperandWords(size));
        if (!read) cycles += 4 * OperandWords(size) + 4;
        stackedPc += 2;
        if (size == 4) {
            machine.cpu.a[first ? ry : rx] += 4;
            address += 2;
        }
        return;
    }
    if ((op & 0xF138) == 0xB108 && (op & 0x00C0) != 0x00C0) {
        // CMPM (Ay)+,(Ax)+: when the second read faults, Ax has not moved.
        // When the first faults, a long has moved Ay by one word only.
        stackedPc += 2;
        const uint32_t ry = op & 7;
        const uint32_t rx = (op >> 9) & 7;
        const uint32_t size = 1u << ((op >> 6) & 3);
        if (machine.cpu.a[ry] - size == address) {
            cycles = 4;
            if (size == 4) machine.cpu.a[ry] -= 2;
        } else {
            cycles = 4 * OperandWords(static_cast<int>(size)) + 4;
            machine.cpu.a[rx] -= size;
        }
        return;
    }
    const int mode = DecodeEa(op & 0x3F);
    const uint32_t reg = op & 7;
    const int size = OperandSize(op);
    cycles = OperandCycles(op, mode, size, read);
    stackedPc += static_cast<uint32_t>(ReadPcOffset(mode, size));
    if (mode == EaPostInc && size == 4) machine.cpu.a[reg] -= 4;
}

int32_t FetchErrorCycles(uint16_t op) {
    if ((op & 0xFF00) == 0x6100) return 14;  // BSR: the return address is pushed first
    if ((op & 0xF000) == 0x6000 || (op & 0xF0F8) == 0x50C8) return 6;  // Bcc, BRA, DBcc
    if ((op & 0xFF80) == 0x4E80) {                                     // JSR, JMP
        switch (DecodeEa(op & 0x3F)) {
            case EaInd:
                return 4;
            case EaIndex:
            case EaPcIndex:
                return 10;
            case EaAbsL:
                return 8;
            default:
                return 6;
        }
    }
    if (op == 0x4E75) return 12;                  // RTS
    if (op == 0x4E73 || op == 0x4E77) return 16;  // RTE, RTR
    return 4;
}
