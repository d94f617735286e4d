// Table-driven 68000 disassembler: opcode bits 15-6 choose the formatter of
// an instruction family, the six-bit effective-address field chooses the
// formatter of an operand. Every word is read through CpuDebugReadWord, so
// unmapped memory reads as 0xFFFF and I/O registers through their handlers.
#include "debugger/disassembler.h"

#include <cstdarg>
#include <cstdio>

#include "cpu/cpu.h"

// The one working state behind every function here. DisassembleNext loads the opcode into it,
// formatters advance disasmAddress and instructionLength as they consume words, operand formatters
// leave operandText, and Emit leaves instructionText. Because all of it is shared, two
// disassemblies cannot be interleaved, and whoever moves the address also moves the place where
// the next call continues.
Disassembler disassembler;

namespace {

constexpr uint32_t AddressMask = 0xFFFFFF;

using Formatter = void (*)();
using OperandFormatter = void (*)(int reg);

// Indexed by opcode >> 6. For 0x4E71 the index is 0x139, which holds FormatMisc; that in turn uses
// the low six bits, 0x31, to reach MiscNop.
Formatter FormatterTable[1024];
OperandFormatter OperandFormatterTable[64];
Formatter MiscFormatterTable[64];
// Bytes of an immediate operand (1, 2 or 4), with the same index as FormatterTable. It is needed
// because operand formatters receive only a register number and cannot see the operation size.
uint8_t ImmediateSizeTable[1024];

// Two characters per register, so register i starts at offset 2 * i; a0 is number 8, at offset 16.
const char RegisterNames[] = "d0d1d2d3d4d5d6d7a0a1a2a3a4a5a6a7";

Disassembler& D = disassembler;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 159 characters is cut off by vsnprintf rather than written past the buffer. The
// result is a separate string, so it survives later calls.
std::string Format(const char* format, ...) {
    char buffer[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The next extension word.
uint16_t Word() {
    // Reading consumes the word: the address moves on, wrapping at 24 bits, and the length grows
    // by 2. Formatters must therefore read in instruction-stream order, and exactly as many words
    // as the instruction has, or the following line starts in the wrong place.
    const uint16_t w = CpuDebugReadWord(D.disasmAddress);
    D.disasmAddress = (D.disasmAddress + 2) & AddressMask;
    D.instructionLength += 2;
    return w;
}

uint32_t Long() {
    // The high word is stored first in its own statement, since the operands of | have no fixed
    // evaluation order and both sides would read the stream.
    const uint32_t high = Word();
    return (high << 16) | Word();
}

int Op() { return D.currentOpcode; }
int RegLow() { return Op() & 7; }
int RegHigh() { return (Op() >> 9) & 7; }
int EaField() { return Op() & 0x3F; }
int EaMode() { return (Op() >> 3) & 7; }
int SizeBits() { return (Op() >> 6) & 3; }

char Sign(int value) { return value < 0 ? '-' : '+'; }
// Used with Sign to print displacements as signed hex, so 0xFFFC shows as -$4. Callers pass
// sign-extended bytes or words, so negating an int cannot overflow; -32768 gives 8000.
unsigned Magnitude(int value) { return static_cast<unsigned>(value < 0 ? -value : value); }

// Operand formatters, one per addressing mode; each leaves operandText.
void OperandDataRegister(int n) { D.operandText = Format("d%d", n); }
void OperandAddressRegister(int n) { D.operandText = Format("a%d", n); }
void OperandIndirect(int n) { D.operandText = Format("(a%d)", n); }
void OperandPostIncrement(int n) { D.operandText = Format("(a%d)+", n); }
void OperandPreDecrement(int n) { D.operandText = Format("-(a%d)", n); }
void OperandDisplacement(int n) {
    const int d = static_cast<int16_t>(Word());
    D.operandText = Format("%c$%X(a%d)", Sign(d), Magnitude(d), n);
}
void OperandIndexed(int n) {
    // In the extension word bit 15 picks an address or data index register, bits 14-12 its number,
    // bit 11 long or word, and the low byte is a signed displacement. With n = 0, 0x1804 gives
    // +$4(a0,d1.l).
    const uint16_t ext = Word();
    const int d = static_cast<int8_t>(ext & 0xFF);
    D.operandText = Format("%c$%X(a%d,%c%d.%c)", Sign(d), Magnitude(d), n,
                           (ext & 0x8000) ? 'a' : 'd', (ext >> 12) & 7, (ext & 0x0800) ? 'l' : 'w');
}
void OperandAbsoluteWord(int) {
    const uint16_t w = Word();
    // The processor sign-extends short absolute addresses, so values from 0x8000 up get an FFFF
    // prefix: 0x8000 prints as $FFFF8000.W, while 0x1234 prints as $1234.W.
    D.operandText = Format("$%s%X.W", (w & 0x8000) ? "FFFF" : "", w);
}
void OperandAbsoluteLong(int) { D.operandText = Format("$%X", Long()); }
void OperandPcDisplacement(int) {
    // PC-relative addresses count from the extension word itself, so the base is taken before
    // Word() moves past it. With the extension word at 0x1002 holding 0x0010, the target is
    // 0x1012.
    const uint32_t base = D.disasmAddress;
    const int d = static_cast<int16_t>(Word());
    // A negative d wraps in unsigned arithmetic, and the mask brings the sum back to a 24-bit
    // address.
    D.operandText = Format("$%X(pc)", (base + d) & AddressMask);
}
void OperandPcIndexed(int) {
    const uint32_t base = D.disasmAddress;
    const uint16_t ext = Word();
    const int d = static_cast<int8_t>(ext & 0xFF);
    D.operandText = Format("$%X(pc,%c%d)", (base + d) & AddressMask, (ext & 0x8000) ? 'a' : 'd',
                           (ext >> 12) & 7);
}
// Reads an immediate of the size BuildTables recorded for this opcode group. A byte immediate
// still occupies a whole word, with its value in the low half, so the stream always moves by 2 or
// 4.
uint32_t Immediate() {
    const int size = ImmediateSizeTable[Op() >> 6];
    if (size == 1) return Word() & 0xFF;
    if (size == 2) return Word();
    return Long();
}
void OperandImmediate(int) { D.operandText = Format("#$%X", Immediate()); }
void OperandUndefined(int) { D.operandText = "????"; }

// Formats the operand of an effective-address field and returns its text.
std::string Operand(int ea) {
    OperandFormatterTable[ea & 0x3F](ea & 7);
    return D.operandText;
}

void Emit(const std::string& text) { D.instructionText = text; }

// Shows the opcode as plain data. It is the fallback for groups without a formatter and reads no
// further words, so the next line starts 2 bytes on.
void DcWord() { Emit(Format("dc.w    $%X", Op())); }
void Undefined() { Emit("????"); }

// ORI, ANDI, SUBI, ADDI, EORI, CMPI by bits 11-9.
const char* const ImmediateMnemonics[8][3] = {
    {"ori.b ", "ori.w ", "ori.l "}, {"andi.b", "andi.w", "andi.l"}, {"subi.b", "subi.w", "subi.l"},
    {"addi.b", "addi.w", "addi.l"}, {nullptr, nullptr, nullptr},    {"eori.b", "eori.w", "eori.l"},
    {"cmpi.b", "cmpi.w", "cmpi.l"}, {nullptr, nullptr, nullptr}};

void FormatImmediate() {
    const int op = RegHigh();
    const int size = SizeBits();
    // Operations 4 and 7 and size 3 have no mnemonic; BuildTables sends none of them here, which
    // keeps the null entries and the missing fourth column out of reach.
    const char* mnemonic = ImmediateMnemonics[op][size];
    // Field 0x3C would normally mean an immediate operand, which cannot be a destination. For ORI,
    // ANDI and EORI it names the status register instead: ccr at byte size, sr at word size.
    // 0x007C followed by 0x0700 is ORI of $700 to sr.
    if (EaField() == 0x3C && (op == 0 || op == 1 || op == 5) && size < 2) {
        const uint32_t value = size == 0 ? (Word() & 0xFF) : Word();
        Emit(Format("%s   #$%X,%s", mnemonic, value, size == 0 ? "ccr" : "sr"));
        return;
    }
    // The immediate precedes the destination's extension words in the stream. It is read in its
    // own statement because the evaluation order of function arguments is unspecified, and a swap
    // would exchange the two values.
    const uint32_t value = Immediate();
    Emit(Format("%s  #$%X,%s", mnemonic, value, Operand(EaField()).c_str()));
}

const char* const BitMnemonics[4] = {"btst", "bchg", "bclr", "bset"};

void FormatBitStatic() {
    // The bit number comes before any extension words of the operand, hence the separate read. For
    // bit instructions SizeBits() selects the operation, not a size.
    const uint32_t bit = Word() & 0xFF;
    Emit(Format("%s    #$%X,%s", BitMnemonics[SizeBits()], bit, Operand(EaField()).c_str()));
}

void FormatBitDynamic() {
    // Bit operations have no address-register form, and that encoding is MOVEP. Bit 7 set means
    // register to memory, bit 6 means long. A zero displacement is left out of the text, and the
    // word form is printed without a suffix.
    if (EaMode() == 1) {  // MOVEP
        const int d = static_cast<int16_t>(Word());
        const std::string memory = d == 0 ? Format("(a%d)", RegLow())
                                          : Format("%c$%X(a%d)", Sign(d), Magnitude(d), RegLow());
        const char* size = (Op() & 0x40) ? ".l" : "  ";
        if (Op() & 0x80) Emit(Format("movep%s d%d,%s", size, RegHigh(), memory.c_str()));
        else Emit(Format("movep%s %s,d%d", size, memory.c_str(), RegHigh()));
        return;
    }
    const char* m = BitMnemonics[SizeBits()];
    Emit(Format("%s    d%d,%s", m, RegHigh(), Operand(EaField()).c_str()));
}

void FormatMove() {
    static const char* const mnemonics[4] = {nullptr, "move.b", "move.l", "move.w"};
    // The source is formatted first because its extension words come first, and the copy is kept
    // since the destination reuses D.operandText.
    const std::string source = Operand(EaField());
    // The destination field is stored reversed, register in bits 11-9 and mode in bits 8-6, so it
    // is rearranged into the usual mode-register order. For 0x2040 this gives 8, mode 1 register
    // 0, and the line reads move.l d0,a0.
    const int destination = ((Op() >> 3) & 0x38) | RegHigh();
    // MOVE has its own size code in bits 13-12: 1 is byte, 3 is word and 2 is long, unlike the 0,
    // 1, 2 order of SizeBits().
    Emit(Format("%s  %s,%s", mnemonics[(Op() >> 12) & 3], source.c_str(),
                Operand(destination).c_str()));
}

// NEGX, CLR, NEG, NOT, TST by bits 11-9, and the status-register moves of
// their size-3 slots.
void FormatSingleOperand() {
    static const char* const mnemonics[6][3] = {
        {"negx.b", "negx.w", "negx.l"}, {"clr.b ", "clr.w ", "clr.l "},
        {"neg.b ", "neg.w ", "neg.l "}, {"not.b ", "not.w ", "not.l "},
        {nullptr, nullptr, nullptr},    {"tst.b ", "tst.w ", "tst.l "}};
    const int group = RegHigh();
    const int size = SizeBits();
    if (size == 3) {
        const std::string ea = Operand(EaField());
        switch (group) {
            case 0:
                Emit(Format("move.w  sr,%s", ea.c_str()));
                return;
            case 1:
                Emit(Format("move.b  ccr,%s", ea.c_str()));
                return;
            case 2:
                Emit(Format("move.b  %s,ccr", ea.c_str()));
                return;
            default:
                // Only group 3 gets here: group 5 with size 3 goes to FormatTasIllegal, and groups
                // 4, 6 and 7 have other formatters.
                Emit(Format("move.w  %s,sr", ea.c_str()));
                return;
        }
    }
    const char* m = mnemonics[group][size];
    Emit(Format("%s  %s", m, Operand(EaField()).c_str()));
}

void FormatChk() { Emit(Format("chk     %s,d%d", Operand(EaField()).c_str(), RegHigh())); }
void FormatLea() { Emit(Format("lea     %s,a%d", Operand(EaField()).c_str(), RegHigh())); }
void FormatNbcd() { Emit(Format("nbcd.b  %s", Operand(EaField()).c_str())); }

void FormatSwapPea() {
    if (EaMode() == 0) Emit(Format("swap    d%d", RegLow()));
    else Emit(Format("pea     %s", Operand(EaField()).c_str()));
}

// A register list from a MOVEM mask (bit 0 = d0 ... bit 15 = a7).
std::string RegisterList(uint16_t mask) {
    std::string list;
    for (int i = 0; i < 16;) {
        if (!(mask & (1 << i))) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < 16 && (mask & (1 << (last + 1)))) ++last;
        if (!list.empty()) list += '/';
        list.append(RegisterNames + 2 * i, 2);
        if (last > i) {
            list += '-';
            list.append(RegisterNames + 2 * last, 2);
        }
        // Continues after the run; bit last + 1 is either clear or past the end, so no register is
        // listed twice.
        i = last + 1;
    }
    return list;
}

// Turns the predecrement form of a MOVEM mask, where bit 0 is a7 and bit 15 is d0, into the order
// RegisterList expects. 0xC000 becomes 0x0003, which is d0-d1.
uint16_t Reverse16(uint16_t mask) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i)
        if (mask & (1 << i)) r |= static_cast<uint16_t>(1 << (15 - i));
    return r;
}

