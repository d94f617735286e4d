// Time of one frame of sound output (881 samples) with every source on: the
// YM2149 with three tones, noise and the envelope and a stream of volume
// writes, the drive noise, STE DMA sound in stereo at 50 kHz, the low-pass
// filter. The headless device takes the blocks without waiting.
#include <benchmark/benchmark.h>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "host/host_sound.h"
#include "shell/settings.h"
#include "sound/dma_sound.h"
#include "sound/drive_noise.h"
#include "sound/sound_output.h"
#include "sound/ym2149.h"

namespace {

void YmSet(int reg, int value, int32_t time) {
    IoWriteByte(0xFF8800, static_cast<uint8_t>(reg), MemoryRegion{}, time);
    IoWriteByte(0xFF8802, static_cast<uint8_t>(value), MemoryRegion{}, time);
}
void Io(uint32_t address, uint8_t value) { IoWriteByte(address, value, MemoryRegion{}, 0); }

void BM_SoundFrame(benchmark::State& state) {
    const int writesPerFrame = static_cast<int>(state.range(0));
    BuildMachine(MachineConfig{MachineType::Ste, 2});
    settings = Settings{};
    HostSoundSelect(&HeadlessSound);
    SoundInit();
    SoundStart();
    for (uint32_t a = 0x20000; a < 0x30000; ++a) RamByte(a) = static_cast<uint8_t>(a * 13);
    Io(0xFF8903, 0x02);
    Io(0xFF8905, 0x00);
    Io(0xFF8907, 0x00);
    Io(0xFF890F, 0x03);
    Io(0xFF8911, 0x00);
    Io(0xFF8913, 0x00);
    Io(0xFF8921, 0x03);  // stereo, 50 kHz
    Io(0xFF8901, 0x03);
    YmSet(0, 200, 0);
    YmSet(2, 150, 0);
    YmSet(4, 90, 0);
    YmSet(6, 7, 0);
    YmSet(7, 0x30, 0);  // tones on all three, noise on A, B, C partly
    YmSet(8, 15, 0);
    YmSet(9, 0x10, 0);
    YmSet(10, 12, 0);
    YmSet(11, 40, 0);
    YmSet(13, 10, 0);
    DriveNoisePlay(SpinUp);
    for (auto _ : state) {
        for (int n = 0; n < writesPerFrame; ++n)
            YmSet(10, n & 15, static_cast<int32_t>(n * (159000 / (writesPerFrame + 1))));
        YmLogClose();
        SoundFrame();
        SoundOutputFrame(false, false);
        YmLogClear();
        DmaFrameStart();
    }
    SoundShutdown();
}
BENCHMARK(BM_SoundFrame)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
