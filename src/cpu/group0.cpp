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
            if ((op & 0xF1C0) == 0x4180) return 2;  // CHK
            if ((op & 0xF1C0) == 0x41C0) return 0;  // LEA
            if ((op & 0xFFC0) == 0x4800 || (op & 0xFFC0) == 0x4AC0) return 1;  // NBCD, TAS
            if ((op & 0xFFC0) == 0x4840) return 4;                              // PEA
            if ((op & 0xFB80) == 0x4880) return (op & 0x40) ? 4 : 2;             // MOVEM
            if ((op & 0xFF80) == 0x4E80) return 4;                              // JSR, JMP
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

// Where the chip's stacked pc stands against the core's (which is past every
// extension word read so far) when the read of an operand in `mode` faults.
int32_t ReadPcOffset(int mode) {
    switch (mode) {
        case EaPreDec:
            return 2;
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
                  uint16_t& ir) {
    const int size = (op >> 12) == 1 ? 1 : (op >> 12) == 3 ? 2 : 4;
    const int src = DecodeEa(op & 0x3F);
    const uint32_t srcReg = op & 7;
    if (read) {
        stackedPc += static_cast<uint32_t>(ReadPcOffset(src));
        // A long read through (An)+ faults before the register moves.
        if (src == EaPostInc && size == 4) cpu.a[srcReg] -= 4;
        return;
    }
    const int dst = DecodeEa(((op >> 9) & 7) | ((op >> 3) & 0x38));
    const uint32_t dstReg = (op >> 9) & 7;
    // The condition codes are set before the write.
    const uint32_t mask = size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFF;
    const uint32_t sign = size == 1 ? 0x80 : size == 2 ? 0x8000 : 0x80000000;
    cpu.flagN = (value & sign) ? 1 : 0;
    cpu.flagZ = (value & mask) == 0 ? 1 : 0;
    cpu.flagV = cpu.flagC = 0;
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
        cpu.a[dstReg] -= static_cast<uint32_t>(size);
    } else if (dst == EaPreDec) {
        if (size == 4) {
            // The low word is written first, before the register moves.
            cpu.a[dstReg] += 4;
            address += 2;
        } else {
            // The next instruction word is already in the instruction register.
            ir = PeekWord(stackedPc - 2);
        }
    }
}

}  // namespace

void Group0Progress(uint16_t access, uint32_t& address, uint32_t value, uint32_t& stackedPc,
                    uint16_t& ir) {
    const uint32_t op = ir;
    const bool read = (access & AccessRead) != 0;
    const uint32_t line = op >> 12;
    if (line >= 1 && line <= 3) {
        MoveProgress(op, read, address, value, stackedPc, ir);
        return;
    }
    if ((op & 0xFFF8) == 0x4E58) {  // UNLK
        stackedPc += 2;
        return;
    }
    const int mode = DecodeEa(op & 0x3F);
    const uint32_t reg = op & 7;
    const int size = OperandSize(op);
    stackedPc += static_cast<uint32_t>(ReadPcOffset(mode));
    if (mode == EaPostInc && size == 4) cpu.a[reg] -= 4;
}