void FormatExtMovemStore() {
    const bool isLong = Op() & 0x40;
    // EXT and MOVEM to memory share these groups. EXT is the data-register mode and has no mask
    // word, so it must be handled before the mask is read.
    if (EaMode() == 0) {
        Emit(Format("ext.%c   d%d", isLong ? 'l' : 'w', RegLow()));
        return;
    }
    // The mask directly follows the opcode and so is read before the operand's own extension
    // words. Only predecrement mode stores it reversed.
    const uint16_t mask = Word();
    const char* m = isLong ? "movem.l" : "movem.w";
    if (EaMode() == 4) {
        Emit(Format("%s %s,-(a%d)", m, RegisterList(Reverse16(mask)).c_str(), RegLow()));
        return;
    }
    const std::string list = RegisterList(mask);
    Emit(Format("%s %s,%s", m, list.c_str(), Operand(EaField()).c_str()));
}

void FormatMovemLoad() {
    // Read ahead of the operand for the same stream order. When loading, the mask has bit 0 as d0
    // in every mode, so it needs no reversal.
    const uint16_t mask = Word();
    const std::string ea = Operand(EaField());
    Emit(Format("%s %s,%s", (Op() & 0x40) ? "movem.l" : "movem.w", ea.c_str(),
                RegisterList(mask).c_str()));
}

