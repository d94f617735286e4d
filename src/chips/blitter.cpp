#include "chips/blitter.h"

#include <cstring>

#include "cpu/cpu.h"
#include "machine/io_bus.h"
#include "machine/memory.h"

namespace {

// Register offsets in the page.
constexpr int Halftone = 0x00;  // 16 words
constexpr int SrcXInc = 0x20;
constexpr int SrcYInc = 0x22;
constexpr int SrcAddr = 0x24;
constexpr int EndMask1 = 0x28;
constexpr int EndMask2 = 0x2A;
constexpr int EndMask3 = 0x2C;
constexpr int DstXInc = 0x2E;
constexpr int DstYInc = 0x30;
constexpr int DstAddr = 0x32;
constexpr int XCount = 0x36;
constexpr int YCount = 0x38;
constexpr int HalftoneOp = 0x3A;
constexpr int LogicOp = 0x3B;
constexpr int Control = 0x3C;
constexpr int Skew = 0x3D;

// Control: busy, smudge, line number. Skew: forced extra source read, no
// final source read, skew.
constexpr uint8_t BusyBit = 0x80;
constexpr uint8_t SmudgeBit = 0x20;
constexpr uint8_t LineNumberBits = 0x0F;
constexpr uint8_t ForceExtraSourceRead = 0x80;
constexpr uint8_t NoFinalSourceRead = 0x40;
constexpr uint8_t SkewBits = 0x0F;

// Halftone operations: what stands for the source in the logic operation.
enum HalftoneOperation { AllOnes = 0, HalftoneOnly = 1, SourceOnly = 2, SourceAndHalftone = 3 };

// Bus cycles of one word access, and the set-up of a transfer.
constexpr int32_t AccessCycles = 4;
constexpr int32_t StartCycles = 8;

uint32_t Word(int n) {
    return (static_cast<uint32_t>(BlitterRegisters[n]) << 8) | BlitterRegisters[n + 1];
}
uint32_t Long(int n) { return (Word(n) << 16) | Word(n + 2); }
int32_t Increment(int n) { return static_cast<int16_t>(Word(n) & 0xFFFE); }

void PutLong(int n, uint32_t v) {
    for (int i = 0; i < 4; ++i) BlitterRegisters[n + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Every address lands in the 4 MB RAM area: the Blitter never leaves
// emulated memory, whatever the program asks.
uint16_t& Ram(uint32_t address) { return RamWord(address & 0x3FFFFE); }

uint16_t Combine(int op, uint16_t s, uint16_t d) {
    switch (op) {
        case 0:
            return 0;
        case 1:
            return s & d;
        case 2:
            return s & ~d;
        case 3:
            return s;
        case 4:
            return ~s & d;
        case 5:
            return d;
        case 6:
            return s ^ d;
        case 7:
            return s | d;
        case 8:
            return ~s & ~d;
        case 9:
            return ~s ^ d;
        case 10:
            return ~d;
        case 11:
            return s | ~d;
        case 12:
            return ~s;
        case 13:
            return ~s | d;
        case 14:
            return ~s | ~d;
        default:
            return 0xFFFF;
    }
}

// Logic operations that combine the source, and those that read the
// destination (5 leaves it as it is without reading it).
constexpr bool UsesSource(int op) { return op != 0 && op != 5 && op != 10 && op != 15; }
constexpr bool ReadsDestination(int op) {
    return op != 0 && op != 3 && op != 5 && op != 12 && op != 15;
}

// The source buffer: 32 bits fed one word per read, shifted towards the
// direction the source runs in; the chip's source word is taken `skew` bits
// from its low end.
struct SourceBuffer {
    uint32_t bits = 0;
    void Shift(bool descending) { bits = descending ? bits >> 16 : bits << 16; }
    void Feed(bool descending, uint16_t w) {
        bits |= descending ? static_cast<uint32_t>(w) << 16 : w;
    }
};

// One transfer as the registers describe it.
struct Blit {
    uint32_t s, d;
    int32_t srcXInc, srcYInc, dstXInc, dstYInc;
    uint32_t words, lines;
    int hop, op;
    int lineNumber;
    bool smudge, extraRead, noFinalRead;
    int skew;
    uint16_t endMask[3];
    uint16_t halftone[16];
    SourceBuffer buffer;  // kept from line to line
    int32_t cycles;
};

void RunLine(Blit& b) {
    // The source is read when the result needs it: as data, or with smudge
    // as the halftone line's selector.
    const bool readSource =
        UsesSource(b.op) && (b.hop == SourceOnly || b.hop == SourceAndHalftone || b.smudge);
    const bool descending = b.srcXInc < 0;
    SourceBuffer& buffer = b.buffer;
    if (readSource && b.extraRead) {
        buffer.Shift(descending);
        buffer.Feed(descending, Ram(b.s));
        b.s += static_cast<uint32_t>(b.srcXInc);
        b.cycles += AccessCycles;
    }
    for (uint32_t x = 0; x < b.words; ++x) {
        const bool first = x == 0;
        const bool last = x + 1 == b.words;
        if (readSource) {
            buffer.Shift(descending);
            if (last && b.noFinalRead) {
                // The Y increment follows the last word read.
                b.s -= static_cast<uint32_t>(b.srcXInc);
            } else {
                buffer.Feed(descending, Ram(b.s));
                b.cycles += AccessCycles;
                if (!last) b.s += static_cast<uint32_t>(b.srcXInc);
            }
        }
        const uint16_t source = static_cast<uint16_t>(buffer.bits >> b.skew);
        const int index = b.smudge ? source & 15 : b.lineNumber;
        uint16_t s;
        switch (b.hop) {
            case AllOnes:
                s = 0xFFFF;
                break;
            case HalftoneOnly:
                s = b.halftone[index];
                break;
            case SourceOnly:
                s = source;
                break;
            default:
                s = source & b.halftone[index];
                break;
        }
        const uint16_t mask = first ? b.endMask[0] : last ? b.endMask[2] : b.endMask[1];
        uint16_t& dst = Ram(b.d);
        if (ReadsDestination(b.op) || (mask != 0xFFFF && b.op != 5)) b.cycles += AccessCycles;
        const uint16_t result = Combine(b.op, s, dst);
        dst = static_cast<uint16_t>((result & mask) | (dst & ~mask));
        b.cycles += AccessCycles;
        if (!last) b.d += static_cast<uint32_t>(b.dstXInc);
    }
    b.s += static_cast<uint32_t>(b.srcYInc);
    b.d += static_cast<uint32_t>(b.dstYInc);
    // The halftone line follows the destination's direction.
    b.lineNumber = (b.lineNumber + (b.dstYInc < 0 ? 15 : 1)) & 15;
}

}  // namespace

void BlitterPowerOn() { BlitterRunHook = BlitterRun; }

void BlitterRun() {
    // The Y count runs down to 0 as lines complete. Programs set the busy bit
    // again until they find it clear; with no lines left nothing moves.
    if (Word(YCount) == 0) {
        BlitterRegisters[Control] &= static_cast<uint8_t>(~BusyBit);
        return;
    }
    Blit b{};
    b.s = Long(SrcAddr) & 0xFFFFFE;
    b.d = Long(DstAddr) & 0xFFFFFE;
    b.srcXInc = Increment(SrcXInc);
    b.srcYInc = Increment(SrcYInc);
    b.dstXInc = Increment(DstXInc);
    b.dstYInc = Increment(DstYInc);
    b.words = Word(XCount) ? Word(XCount) : 65536;
    b.lines = Word(YCount);
    b.hop = BlitterRegisters[HalftoneOp] & 3;
    b.op = BlitterRegisters[LogicOp] & 15;
    b.lineNumber = BlitterRegisters[Control] & LineNumberBits;
    b.smudge = (BlitterRegisters[Control] & SmudgeBit) != 0;
    b.extraRead = (BlitterRegisters[Skew] & ForceExtraSourceRead) != 0;
    b.noFinalRead = (BlitterRegisters[Skew] & NoFinalSourceRead) != 0;
    b.skew = BlitterRegisters[Skew] & SkewBits;
    // A line of one word takes the first end mask only.
    b.endMask[0] = static_cast<uint16_t>(Word(EndMask1));
    b.endMask[1] = static_cast<uint16_t>(Word(EndMask2));
    b.endMask[2] = static_cast<uint16_t>(b.words == 1 ? Word(EndMask1) : Word(EndMask3));
    for (int i = 0; i < 16; ++i) b.halftone[i] = static_cast<uint16_t>(Word(Halftone + 2 * i));
    b.cycles = StartCycles;
    // At most 65536 x 65535 words: stop charging once the time is beyond any
    // budget, but finish the transfer.
    constexpr int32_t CycleLimit = 0x3FFFFFFC;
    for (uint32_t y = 0; y < b.lines; ++y) {
        RunLine(b);
        if (b.cycles > CycleLimit) b.cycles = CycleLimit;
    }
    BlitterRegisters[YCount] = BlitterRegisters[YCount + 1] = 0;
    PutLong(SrcAddr, b.s & 0xFFFFFF);
    PutLong(DstAddr, b.d & 0xFFFFFF);
    BlitterRegisters[Control] = static_cast<uint8_t>(
        (BlitterRegisters[Control] & ~(BusyBit | LineNumberBits)) | b.lineNumber);
    AddWaitCycles(b.cycles);
}

BlitterSnapshot BlitterSaveState() {
    BlitterSnapshot s{};
    s.version = BlitterStateVersion;
    std::memcpy(s.regs, BlitterRegisters, sizeof s.regs);
    return s;
}

bool BlitterLoadState(const BlitterSnapshot& state) {
    if (state.version != BlitterStateVersion) return false;
    std::memcpy(BlitterRegisters, state.regs, sizeof state.regs);
    return true;
}
