// The frame renderer: one RenderFrame per iteration, into an 800 x 600
// frame, for a static low-resolution frame and for one with a palette
// change on every line (raster bars).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "shell/display.h"
#include "shell/settings.h"
#include "video/renderer.h"
#include "video/shifter.h"

namespace {

void Prepare(bool rasterBars, int32_t lineMode) {
    static bool built = false;
    if (!built) {
        BuildMachine(MachineConfig{});
        built = true;
    }
    settings = Settings{};
    machine.config.lineMode = lineMode;
    for (uint32_t i = 0; i < 0x8000; ++i)
        machine.screenCopy[i] = static_cast<uint16_t>(i * 0x9E37 + 0x1234);
    VideoEventLogClear();
    for (int c = 0; c < 16; ++c)
        ShifterWriteWord(0xFF8240 + 2 * c, static_cast<uint16_t>(c * 0x111), 0);
    if (rasterBars) {
        // Colour 0 at the end of every display line, as a Timer B handler does.
        for (int line = 0; line < 313; ++line)
            ShifterWriteWord(0xFF8240, static_cast<uint16_t>(line * 0x123 & 0x777),
                             line * 512 + 440);
    }
    VideoEventLogEnd();
}

void Render(benchmark::State& state, bool rasterBars) {
    const int32_t lineMode = static_cast<int32_t>(state.range(0));
    Prepare(rasterBars, lineMode);
    std::vector<uint16_t> frame(800 * 600);
    // Screen writes of the log change machine.screenCopy; none are logged here, so
    // every iteration draws the same frame.
    for (auto _ : state) {
        RenderFrame(frame.data(), machine.screenCopy, 1600);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RenderStaticFrame(benchmark::State& state) { Render(state, false); }
void BM_RenderRasterBars(benchmark::State& state) { Render(state, true); }

// Argument: line mode (1 "Half (fastest)", the default; 0 "Normal").
BENCHMARK(BM_RenderStaticFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderRasterBars)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