void FormatTasIllegal() {
    // 0x4AFC lies inside the TAS group, where it would decode as an immediate operand, so the
    // exact opcode is tested first.
    if (Op() == 0x4AFC) Emit("illegal");
    else Emit(Format("tas     %s", Operand(EaField()).c_str()));
}

void FormatJsr() { Emit(Format("jsr     %s", Operand(EaField()).c_str())); }
void FormatJmp() { Emit(Format("jmp     %s", Operand(EaField()).c_str())); }

void FormatMisc() { MiscFormatterTable[Op() & 0x3F](); }

void MiscTrap() { Emit(Format("trap    #%d", Op() & 15)); }
void MiscLink() {
    const int d = static_cast<int16_t>(Word());
    Emit(Format("link    a%d,%c#$%X", RegLow(), Sign(d), Magnitude(d)));
}
void MiscUnlk() { Emit(Format("unlk    a%d", RegLow())); }
void MiscToUsp() { Emit(Format("move.l  a%d,usp", RegLow())); }
void MiscFromUsp() { Emit(Format("move.l  usp,a%d", RegLow())); }
void MiscReset() { Emit("reset"); }
void MiscNop() { Emit("nop"); }
void MiscStop() { Emit(Format("stop    #$%4X", Word())); }
void MiscRte() { Emit("rte"); }
void MiscRtd() {
    const int d = static_cast<int16_t>(Word());
    Emit(Format("rtd     %c#$%X", Sign(d), Magnitude(d)));
}
void MiscRts() { Emit("rts"); }
void MiscTrapv() { Emit("trapv"); }
void MiscRtr() { Emit("rtr"); }
const char* ControlRegister(int code) {
    switch (code) {
        case 0x000:
            return "sfc";
        case 0x001:
            return "dfc";
        case 0x800:
            return "usp";
        case 0x801:
            return "vbr";
        default:
            return "???";
    }
}
void MiscMovec() {
    const uint16_t ext = Word();
    const char kind = (ext & 0x8000) ? 'a' : 'd';
    const int n = (ext >> 12) & 7;
    const char* control = ControlRegister(ext & 0xFFF);
    // Bit 0 gives the direction: 0x4E7B writes the control register and 0x4E7A reads it. The
    // extension word holds the general register in its top four bits and the control register code
    // in the low twelve.
    if (Op() & 1) Emit(Format("movec   %c%d,%s", kind, n, control));
    else Emit(Format("movec   %s,%c%d", control, kind, n));
}

