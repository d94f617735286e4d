// The disassembler: the formats of its edge cases, and every one of the
// 65,536 opcode words compared with an independent decoder, the cross
// binutils' objdump, on instruction length and mnemonic family.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "debugger/disassembler.h"

namespace {

class Disassembly : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BuildMachine(MachineConfig{})); }

    static void Place(uint32_t address, const std::vector<uint16_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) RamWord(address + 2 * i) = words[i];
    }
};

struct Case {
    uint32_t address;
    std::vector<uint16_t> words;
    const char* text;
    int length;
};

TEST_F(Disassembly, EdgeCases) {
    const Case cases[] = {
        {0x1000, {0x4E75}, "rts", 2},
        {0x1000, {0x4AFC}, "illegal", 2},
        {0x1000, {0xA000}, "dc.w    $A000", 2},
        {0x1000, {0xF123}, "dc.w    $F123", 2},
        {0x1000, {0x7101}, "dc.w    $7101", 2},  // MOVEQ with bit 8 set
        {0x1000, {0x00C0}, "dc.w    $C0", 2},    // size 3 of ORI
        {0x1000, {0x3368, 0x0010, 0xFFFC}, "move.w  +$10(a0),-$4(a1)", 6},
        {0x1000, {0x3030, 0x30FE}, "move.w  -$2(a0,d3.w),d0", 4},
        {0x1000, {0x3030, 0x9802}, "move.w  +$2(a0,a1.l),d0", 4},
        {0x1000, {0x4A78, 0x8240}, "tst.w   $FFFF8240.W", 4},
        {0x1000, {0x4A78, 0x0420}, "tst.w   $420.W", 4},
        {0x1000, {0x48E7, 0xFF02}, "movem.l d0-d7/a6,-(a7)", 4},
        {0x1000, {0x4C98, 0x8181}, "movem.w (a0)+,d0/d7-a0/a7", 4},
        {0x1000, {0x48A8, 0x0000, 0x0010}, "movem.w ,+$10(a0)", 6},  // mask before operand
        {0x1000, {0x6000 | 0xFE}, "bra.s   $1000", 2},
        {0x1000, {0x6100, 0x0100}, "bsr     $1102", 4},
        {0x2000, {0x51C8, 0xFFFE}, "dbra    d0,$2000", 4},
        {0x1000, {0x70FF}, "moveq   #$FF,d0", 2},
        {0x1000, {0x4E7A, 0x0801}, "movec   vbr,d0", 4},
        {0x1000, {0x4E7B, 0x9000}, "movec   a1,sfc", 4},
        {0x1000, {0x4E7A, 0x0123}, "movec   ???,d0", 4},
        {0x1000, {0x4E74, 0xFFF8}, "rtd     -#$8", 4},
        {0x1000, {0x4E56, 0xFFF0}, "link    a6,-#$10", 4},
        {0x1000, {0x4E72, 0x2700}, "stop    #$2700", 4},
        {0x1000, {0x4E4E}, "trap    #14", 2},
        {0x1000, {0x4E60}, "move.l  a0,usp", 2},
        {0x1000, {0x003C, 0x0012}, "ori.b    #$12,ccr", 4},
        {0x1000, {0x027C, 0xF8FF}, "andi.w   #$F8FF,sr", 4},
        {0x1000, {0x0C80, 0x1234, 0x5678}, "cmpi.l  #$12345678,d0", 6},
        {0x1000, {0x0839, 0x0003, 0x00FF, 0xFA01}, "btst    #$3,$FFFA01", 8},
        {0x1000, {0x0308, 0x0000}, "movep   (a0),d1", 4},
        {0x1000, {0x03C8, 0xFFFE}, "movep.l d1,-$2(a0)", 4},
        {0x1000, {0x203A, 0x0010}, "move.l  $1012(pc),d0", 4},
        {0x1000, {0x41FB, 0x1006}, "lea     $1008(pc,d1),a0", 4},
        {0x1000, {0x303C, 0x8000}, "move.w  #$8000,d0", 4},
        {0x1000, {0x103C, 0x0012}, "move.b  #$12,d0", 4},
        {0x1000, {0x303D}, "move.w  ????,d0", 2},
        {0x1000, {0x5F80}, "subq.l  #7,d0", 2},
        {0x1000, {0x5040}, "addq.w  #8,d0", 2},
        {0x1000, {0x57C1}, "seq     d1", 2},
        {0x1000, {0x50C1}, "st      d1", 2},
        {0x1000, {0xC388}, "exg     d1,a0", 2},
        {0x1000, {0xC141}, "exg     d0,d1", 2},
        {0x1000, {0x8141}, "????", 2},
        {0x1000, {0xC300}, "abcd  d0,d1", 2},
        {0x1000, {0x8308}, "sbcd    -(a0),-(a1)", 2},
        {0x1000, {0xD380}, "addx.l  d0,d1", 2},
        {0x1000, {0xB308}, "cmpm.b  (a0)+,(a1)+", 2},
        {0x1000, {0xB340}, "eor.w   d1,d0", 2},
        {0x1000, {0xD1C0}, "adda.l  d0,a0", 2},
        {0x1000, {0xC0C1}, "mulu    d1,d0", 2},
        {0x1000, {0xE548}, "lsl.w   #$2,d0", 2},
        {0x1000, {0xE0A1}, "asr.l   d0,d1", 2},
        {0x1000, {0xE398}, "rol.l   #$1,d0", 2},
        {0x1000, {0xE590}, "roxl.l  #$2,d0", 2},
        {0x1000, {0xE1D0}, "asl     (a0)", 2},
        {0x1000, {0x4840}, "swap    d0", 2},
        {0x1000, {0x48C0}, "ext.l   d0", 2},
        {0x1000, {0x40C0}, "move.w  sr,d0", 2},
        {0x1000, {0x44FC, 0x001F}, "move.b  #$1F,ccr", 4},
        {0x1000, {0x4EB9, 0x00FC, 0x0030}, "jsr     $FC0030", 6},
    };
    for (const Case& c : cases) {
        Place(c.address, c.words);
        const uint32_t next = DisassembleAt(c.address);
        EXPECT_EQ(disassembler.instructionText, c.text) << std::hex << c.words[0];
        EXPECT_EQ(static_cast<int>(next - c.address), c.length) << c.text;
        EXPECT_EQ(disassembler.instructionLength, c.length) << c.text;
    }
}

