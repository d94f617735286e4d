// Filling the opcode table: each instruction family registers its handlers
// (ops_*.cpp) with SetOpcodes; CpuInit (opcode_table.cpp) calls them once.
#pragma once

// Each instruction family registers its opcodes into OpcodeTable.
void RegisterMoveOps();
void RegisterAluOps();
void RegisterArithOps();
void RegisterShiftBitOps();
void RegisterControlOps();
void RegisterSystemOps();