void FormatQuick() {
    static const char* const mnemonics[2][3] = {{"addq.b", "addq.w", "addq.l"},
                                                {"subq.b", "subq.w", "subq.l"}};
    // The three-bit count has no use for zero, so 0 encodes 8: 0x5048 is addq.w #8,a0.
    const int count = RegHigh() == 0 ? 8 : RegHigh();
    Emit(Format("%s  #%d,%s", mnemonics[(Op() >> 8) & 1][SizeBits()], count,
                Operand(EaField()).c_str()));
}

const char* const SccMnemonics[16] = {"st ", "sf ", "shi", "sls", "scc", "scs", "sne", "seq",
                                      "svc", "svs", "spl", "smi", "sge", "slt", "sgt", "sle"};
const char* const DbccMnemonics[16] = {"dbt ", "dbra", "dbhi", "dbls", "dbcc", "dbcs",
                                       "dbne", "dbeq", "dbvc", "dbvs", "dbpl", "dbmi",
                                       "dbge", "dblt", "dbgt", "dble"};

void FormatSccDbcc() {
    const int condition = (Op() >> 8) & 15;
    // Scc cannot target an address register, and that mode encodes DBcc, whose displacement counts
    // from its own extension word; the base is therefore saved before the read.
    if (EaMode() == 1) {
        const uint32_t base = D.disasmAddress;
        const int d = static_cast<int16_t>(Word());
        Emit(Format("%s    d%d,$%X", DbccMnemonics[condition], RegLow(), (base + d) & AddressMask));
        return;
    }
    Emit(Format("%s     %s", SccMnemonics[condition], Operand(EaField()).c_str()));
}

