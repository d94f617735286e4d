// The disassembler: one line of assembler text per 68000 instruction, read
// from emulated memory through the debugger's read, for the debugger page.
#pragma once

#include <cstdint>
#include <string>

struct Disassembler {
    uint32_t disasmAddress = 0;   // 24-bit address of the next word to read
    int instructionLength = 0;    // bytes of the instruction being formatted
    uint16_t currentOpcode = 0;   // the opcode being formatted
    std::string operandText;      // the operand formatted last
    std::string instructionText;  // the complete line
};

extern Disassembler disassembler;

// Formats the instruction at disasmAddress, leaves disasmAddress at the next
// one and returns the text.
const std::string& DisassembleNext();
// The same at `address`; returns the address of the following instruction.
uint32_t DisassembleAt(uint32_t address);
void SetDisassemblyAddress(uint32_t address);
uint32_t GetDisassemblyAddress();
