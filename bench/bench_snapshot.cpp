// Saving and loading the whole machine with 2 MB of RAM.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "board/machine_setup.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "snapshot/snapshot.h"

namespace {

std::string Prepare() {
    BuildMachine(MachineConfig{MachineType::Stfm, 2});
    // RAM that packs like a real machine's: code, screens, data and zeros.
    uint32_t x = 12345;
    for (uint32_t a = 0; a < 0x200000; a += 2) {
        x = x * 1103515245 + 12345;
        RamWord(a) =
            (a & 0x40000) ? 0 : static_cast<uint16_t>((x >> 16) & (a & 0x1000 ? 0xFF : 0xFFFF));
    }
    return (std::filesystem::temp_directory_path() / "tavro_bench.Tavro").string();
}

void BM_SnapshotSave(benchmark::State& state) {
    const std::string path = Prepare();
    for (auto _ : state)
        if (!SnapshotSave(path)) state.SkipWithError("save failed");
    std::filesystem::remove(path);
}

void BM_SnapshotLoad(benchmark::State& state) {
    const std::string path = Prepare();
    if (!SnapshotSave(path)) state.SkipWithError("save failed");
    for (auto _ : state)
        if (!SnapshotLoad(path)) state.SkipWithError("load failed");
    std::filesystem::remove(path);
}

void BM_SnapshotSaveBuffer(benchmark::State& state) {
    Prepare();
    std::vector<uint8_t> bytes;
    for (auto _ : state)
        if (!SnapshotSaveBuffer(bytes)) state.SkipWithError("save failed");
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_SnapshotLoadBuffer(benchmark::State& state) {
    Prepare();
    std::vector<uint8_t> bytes;
    if (!SnapshotSaveBuffer(bytes)) state.SkipWithError("save failed");
    for (auto _ : state)
        if (!SnapshotLoadBuffer(bytes.data(), bytes.size())) state.SkipWithError("load failed");
}

}  // namespace

BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotSaveBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotLoadBuffer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