void FormatBranch() {
    static const char* const mnemonics[16] = {"bra", "bsr", "bhi", "bls", "bcc", "bcs",
                                              "bne", "beq", "bvc", "bvs", "bpl", "bmi",
                                              "bge", "blt", "bgt", "ble"};
    const char* m = mnemonics[(Op() >> 8) & 15];
    const uint32_t base = D.disasmAddress;  // opcode address + 2
    const int8_t d8 = static_cast<int8_t>(Op() & 0xFF);
    // A zero byte in the opcode means that a displacement word follows; any other value is the
    // signed short distance. 0x60FE at 0x1000 has base 0x1002 and distance -2, so it branches to
    // itself at $1000.
    if (d8 != 0) {
        Emit(Format("%s.s   $%X", m, (base + d8) & AddressMask));
        return;
    }
    const int d = static_cast<int16_t>(Word());
    Emit(Format("%s     $%X", m, (base + d) & AddressMask));
}

void FormatMoveq() {
    // MOVEQ requires bit 8 to be clear, and the table index reaches that bit only as part of the
    // group, so the formatter checks it here. The immediate is shown as its raw byte: 0x70FF
    // prints #$FF although the register receives -1.
    if (Op() & 0x100) {
        DcWord();
        return;
    }
    Emit(Format("moveq   #$%X,d%d", Op() & 0xFF, RegHigh()));
}

// OR, SUB, CMP, AND, ADD by line; opmode from bits 8-6.
const char* LogicMnemonic(int line, int size) {
    static const char* const table[16][3] = {{},
                                             {},
                                             {},
                                             {},
                                             {},
                                             {},
                                             {},
                                             {},
                                             {"or.b ", "or.w ", "or.l "},
                                             {"sub.b", "sub.w", "sub.l"},
                                             {},
                                             {"cmp.b", "cmp.w", "cmp.l"},
                                             {"and.b", "and.w", "and.l"},
                                             {"add.b", "add.w", "add.l"},
                                             {},
                                             {}};
    return table[line][size];
}

int Line() { return (Op() >> 12) & 15; }
int OpMode() { return (Op() >> 6) & 7; }

void FormatToRegister() {
    Emit(Format("%s   %s,d%d", LogicMnemonic(Line(), OpMode()), Operand(EaField()).c_str(),
                RegHigh()));
}

