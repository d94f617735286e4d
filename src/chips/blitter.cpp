#include "chips/blitter.h"

#include <algorithm>
#include <cstring>

#include "chips/mfp.h"

#include "bus/io_bus.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "records/machine.h"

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
constexpr uint8_t HogBit = 0x40;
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
// Bus accesses of one turn when the Blitter shares the bus.
constexpr int32_t SharedAccesses = 64;

uint32_t Word(int n) {
    return (static_cast<uint32_t>(machine.blitterRegisters[n]) << 8) |
           machine.blitterRegisters[n + 1];
}
uint32_t Long(int n) { return (Word(n) << 16) | Word(n + 2); }
int32_t Increment(int n) { return static_cast<int16_t>(Word(n) & 0xFFFE); }

void PutLong(int n, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        machine.blitterRegisters[n + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The Blitter masters the bus: it reads RAM, ROM and cartridge where the
// processor finds them (the TOS draws its icons straight from the ROM) and
// all ones where no memory answers; it writes RAM only (not the first 8
// bytes, where the ROM's reset vectors show), so a transfer aimed elsewhere
// changes nothing.
uint16_t BusRead(uint32_t address) {
    address &= 0xFFFFFE;
    for (const FetchRegion& r : machine.supervisorRegions.fetch) {
        if (r.low == RegionListEnd) break;
        if (address >= r.low && address <= r.high) return r.storage[(address - r.low) >> 1];
    }
    return 0xFFFF;
}
void BusWrite(uint32_t address, uint16_t value) {
    address &= 0xFFFFFE;
    if (address >= 8 && address <= machine.ramTop) RamWord(address) = value;
}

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
    uint32_t words, lines;  // lines left, the current one included
    uint32_t x;             // words done in the current line
    int hop, op;
    int lineNumber;
    bool smudge, extraRead, noFinalRead;
    int skew;
    uint16_t endMask[3];
    uint16_t halftone[16];
    SourceBuffer buffer;  // kept from line to line
    int32_t cycles;
};

// One destination word of the current line, with the line's first source
// read before its first word and the Y steps after its last.
void StepWord(Blit& b) {
    // The source is read when the result needs it: as data, or with smudge
    // as the halftone line's selector.
    const bool readSource =
        UsesSource(b.op) && (b.hop == SourceOnly || b.hop == SourceAndHalftone || b.smudge);
    const bool descending = b.srcXInc < 0;
    SourceBuffer& buffer = b.buffer;
    const bool first = b.x == 0;
    const bool last = b.x + 1 == b.words;
    if (first && readSource && b.extraRead) {
        buffer.Shift(descending);
        buffer.Feed(descending, BusRead(b.s));
        b.s += static_cast<uint32_t>(b.srcXInc);
        b.cycles += AccessCycles;
    }
    if (readSource) {
        buffer.Shift(descending);
        if (last && b.noFinalRead) {
            // The Y increment follows the last word read.
            b.s -= static_cast<uint32_t>(b.srcXInc);
        } else {
            buffer.Feed(descending, BusRead(b.s));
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
    const uint16_t dst = BusRead(b.d);
    if (ReadsDestination(b.op) || (mask != 0xFFFF && b.op != 5)) b.cycles += AccessCycles;
    const uint16_t result = Combine(b.op, s, dst);
    BusWrite(b.d, static_cast<uint16_t>((result & mask) | (dst & ~mask)));
    b.cycles += AccessCycles;
    if (!last) {
        b.d += static_cast<uint32_t>(b.dstXInc);
        ++b.x;
        return;
    }
    b.s += static_cast<uint32_t>(b.srcYInc);
    b.d += static_cast<uint32_t>(b.dstYInc);
    // The halftone line follows the destination's direction.
    b.lineNumber = (b.lineNumber + (b.dstYInc < 0 ? 15 : 1)) & 15;
    b.x = 0;
    --b.lines;
}

// What the Blitter keeps between its turns on the bus.

// The transfer as the registers describe it now, where it stands.
Blit LoadBlit() {
    Blit b{};
    b.s = Long(SrcAddr) & 0xFFFFFE;
    b.d = Long(DstAddr) & 0xFFFFFE;
    b.srcXInc = Increment(SrcXInc);
    b.srcYInc = Increment(SrcYInc);
    b.dstXInc = Increment(DstXInc);
    b.dstYInc = Increment(DstYInc);
    b.words = Word(XCount) ? Word(XCount) : 65536;
    b.lines = Word(YCount);
    b.hop = machine.blitterRegisters[HalftoneOp] & 3;
    b.op = machine.blitterRegisters[LogicOp] & 15;
    b.lineNumber = machine.blitterRegisters[Control] & LineNumberBits;
    b.smudge = (machine.blitterRegisters[Control] & SmudgeBit) != 0;
    b.extraRead = (machine.blitterRegisters[Skew] & ForceExtraSourceRead) != 0;
    b.noFinalRead = (machine.blitterRegisters[Skew] & NoFinalSourceRead) != 0;
    b.skew = machine.blitterRegisters[Skew] & SkewBits;
    // A line of one word takes the first end mask only.
    b.endMask[0] = static_cast<uint16_t>(Word(EndMask1));
    b.endMask[1] = static_cast<uint16_t>(Word(EndMask2));
    b.endMask[2] = static_cast<uint16_t>(b.words == 1 ? Word(EndMask1) : Word(EndMask3));
    for (int i = 0; i < 16; ++i) b.halftone[i] = static_cast<uint16_t>(Word(Halftone + 2 * i));
    b.x = std::min(machine.blitter.x, b.words - 1);
    b.buffer.bits = machine.blitter.buffer;
    return b;
}

// The registers show where the transfer stands: addresses, lines left and
// the halftone line.
void StoreBlit(const Blit& b) {
    const uint32_t lines = std::min<uint32_t>(b.lines, 0xFFFF);
    machine.blitterRegisters[YCount] = static_cast<uint8_t>(lines >> 8);
    machine.blitterRegisters[YCount + 1] = static_cast<uint8_t>(lines);
    PutLong(SrcAddr, b.s & 0xFFFFFF);
    PutLong(DstAddr, b.d & 0xFFFFFF);
    machine.blitterRegisters[Control] =
        static_cast<uint8_t>((machine.blitterRegisters[Control] & ~LineNumberBits) | b.lineNumber);
    machine.blitter.x = b.x;
    machine.blitter.buffer = b.buffer.bits;
}

// The busy line, wired to the MFP's GPIP 3: high while a transfer runs; its
// fall at the end interrupts on channel 3.
void SetBusyLine(bool busy) { MfpGpipEdgeInput(3, busy); }

// One turn on the bus, `start` cycles of set-up included: in HOG mode to the
// end, otherwise for 64 bus accesses (the word under way is finished), after
// which the processor has the bus for as long. Returns the cycles taken.
int32_t Turn(int32_t time, int32_t start) {
    Blit b = LoadBlit();
    b.cycles = start;
    const bool hog = (machine.blitterRegisters[Control] & HogBit) != 0;
    // At most 65536 x 65535 words: stop charging once the time is beyond any
    // budget, but finish the transfer.
    constexpr int32_t CycleLimit = 0x3FFFFFFC;
    const int32_t turnEnd = start + SharedAccesses * AccessCycles;
    while (b.lines > 0 && (hog || b.cycles < turnEnd)) {
        StepWord(b);
        if (b.cycles > CycleLimit) b.cycles = CycleLimit;
    }
    StoreBlit(b);
    if (b.lines == 0) {
        machine.blitter = BlitterProgress{};
        machine.blitterRegisters[Control] &= static_cast<uint8_t>(~BusyBit);
        SetBusyLine(false);
    } else {
        machine.blitterRegisters[Control] |= BusyBit;
        machine.blitter.resumeTime = time + b.cycles + SharedAccesses * AccessCycles;
        machine.blitterEventTime = machine.blitter.resumeTime;
    }
    return b.cycles;
}

}  // namespace

void BlitterPowerOn() {
    machine.blitter = BlitterProgress{};
    machine.blitterEventTime = NoEventTime;
    busHooks.blitterRun = BlitterRun;
}

void BlitterRun(int32_t time) {
    int32_t start = 0;
    if (!machine.blitter.active) {
        // The Y count runs down to 0 as lines complete. Programs set the busy
        // bit again until they find it clear; with no lines left nothing moves.
        if (Word(YCount) == 0) {
            machine.blitterRegisters[Control] &= static_cast<uint8_t>(~BusyBit);
            return;
        }
        machine.blitter = BlitterProgress{true, 0, 0, 0};
        SetBusyLine(true);
        start = StartCycles;
    }
    // Started, or set busy again while waiting for the bus: the Blitter takes
    // the bus at once; the writing instruction waits for its turn.
    AddWaitCycles(Turn(time, start));
    if (machine.blitter.active) EndTimeSlice();
}

int32_t BlitterStep(int32_t now) {
    if (!machine.blitter.active) return BlitterIdle;
    if (now >= machine.blitter.resumeTime) {
        // The processor is held while the Blitter has the bus.
        machine.cpu.cycleCounter += Turn(now, 0);
    }
    return machine.blitter.active ? machine.blitter.resumeTime : BlitterIdle;
}

void BlitterRebase(int32_t frameCycles) {
    if (machine.blitter.active) machine.blitter.resumeTime -= frameCycles;
}

bool BlitterLoadState(const uint8_t regs[256], const BlitterProgress& state) {
    // A transfer under way needs a turn the clock can reach.
    BlitterProgress p{};
    if (state.active) {
        if (!FrameTimeFits(state.resumeTime)) return false;
        p = state;
    }
    std::memcpy(machine.blitterRegisters, regs, sizeof machine.blitterRegisters);
    machine.blitter = p;
    machine.blitterEventTime = p.active ? p.resumeTime : NoEventTime;
    return true;
}
