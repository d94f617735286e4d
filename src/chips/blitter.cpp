#include "chips/blitter.h"

#include <cstring>

#include "cpu/cpu.h"
#include "machine/io_bus.h"
#include "machine/memory.h"

namespace {

// Register offsets in the page.
constexpr int SrcXInc = 0x20;
constexpr int SrcYInc = 0x22;
constexpr int SrcAddr = 0x24;
constexpr int DstXInc = 0x2E;
constexpr int DstYInc = 0x30;
constexpr int DstAddr = 0x32;
constexpr int XCount = 0x36;
constexpr int YCount = 0x38;
constexpr int LogicOp = 0x3B;
constexpr int Control = 0x3C;
constexpr uint8_t BusyBit = 0x80;

// Cycles per word by logic operation, the write's 4 included.
constexpr int32_t OpCycles[16] = {4, 12, 12, 8, 12, 4, 12, 12, 12, 12, 8, 12, 8, 12, 12, 4};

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

template <int Op>
inline uint16_t Combine(uint16_t s, uint16_t d) {
    switch (Op) {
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

// Operations that read the source word.
constexpr bool UsesSource(int op) { return op != 0 && op != 5 && op != 10 && op != 15; }

template <int Op>
void Transfer(uint32_t& s, uint32_t& d, uint32_t lines, uint32_t words, int32_t sx, int32_t sy,
              int32_t dx, int32_t dy) {
    for (uint32_t y = 0; y < lines; ++y) {
        for (uint32_t x = 0; x < words; ++x) {
            uint16_t& dst = Ram(d);
            const uint16_t src = UsesSource(Op) ? Ram(s) : 0;
            dst = Combine<Op>(src, dst);
            if (x + 1 == words) break;
            s += static_cast<uint32_t>(sx);
            d += static_cast<uint32_t>(dx);
        }
        s += static_cast<uint32_t>(sy);
        d += static_cast<uint32_t>(dy);
    }
}

using TransferFn = void (*)(uint32_t&, uint32_t&, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                            int32_t);
constexpr TransferFn transfers[16] = {Transfer<0>,  Transfer<1>,  Transfer<2>,  Transfer<3>,
                                      Transfer<4>,  Transfer<5>,  Transfer<6>,  Transfer<7>,
                                      Transfer<8>,  Transfer<9>,  Transfer<10>, Transfer<11>,
                                      Transfer<12>, Transfer<13>, Transfer<14>, Transfer<15>};

}  // namespace

void BlitterPowerOn() { BlitterRunHook = BlitterRun; }

void BlitterRun() {
    uint32_t s = Long(SrcAddr) & 0xFFFFFE;
    uint32_t d = Long(DstAddr) & 0xFFFFFE;
    const int op = BlitterRegisters[LogicOp] & 15;
    const uint32_t words = Word(XCount) ? Word(XCount) : 65536;
    const uint32_t lines = Word(YCount) ? Word(YCount) : 65536;
    transfers[op](s, d, lines, words, Increment(SrcXInc), Increment(SrcYInc), Increment(DstXInc),
                  Increment(DstYInc));
    PutLong(SrcAddr, s & 0xFFFFFF);
    PutLong(DstAddr, d & 0xFFFFFF);
    BlitterRegisters[Control] &= static_cast<uint8_t>(~BusyBit);
    // 8 plus the words' cycles, at most 65536 × 65536 × 12: keep it in range.
    const uint64_t cycles = 8 + static_cast<uint64_t>(lines) * words * OpCycles[op];
    AddWaitCycles(static_cast<int32_t>(cycles > 0x3FFFFFFC ? 0x3FFFFFFC : cycles));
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