void FormatToMemory() {
    // Opmodes 4, 5 and 6 are the byte, word and long forms with the data register as source, so
    // subtracting 4 gives the size index.
    Emit(Format("%s   d%d,%s", LogicMnemonic(Line(), OpMode() - 4), RegHigh(),
                Operand(EaField()).c_str()));
}

void FormatAddressArithmetic() {
    static const char* const mnemonics[16][2] = {{}, {},
                                                 {}, {},
                                                 {}, {},
                                                 {}, {},
                                                 {}, {"suba.w", "suba.l"},
                                                 {}, {"cmpa.w", "cmpa.l"},
                                                 {}, {"adda.w", "adda.l"},
                                                 {}, {}};
    // Opmode 3 is the word form and 7 the long form; the comparison yields 0 or 1 as the column.
    Emit(Format("%s  %s,a%d", mnemonics[Line()][OpMode() == 7], Operand(EaField()).c_str(),
                RegHigh()));
}

// SUB/ADD with opmode 4-6: SUBX/ADDX on registers, else to memory.
void FormatArithmeticToMemory() {
    static const char* const extended[2][3] = {{"subx.b", "subx.w", "subx.l"},
                                               {"addx.b", "addx.w", "addx.l"}};
    const char* x = extended[Line() == 13][OpMode() - 4];
    // A data or address register cannot be the memory destination here, so modes 0 and 1 encode
    // the extended forms: register to register, and predecrement to predecrement.
    if (EaMode() == 0) Emit(Format("%s  d%d,d%d", x, RegLow(), RegHigh()));
    else if (EaMode() == 1) Emit(Format("%s  -(a%d),-(a%d)", x, RegLow(), RegHigh()));
    else FormatToMemory();
}

// CMP group opmode 4-6: CMPM on (An)+, else EOR.
void FormatCmpmEor() {
    static const char* const cmpm[3] = {"cmpm.b", "cmpm.w", "cmpm.l"};
    static const char* const eor[3] = {"eor.b", "eor.w", "eor.l"};
    if (EaMode() == 1) {
        Emit(Format("%s  (a%d)+,(a%d)+", cmpm[OpMode() - 4], RegLow(), RegHigh()));
        return;
    }
    Emit(Format("%s   d%d,%s", eor[OpMode() - 4], RegHigh(), Operand(EaField()).c_str()));
}

// OR/AND opmode 4: SBCD/ABCD on registers.
void FormatBcdOrToMemory() {
    const char* m = Line() == 8 ? "sbcd" : "abcd";
    if (EaMode() == 0) Emit(Format("%s  d%d,d%d", m, RegLow(), RegHigh()));
    else if (EaMode() == 1) Emit(Format("%s    -(a%d),-(a%d)", m, RegLow(), RegHigh()));
    else FormatToMemory();
}

// OR/AND opmode 5 and 6: register modes are EXG in the AND group and
// undefined otherwise.
void FormatExgOrToMemory() {
    if (EaMode() > 1) {
        FormatToMemory();
        return;
    }
    // Opmode 5 exchanges two registers of the same kind, chosen by the mode. Opmode 6 is valid
    // only with mode 1 and exchanges a data register with an address register, so 0xC188 reads exg
    // d0,a0.
    if (Line() == 12 && OpMode() == 5) {
        const char kind = EaMode() == 0 ? 'd' : 'a';
        Emit(Format("exg     %c%d,%c%d", kind, RegHigh(), kind, RegLow()));
    } else if (Line() == 12 && EaMode() == 1) {
        Emit(Format("exg     d%d,a%d", RegHigh(), RegLow()));
    } else {
        Undefined();
    }
}

void FormatMulDiv() {
    const bool isSigned = OpMode() == 7;
    const char* m = Line() == 8 ? (isSigned ? "divs" : "divu") : (isSigned ? "muls" : "mulu");
    Emit(Format("%s    %s,d%d", m, Operand(EaField()).c_str(), RegHigh()));
}

void FormatShiftRegister() {
    static const char* const directions[2][3] = {{"r.b", "r.w", "r.l"}, {"l.b", "l.w", "l.l"}};
    static const char* const formats[4] = {"as%s   %s", "ls%s   %s", "rox%s  %s", "ro%s   %s"};
    const int count = RegHigh();
    // Bit 5 says whether the count field names a data register or is the count itself, with 0
    // standing for 8. 0xE348 has count 1, direction left, word size and type 1, which gives lsl.w
    // #$1,d0.
    const std::string operands = (Op() & 0x20) ? Format("d%d,d%d", count, RegLow())
                                               : Format("#$%X,d%d", count ? count : 8, RegLow());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, formats[(Op() >> 3) & 3],
                  directions[(Op() >> 8) & 1][SizeBits()], operands.c_str());
    Emit(buffer);
}

