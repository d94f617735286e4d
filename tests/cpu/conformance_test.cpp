// Runs the single-instruction 68000 test vectors through the core: one
// instruction per vector on a flat 16 MB map, then every register, the status
// register, the program counter and each listed memory word compared with the
// chip's final state. For the vectors that raise an address error, the cycles
// are compared too: elsewhere the core's figures carry the ST bus's timing.
//
// Usage: cpu_conformance [--dir DIR] [--show N] [FAMILY...]
//   FAMILY  run only these instruction families (file names without
//           ".json.bin", e.g. ADD.w MOVE.l); all families by default
//   --dir   directory of the vector files (default: beside the project)
//   --show  failing vectors reported in detail per family (default 5)
//
// Exit codes: 0 all compared vectors passed, 1 a failure or an unreadable
// file, 2 bad arguments, 77 the vector directory is absent (CTest: skipped).

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/cpu.h"

#ifndef TAVRO_M68K_TESTS_DIR
#define TAVRO_M68K_TESTS_DIR "../shared/m68000-tests"
#endif

namespace {

constexpr int SkipReturnCode = 77;
constexpr uint32_t FileMagic = 0x1A3F5D71;
constexpr uint32_t TestMagic = 0xABC12367;
constexpr uint32_t NameMagic = 0x89ABCDEF;
constexpr uint32_t StateMagic = 0x01234567;
constexpr uint32_t BusLogMagic = 0x456789AB;
constexpr uint32_t AddressSpaceWords = 1u << 23;  // 16 MB as 16-bit words
constexpr uint32_t AddressMask = 0xFFFFFF;
constexpr uint16_t SrBitS = 0x2000;

// Condition-code bits left out of the SR comparison, per instruction family,
// where the core's own rules define an undefined flag differently from the
// chip. Only for exactly those families and bits; with `onlyWhen` set, only
// for vectors whose expected final SR has all of those bits set (for example
// V = 0x0002 to reach just the overflow cases of a divide).
struct FlagMask {
    const char* family;
    uint16_t bits;
    uint16_t onlyWhen;
    const char* reason;
};
const std::vector<FlagMask> FlagMasks = {
    {"DIVU", 0x0008, 0x0002, "overflow: the core clears N, the chip sets it"},
    {"DIVS", 0x0008, 0x0002, "overflow: the core clears N, the chip sets it"},
    {"ABCD", 0x0002, 0, "the core clears V, the chip leaves a value of its adder"},
    {"SBCD", 0x0002, 0, "the core clears V, the chip leaves a value of its adder"},
    {"NBCD", 0x0002, 0, "the core clears V, the chip leaves a value of its adder"},
};

// ---------------------------------------------------------------------------
// Vector file reader. Every read is bounds-checked; the first failure sticks
// and names what was being read.

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

    void Fail(const std::string& what) {
        if (error_.empty()) error_ = what + " at byte " + std::to_string(pos_);
    }

