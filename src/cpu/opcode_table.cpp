#include "cpu/opcode_table.h"

#include "cpu/cpu_internal.h"

void SetOpcodes(uint16_t mask, uint16_t value, OpcodeHandler handler) {
    for (uint32_t op = 0; op < 65536; ++op)
        if ((op & mask) == value) OpcodeTable[op] = handler;
}

namespace {

void IllegalHandler(uint32_t) { InstructionException(4); }
void LineAHandler(uint32_t) { InstructionException(10); }
void LineFHandler(uint32_t) { InstructionException(11); }

void FillDefaultOpcodes() {
    for (uint32_t op = 0; op < 65536; ++op) {
        const uint32_t line = op >> 12;
        OpcodeTable[op] = line == 0xA   ? Handler<LineAHandler>
                          : line == 0xF ? Handler<LineFHandler>
                                        : Handler<IllegalHandler>;
    }
}

}  // namespace

int CpuInit() {
    FillDefaultOpcodes();
    RegisterMoveOps();
    RegisterAluOps();
    RegisterArithOps();
    RegisterShiftBitOps();
    RegisterControlOps();
    RegisterSystemOps();
    return 0;
}
