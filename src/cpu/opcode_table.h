// Filling the opcode table: each instruction family registers its handlers
// (ops_*.cpp); CpuInit (opcode_table.cpp) fills the table from them once.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

// Sets every opcode matching (opcode & mask) == value.
void SetOpcodes(uint16_t mask, uint16_t value, OpcodeHandler handler);

// Each instruction family registers its opcodes into OpcodeTable.
void RegisterMoveOps();
void RegisterAluOps();
void RegisterArithOps();
void RegisterShiftBitOps();
void RegisterControlOps();
void RegisterSystemOps();