    uint8_t U8(const char* what) {
        if (!Need(1, what)) return 0;
        return data_[pos_++];
    }
    uint16_t U16(const char* what) {
        if (!Need(2, what)) return 0;
        const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t U32(const char* what) {
        if (!Need(4, what)) return 0;
        const uint32_t v = static_cast<uint32_t>(data_[pos_]) |
                           (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                           (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
                           (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    std::string_view Bytes(size_t n, const char* what) {
        if (!Need(n, what)) return {};
        std::string_view v(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return v;
    }

    // Opens a block "u32 size, u32 magic": checks that the size fits in the
    // file and the magic matches; returns the offset just past the block.
    size_t OpenBlock(uint32_t magic, const char* what) {
        const size_t start = pos_;
        const uint32_t size = U32(what);
        if (Failed()) return 0;
        if (size < 8 || size > size_ - start) {
            Fail(std::string("bad size of ") + what);
            return 0;
        }
        if (U32(what) != magic) Fail(std::string("bad magic of ") + what);
        return start + size;
    }
    // The block's contents must end exactly where its size says.
    void CloseBlock(size_t end, const char* what) {
        if (!Failed() && pos_ != end) Fail(std::string("size mismatch of ") + what);
    }

private:
    bool Need(size_t n, const char* what) {
        if (Failed()) return false;
        if (n > size_ - pos_) {
            Fail(std::string("truncated ") + what);
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    std::string error_;
};

struct MemWord {
    uint32_t address;
    uint16_t value;
};

struct VectorState {
    uint32_t d[8];
    uint32_t a[7];
    uint32_t usp, ssp, sr, pc;
    uint32_t prefetch[2];
    std::vector<MemWord> memory;  // reused from vector to vector
};

struct TestVector {
    std::string_view name;
    VectorState initial, final;
    bool addressError;  // the bus log holds an access that raised an address error
    uint32_t cycles;    // the chip's cycles for the whole vector
};

void ReadState(Reader& r, VectorState& s) {
    const size_t end = r.OpenBlock(StateMagic, "state");
    for (uint32_t& v : s.d) v = r.U32("register");
    for (uint32_t& v : s.a) v = r.U32("register");
    s.usp = r.U32("register");
    s.ssp = r.U32("register");
    s.sr = r.U32("register");
    s.pc = r.U32("register");
    if (s.sr > 0xFFFF) r.Fail("status register out of range");
    s.prefetch[0] = r.U32("prefetch");
    s.prefetch[1] = r.U32("prefetch");
    const uint32_t count = r.U32("word count");
    if (r.Failed()) return;
    if (count > r.Remaining() / 6) {
        r.Fail("word count beyond the file");
        return;
    }
    s.memory.resize(count);
    for (MemWord& w : s.memory) {
        w.address = r.U32("memory address");
        w.value = r.U16("memory value");
        if (!r.Failed() && (w.address & ~(AddressMask & ~1u)) != 0) r.Fail("bad memory address");
    }
    r.CloseBlock(end, "state");
}

void ReadTest(Reader& r, TestVector& t) {
    const size_t end = r.OpenBlock(TestMagic, "test");
    const size_t nameEnd = r.OpenBlock(NameMagic, "name");
    const uint32_t length = r.U32("name length");
    t.name = r.Bytes(length, "name");
    r.CloseBlock(nameEnd, "name");
    ReadState(r, t.initial);
    ReadState(r, t.final);

    const size_t logEnd = r.OpenBlock(BusLogMagic, "bus log");
    t.cycles = r.U32("bus log cycles");
    const uint32_t entries = r.U32("bus log entry count");
    if (!r.Failed() && entries > r.Remaining() / 5) r.Fail("bus log entry count beyond the file");
    t.addressError = false;
    for (uint32_t i = 0; i < entries && !r.Failed(); ++i) {
        const uint8_t kind = r.U8("bus log entry");
        r.U32("bus log entry");
        if (kind > 5) r.Fail("bad bus log entry kind");
        if (kind != 0) r.Bytes(20, "bus log entry");
        if (kind == 4 || kind == 5) t.addressError = true;
    }
    r.CloseBlock(logEnd, "bus log");
    r.CloseBlock(end, "test");
}

// ---------------------------------------------------------------------------
// The flat map and running one vector

std::vector<uint16_t> memory(AddressSpaceWords);

void NoResetDevices() {}

void InstallFlatMap() {
    MemoryRegion flat;
    flat.low = 0;
    flat.high = AddressMask;
    flat.storage = memory.data();
    for (RegionSet* set : {&machine.supervisorRegions, &machine.userRegions}) {
        *set = RegionSet{};  // every entry starts as a list terminator (low = RegionListEnd)
        set->fetch[0] = FetchRegion{0, AddressMask, memory.data()};
        set->byteRead[0] = flat;
        set->wordRead[0] = flat;
        set->byteWrite[0] = flat;
        set->wordWrite[0] = flat;
    }
}

void PokeWord(uint32_t address, uint16_t value) { memory[(address & AddressMask) >> 1] = value; }

void LoadState(const VectorState& s) {
    const uint32_t opcodeAddress = s.pc - 4;
    PokeWord(opcodeAddress, static_cast<uint16_t>(s.prefetch[0]));
    PokeWord(opcodeAddress + 2, static_cast<uint16_t>(s.prefetch[1]));
    for (const MemWord& w : s.memory) PokeWord(w.address, w.value);

    machine.cpu.activeRegions = &machine.supervisorRegions;
    machine.cpu.sr = 0x2700;
    CpuSetSr(static_cast<uint16_t>(s.sr));
    std::copy(std::begin(s.d), std::end(s.d), machine.cpu.d);
    std::copy(std::begin(s.a), std::end(s.a), machine.cpu.a);
    const bool supervisor = (s.sr & SrBitS) != 0;
    machine.cpu.a[7] = supervisor ? s.ssp : s.usp;
    machine.cpu.otherSp = supervisor ? s.usp : s.ssp;
    machine.cpu.pc = opcodeAddress;

    machine.cpu.cycleCounter = 0;
    machine.cpu.pendingLevels = 0;
    machine.cpu.sliceBudget = machine.cpu.remainingCycles = machine.cpu.parkedCycles = 0;
    machine.cpu.pairingCredit = 0;
    machine.cpu.lastNominalCycles = 0;
    machine.cpu.prefetchWords[0] = static_cast<uint16_t>(s.prefetch[0]);
    machine.cpu.prefetchWords[1] = static_cast<uint16_t>(s.prefetch[1]);
    machine.cpu.usePrefetch = false;
    machine.cpu.ioTouched = machine.cpu.busErrorRequested = false;
    machine.cpu.traceArmed = machine.cpu.inGroup0 = machine.cpu.running = false;
    machine.cpu.events = 0;
    // RESET tests expect the chip's plain behaviour: the instruction completes.
    machine.cpu.ResetDevices = NoResetDevices;
}

// Puts back zeros where a vector placed or expected data, so the next vector
// starts from a clean map without clearing all 16 MB.
void ClearState(const VectorState& s) {
    PokeWord(s.pc - 4, 0);
    PokeWord(s.pc - 2, 0);
    for (const MemWord& w : s.memory) PokeWord(w.address, 0);
}

// Compares the core with the expected final state; `stopped` tells that the
// chip ends the vector stopped. With `cycles` given, the instruction's
// nominal figure must equal the chip's count and its charge be that count
// rounded up to the ST bus's 4-cycle grain. Differences are appended to
// `detail` when it is given. Returns whether they match; `maskHit` tells
// whether masked SR bits differed.
bool Compare(const VectorState& want, uint16_t srMask, bool stopped, uint32_t runResult,
             const uint32_t* cycles, std::string* detail, bool& maskHit) {
    bool ok = true;
    char buf[96];
    auto check = [&](const char* field, uint32_t expected, uint32_t got) {
        if (expected == got) return;
        ok = false;
        if (detail) {
            std::snprintf(buf, sizeof buf, " %s expected %08" PRIX32 " got %08" PRIX32 ";", field,
                          expected, got);
            *detail += buf;
        }
    };

    check("result", SliceDone, runResult);
    static const char* const dNames[8] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
    static const char* const aNames[7] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
    for (int i = 0; i < 8; ++i) check(dNames[i], want.d[i], machine.cpu.d[i]);
    for (int i = 0; i < 7; ++i) check(aNames[i], want.a[i], machine.cpu.a[i]);

    const uint16_t sr = CpuGetSr();
    const bool supervisor = (sr & SrBitS) != 0;
    check("USP", want.usp, supervisor ? machine.cpu.otherSp : machine.cpu.a[7]);
    check("SSP", want.ssp, supervisor ? machine.cpu.a[7] : machine.cpu.otherSp);
    const uint16_t srDiff = static_cast<uint16_t>((want.sr ^ sr) & 0xFFFF);
    maskHit = (srDiff & srMask) != 0;
    if (srDiff & ~srMask) check("SR", want.sr, sr);
    check("PC", stopped ? want.pc : want.pc - 4, machine.cpu.pc);
    check("stopped", stopped, machine.cpu.pendingLevels & 1u);
    if (cycles) {
        check("nominal cycles", *cycles, machine.cpu.lastNominalCycles);
        check("charged cycles", (*cycles + 3) & ~3u,
              static_cast<uint32_t>(machine.cpu.cycleCounter));
    }

    for (const MemWord& w : want.memory) {
        const uint16_t got = memory[w.address >> 1];
        if (got == w.value) continue;
        ok = false;
        if (detail) {
            std::snprintf(buf, sizeof buf, " mem[%06" PRIX32 "] expected %04X got %04X;", w.address,
                          w.value, got);
            *detail += buf;
        }
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Families

struct FamilyResult {
    uint64_t passed = 0, failed = 0, addressErrors = 0, masked = 0;
};

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// The masked SR bits of one vector.
uint16_t MaskFor(const std::vector<const FlagMask*>& masks, uint32_t expectedSr) {
    uint16_t bits = 0;
    for (const FlagMask* m : masks)
        if ((expectedSr & m->onlyWhen) == m->onlyWhen) bits |= m->bits;
    return bits;
}

// Runs every vector of one family file. Returns false when the file cannot be
// read or is malformed (the vectors before the fault still count).
bool RunFamily(const std::string& family, const std::filesystem::path& path, int show,
               FamilyResult& res, std::vector<std::string>& report) {
    std::vector<uint8_t> data;
    if (!ReadFile(path, data)) {
        report.push_back("  error: cannot read " + path.string());
        return false;
    }
    Reader r(data.data(), data.size());
    if (r.U32("file magic") != FileMagic) r.Fail("bad file magic");
    const uint32_t count = r.U32("test count");
    std::vector<const FlagMask*> masks;
    for (const FlagMask& m : FlagMasks)
        if (family == m.family) masks.push_back(&m);
    const bool isStop = family == "STOP";

    TestVector t;
    std::string detail;
    for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
        ReadTest(r, t);
        if (r.Failed()) break;
        if (t.addressError) ++res.addressErrors;
        LoadState(t.initial);
        const uint32_t result = CpuRunOneInstruction();
        // A STOP that runs (in supervisor mode) leaves the chip stopped
        // without refilling its prefetch queue: its pc is then the next
        // instruction's address itself, not that address plus 4.
        const bool stops = isStop && (t.initial.sr & SrBitS) != 0;
        bool maskHit = false;
        const bool wantDetail = res.failed < static_cast<uint64_t>(show);
        detail.clear();
        // Cycles are compared where the core's figure is the chip's: a bus or
        // address error's exception with the instruction up to the fault.
        if (Compare(t.final, MaskFor(masks, t.final.sr), stops, result,
                    t.addressError ? &t.cycles : nullptr, wantDetail ? &detail : nullptr,
                    maskHit)) {
            ++res.passed;
            if (maskHit) ++res.masked;
        } else {
            ++res.failed;
            if (wantDetail) report.push_back("  " + std::string(t.name) + ":" + detail);
        }
        ClearState(t.initial);
        ClearState(t.final);
    }
    if (!r.Failed() && r.Remaining() != 0) r.Fail("trailing data");
    if (r.Failed()) {
        report.push_back("  error: " + path.filename().string() + ": " + r.Error());
        return false;
    }
    return true;
}

constexpr std::string_view FileSuffix = ".json.bin";

int Usage() {
    std::fprintf(stderr, "usage: cpu_conformance [--dir DIR] [--show N] [FAMILY...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = TAVRO_M68K_TESTS_DIR;
    int show = 5;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--show" && i + 1 < argc) {
            show = std::atoi(argv[++i]);
        } else if (arg.starts_with("-")) {
            return Usage();
        } else {
            std::string name(arg);
            if (name.ends_with(FileSuffix)) name.resize(name.size() - FileSuffix.size());
            wanted.push_back(name);
        }
    }

    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::printf("SKIPPED: no 68000 test vectors at %s\n", dir.string().c_str());
        return SkipReturnCode;
    }

    // Family name -> file, sorted by name.
    std::vector<std::pair<std::string, std::filesystem::path>> families;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string file = entry.path().filename().string();
        if (entry.is_regular_file(ec) && file.ends_with(FileSuffix))
            families.emplace_back(file.substr(0, file.size() - FileSuffix.size()), entry.path());
    }
    std::sort(families.begin(), families.end());
    if (families.empty()) {
        std::printf("error: no *%s files in %s\n", std::string(FileSuffix).c_str(),
                    dir.string().c_str());
        return 1;
    }
    for (const std::string& name : wanted) {
        if (std::none_of(families.begin(), families.end(),
                         [&](const auto& f) { return f.first == name; })) {
            std::fprintf(stderr, "unknown instruction family: %s\n", name.c_str());
            return 2;
        }
    }

    InstallFlatMap();
    CpuInit();

    FamilyResult total;
    bool fileError = false;
    std::vector<std::pair<std::string, uint64_t>> maskedByFamily;
    std::printf("%-14s %8s %8s %8s %8s\n", "family", "passed", "failed", "addr.err", "masked");
    for (const auto& [family, path] : families) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), family) == wanted.end())
            continue;
        FamilyResult res;
        std::vector<std::string> report;
        if (!RunFamily(family, path, show, res, report)) fileError = true;
        std::printf("%-14s %8" PRIu64 " %8" PRIu64 " %8" PRIu64 " %8" PRIu64 "\n", family.c_str(),
                    res.passed, res.failed, res.addressErrors, res.masked);
        for (const std::string& line : report) std::printf("%s\n", line.c_str());
        if (res.failed > static_cast<uint64_t>(show) && show > 0)
            std::printf("  ... and %" PRIu64 " more\n", res.failed - show);
        if (res.masked) maskedByFamily.emplace_back(family, res.masked);
        total.passed += res.passed;
        total.failed += res.failed;
        total.addressErrors += res.addressErrors;
        total.masked += res.masked;
    }

    std::printf("%" PRIu64
                " of the vectors raise an address error (compared like the others, "
                "cycles included)\n",
                total.addressErrors);
    for (const auto& [family, count] : maskedByFamily) {
        std::printf("masked %" PRIu64 " vectors of %s:", count, family.c_str());
        for (const FlagMask& m : FlagMasks) {
            if (family != m.family) continue;
            std::printf(" SR bits %04X", m.bits);
            if (m.onlyWhen) std::printf(" (when %04X set)", m.onlyWhen);
            std::printf(", %s;", m.reason);
        }
        std::printf("\n");
    }
    if (fileError) std::printf("error: some vector files could not be read (see above)\n");
    std::printf("%" PRIu64 " passed, %" PRIu64 " failed\n", total.passed, total.failed);
    return (total.failed > 0 || fileError) ? 1 : 0;
}