void FormatShiftMemory() {
    static const char* const mnemonics[4][2] = {{"asr     ", "asl     "},
                                                {"lsr     ", "lsl     "},
                                                {"roxr    ", "roxl    "},
                                                {"ror     ", "rol     "}};
    // Memory shifts use only bits 10-9 for the type, so opcodes with bit 11 set are shown as data.
    // The shift is always by one bit, and no count is printed.
    if (Op() & 0x800) {
        DcWord();
        return;
    }
    Emit(std::string(mnemonics[(Op() >> 9) & 3][(Op() >> 8) & 1]) + Operand(EaField()));
}

void BuildTables() {
    const OperandFormatter modes[7] = {
        OperandDataRegister, OperandAddressRegister, OperandIndirect, OperandPostIncrement,
        OperandPreDecrement, OperandDisplacement,    OperandIndexed};
    // Modes 0-6 take a register number and fill eight entries each, 56 in all. Mode 7 uses the
    // register field to choose a further mode, so its eight entries are set one by one below.
    for (int ea = 0; ea < 56; ++ea) OperandFormatterTable[ea] = modes[ea >> 3];
    const OperandFormatter special[8] = {
        OperandAbsoluteWord, OperandAbsoluteLong, OperandPcDisplacement, OperandPcIndexed,
        OperandImmediate,    OperandUndefined,    OperandUndefined,      OperandUndefined};
    for (int r = 0; r < 8; ++r) OperandFormatterTable[56 + r] = special[r];

    // Every entry starts as data and the known ranges then overwrite it, so this loop must run
    // first. Entries 0x38, 0x39 and 0x3C-0x3F keep the fallback.
    for (int i = 0; i < 64; ++i) MiscFormatterTable[i] = DcWord;
    for (int i = 0; i < 16; ++i) MiscFormatterTable[i] = MiscTrap;
    for (int i = 0; i < 8; ++i) {
        MiscFormatterTable[0x10 + i] = MiscLink;
        MiscFormatterTable[0x18 + i] = MiscUnlk;
        MiscFormatterTable[0x20 + i] = MiscToUsp;
        MiscFormatterTable[0x28 + i] = MiscFromUsp;
    }
    const Formatter fixed[8] = {MiscReset, MiscNop, MiscStop,  MiscRte,
                                MiscRtd,   MiscRts, MiscTrapv, MiscRtr};
    for (int i = 0; i < 8; ++i) MiscFormatterTable[0x30 + i] = fixed[i];
    MiscFormatterTable[0x3A] = MiscMovec;
    MiscFormatterTable[0x3B] = MiscMovec;

    // Each group covers 64 opcodes that differ only in the effective-address field. The bit tests
    // below work on the group's lowest opcode, so a distinction within the low six bits has to be
    // made by the formatter.
    for (int g = 0; g < 1024; ++g) {
        const int op = g << 6;
        const int line = op >> 12;
        const int size = (op >> 6) & 3;
        const int opmode = (op >> 6) & 7;
        const int high = (op >> 9) & 7;
        Formatter f = DcWord;
        // Immediate operands are words unless the group says otherwise.
        int immediate = 2;
        switch (line) {
            case 0:
                // Bit 8 marks a bit number held in a register, or MOVEP. Otherwise bits 11-9
                // choose the operation, with 4 as the bit instructions with a fixed number. Size 3
                // and operation 7 stay data.
                if (op & 0x100) {
                    f = FormatBitDynamic;
                    immediate = 1;
                } else if (high == 4) {
                    f = FormatBitStatic;
                    immediate = 1;
                } else if (high != 7 && size != 3) {
                    f = FormatImmediate;
                    immediate = 1 << size;
                }
                break;
            case 1:
                f = FormatMove;
                immediate = 1;
                break;
            case 2:
                f = FormatMove;
                immediate = 4;
                break;
            case 3:
                f = FormatMove;
                immediate = 2;
                break;
            case 4:
                if (op & 0x100) {
                    if (opmode == 6) f = FormatChk;
                    else if (opmode == 7) f = FormatLea;
                } else {
                    switch (high) {
                        case 0:
                        case 1:
                        case 2:
                        case 3:
                        case 5:
                            f = FormatSingleOperand;
                            // The size-3 slots are status-register moves and take word operands,
                            // except group 2, the move to ccr, where an immediate is read as a
                            // byte.
                            immediate = size == 3 ? (high == 2 ? 1 : 2) : (1 << size);
                            if (high == 5 && size == 3) f = FormatTasIllegal;
                            break;
                        case 4:
                            f = size == 0   ? FormatNbcd
                                : size == 1 ? FormatSwapPea
                                            : FormatExtMovemStore;
                            break;
                        case 6:
                            if (size >= 2) f = FormatMovemLoad;
                            break;
                        case 7:
                            f = size == 1   ? FormatMisc
                                : size == 2 ? FormatJsr
                                : size == 3 ? FormatJmp
                                            : DcWord;
                            break;
                    }
                }
                break;
            case 5:
                f = size == 3 ? FormatSccDbcc : FormatQuick;
                immediate = size == 3 ? 1 : 1 << size;
                break;
            case 6:
                f = FormatBranch;
                break;
            case 7:
                f = FormatMoveq;
                break;
            case 8:
            case 12:
                // Size 3 is not a size in these lines. Opmodes 3 and 7 are the unsigned and signed
                // multiply or divide, whose source is a word, so the default immediate of 2 bytes
                // stands.
                if (opmode == 3 || opmode == 7) {
                    f = FormatMulDiv;
                } else if (opmode < 3) {
                    f = FormatToRegister;
                    immediate = 1 << opmode;
                } else {
                    f = opmode == 4 ? FormatBcdOrToMemory : FormatExgOrToMemory;
                }
                break;
            case 9:
            case 11:
            case 13:
                if (opmode == 3 || opmode == 7) {
                    f = FormatAddressArithmetic;
                    // The address-register forms have their size in the opmode, so 1 << opmode
                    // would be wrong for them: opmode 3 reads a word and opmode 7 a long.
                    immediate = opmode == 3 ? 2 : 4;
                } else if (opmode < 3) {
                    f = FormatToRegister;
                    immediate = 1 << opmode;
                } else {
                    f = line == 11 ? FormatCmpmEor : FormatArithmeticToMemory;
                }
                break;
            case 14:
                // Register shifts have sizes 0-2, which leaves size 3 to mark a shift of a memory
                // operand.
                f = size == 3 ? FormatShiftMemory : FormatShiftRegister;
                break;
            default:
                break;  // lines A and F
        }
        FormatterTable[g] = f;
        ImmediateSizeTable[g] = static_cast<uint8_t>(immediate);
    }
}

