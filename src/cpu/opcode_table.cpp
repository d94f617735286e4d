#include "cpu/opcode_table.h"

#include "cpu/cpu_internal.h"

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