TEST_F(Disassembly, NextLeavesTheAddressAtTheFollowingInstruction) {
    Place(0x3000, {0x4E71, 0x3368, 0x0010, 0xFFFC, 0x4E75});
    SetDisassemblyAddress(0x3000);
    EXPECT_EQ(DisassembleNext(), "nop");
    EXPECT_EQ(GetDisassemblyAddress(), 0x3002u);
    EXPECT_EQ(DisassembleNext(), "move.w  +$10(a0),-$4(a1)");
    EXPECT_EQ(DisassembleNext(), "rts");
    EXPECT_EQ(GetDisassemblyAddress(), 0x300Au);
}

TEST_F(Disassembly, UnmappedMemoryReadsAsLineF) {
    // Nothing is mapped between the end of RAM and the cartridge.
    const uint32_t next = DisassembleAt(0x800000);
    EXPECT_EQ(disassembler.instructionText, "dc.w    $FFFF");
    EXPECT_EQ(next, 0x800002u);
}

// ---------------------------------------------------------------------------
// All opcode words against objdump.

#ifndef TAVRO_OBJDUMP
#define TAVRO_OBJDUMP ""
#endif

// Each opcode sits in a 10-byte slot (the longest 68000 instruction) filled
// with NOP words: any extension word is 0x4E71, and what an instruction does
// not consume decodes as NOPs up to the next slot.
constexpr uint32_t Slot = 10;
constexpr uint32_t Base = 0x10000;

// The mnemonic without its size: ours "move.w" -> "move", objdump's "movew".
std::string OurFamily(const std::string& text) {
    std::string m = text.substr(0, text.find(' '));
    if (m == "dc.w") return m;
    if (m.size() > 2 && m[m.size() - 2] == '.') m.resize(m.size() - 2);
    return m;
}

bool SameFamily(const std::string& ours, std::string theirs) {
    static const std::map<std::string, std::string> aliases = {
        {".short", "dc.w"}, {"dbf", "dbra"},   {"moveal", "move"}, {"moveaw", "move"},
        {"moveb", "move"},  {"movew", "move"}, {"movel", "move"}};
    if (auto a = aliases.find(theirs); a != aliases.end()) theirs = a->second;
    if (ours == theirs) return true;
    const char last = theirs.empty() ? 0 : theirs.back();
    return (last == 'b' || last == 'w' || last == 'l' || last == 's') &&
           ours == theirs.substr(0, theirs.size() - 1);
}

struct Decoded {
    int length = 0;
    std::string mnemonic;
};