// Fills the tables during static initialisation, before main runs. Until then they hold null
// pointers, so no other static initialiser may disassemble anything earlier.
struct TableBuilder {
    TableBuilder() { BuildTables(); }
} tableBuilder;

}  // namespace

// Formats the instruction at the current address and leaves the address just after it, so repeated
// calls list consecutive lines. The returned reference is to the shared text, which the next call
// overwrites; copy it to keep it.
const std::string& DisassembleNext() {
    // The opcode itself counts for 2 bytes; Word() adds the rest, so the length is complete once
    // the formatter returns.
    D.instructionLength = 2;
    // Instructions lie on even addresses, so an odd start is rounded down: 0x1001 is read from
    // 0x1000.
    D.disasmAddress &= AddressMask & ~1u;
    D.currentOpcode = CpuDebugReadWord(D.disasmAddress);
    D.disasmAddress = (D.disasmAddress + 2) & AddressMask;
    D.operandText.clear();
    FormatterTable[D.currentOpcode >> 6]();
    return D.instructionText;
}

// Returns the address after the instruction, which can be passed in again to step through a
// listing. The text stays in the shared state.
uint32_t DisassembleAt(uint32_t address) {
    SetDisassemblyAddress(address);
    DisassembleNext();
    return D.disasmAddress;
}

// Keeps only the low 24 bits. An odd address is stored as given and rounded down only when
// DisassembleNext uses it.
void SetDisassemblyAddress(uint32_t address) { D.disasmAddress = address & AddressMask; }

uint32_t GetDisassemblyAddress() { return D.disasmAddress; }