// objdump's reading of the slot image: the instruction at each slot start.
std::vector<Decoded> RunObjdump(const std::vector<uint8_t>& image) {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("tavro_disasm_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string bin = dir + "/slots.bin";
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    const std::string command =
        std::string(TAVRO_OBJDUMP) + " -D -b binary -m m68k:68000 --no-show-raw-insn " + bin;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::vector<Decoded> slots(65536);
    if (!pipe) return {};
    std::vector<std::pair<uint32_t, std::string>> lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char* end = nullptr;
        const unsigned long address = std::strtoul(line, &end, 16);
        if (end == line || *end != ':' || end[1] != '\t') continue;
        std::string text = end + 2;
        text = text.substr(0, text.find_first_of(" \t\n"));
        lines.emplace_back(static_cast<uint32_t>(address), text);
    }
    pclose(pipe);
    std::filesystem::remove_all(dir);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].first % Slot) continue;
        Decoded& d = slots[lines[i].first / Slot];
        d.length = static_cast<int>(lines[i + 1].first - lines[i].first);
        d.mnemonic = lines[i].second;
    }
    if (!lines.empty() && lines.back().first % Slot == 0)
        slots[lines.back().first / Slot] = {static_cast<int>(image.size() - lines.back().first),
                                            lines.back().second};
    return slots;
}

TEST_F(Disassembly, EveryOpcodeAgreesWithObjdump) {
    if (std::string(TAVRO_OBJDUMP).empty()) GTEST_SKIP() << "m68k-linux-gnu-objdump not found";
    std::vector<uint8_t> image(65536 * Slot);
    for (uint32_t op = 0; op < 65536; ++op) {
        for (uint32_t i = 0; i < Slot; i += 2) {
            const uint16_t w = i == 0 ? static_cast<uint16_t>(op) : 0x4E71;
            image[op * Slot + i] = static_cast<uint8_t>(w >> 8);
            image[op * Slot + i + 1] = static_cast<uint8_t>(w);
            RamWord(Base + op * Slot + i) = w;
        }
    }
    const std::vector<Decoded> theirs = RunObjdump(image);
    ASSERT_EQ(theirs.size(), 65536u);

    // Encodings the 68000 does not have that we print all the same: MOVEC
    // and RTD of later processors, and instruction forms whose operand mode
    // the instruction cannot take (the operand table is indexed by the mode
    // field alone), which objdump refuses as data.
    std::map<std::string, int> oursOnly;
    int compared = 0, mismatches = 0;
    for (uint32_t op = 0; op < 65536; ++op) {
        const uint32_t address = Base + op * Slot;
        const int length = static_cast<int>(DisassembleAt(address) - address);
        const std::string text = disassembler.instructionText;
        const std::string family = OurFamily(text);
        const Decoded& d = theirs[op];
        ASSERT_GT(d.length, 0) << "objdump lost slot " << std::hex << op;
        if (d.mnemonic == ".short" && family != "dc.w") {
            ++oursOnly[family];
            continue;
        }
        // objdump also knows the line-F coprocessor (MMU) instructions and
        // its own switch-table marker 0x4AFD; the 68000 has neither.
        if (family == "dc.w" && op >= 0xF000 && d.mnemonic != ".short") continue;
        if (op == 0x4AFD) {
            EXPECT_EQ(text, "tas     ????");
            continue;
        }
        ++compared;
        if (d.length != length || !SameFamily(family, d.mnemonic)) {
            if (++mismatches <= 40)
                ADD_FAILURE() << std::hex << "opcode $" << op << ": ours \"" << text << "\" ("
                              << std::dec << length << " bytes), objdump \"" << d.mnemonic << "\" ("
                              << d.length << " bytes)";
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(compared, 55000);
    EXPECT_EQ(oursOnly["movec"], 2);
    EXPECT_EQ(oursOnly["rtd"], 1);
    EXPECT_GT(oursOnly["????"], 0);
    // Everything else printed by us alone is a 68000 instruction family with
    // an operand mode it cannot take.
    static const std::set<std::string> families = {
        "????", "add",  "adda", "addi", "addq", "and",  "andi",  "asl",   "asr",  "bchg", "bclr",
        "bset", "btst", "chk",  "clr",  "cmp",  "cmpa", "cmpi",  "divs",  "divu", "eor",  "eori",
        "jmp",  "jsr",  "lea",  "lsl",  "lsr",  "move", "movec", "movem", "muls", "mulu", "nbcd",
        "neg",  "negx", "not",  "or",   "ori",  "pea",  "rol",   "ror",   "roxl", "roxr", "rtd",
        "scc",  "scs",  "seq",  "sf",   "sge",  "sgt",  "shi",   "sle",   "sls",  "slt",  "smi",
        "sne",  "spl",  "st",   "sub",  "suba", "subi", "subq",  "svc",   "svs",  "tas",  "tst"};
    for (const auto& [family, count] : oursOnly)
        EXPECT_TRUE(families.count(family)) << family << " printed where objdump sees data";
    std::string summary;
    for (const auto& [family, count] : oursOnly)
        summary += family + ":" + std::to_string(count) + " ";
    std::printf("compared %d opcodes; printed by us only: %s\n", compared, summary.c_str());
}

}  // namespace
