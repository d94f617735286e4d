// Emulated 68000 instructions per second: fixed programs in RAM run through
// the machine's own region lists, in slices of one video line as the
// scheduler hands them out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bus/memory.h"
#include "cpu/cpu.h"

namespace {

constexpr uint32_t CodeAddress = 0x1000;
constexpr int32_t SliceCycles = 512;  // one video line
constexpr int SlicesPerFrame = 313;

struct Program {
    std::vector<uint16_t> code;
    uint32_t instructionsPerIteration;  // each iteration ends with ADDQ.L #1,D7
};

// MOVE and ALU on registers.
const Program moveAlu = {{
                             0x2200,  // MOVE.L D0,D1
                             0xD282,  // ADD.L D2,D1
                             0x3601,  // MOVE.W D1,D3
                             0x9644,  // SUB.W D4,D3
                             0xC285,  // AND.L D5,D1
                             0x8646,  // OR.W D6,D3
                             0xB182,  // EOR.L D0,D2
                             0x2803,  // MOVE.L D3,D4
                             0xB480,  // CMP.L D0,D2
                             0x5287,  // ADDQ.L #1,D7
                             0x60EA,  // BRA.S to the start
                         },
                         11};

// Branches and a counted inner loop: 16 passes of ADDQ, CMP, BNE, DBF.
const Program branchLoop = {{
                                0x700F,          // MOVEQ #15,D0
                                0x5241,          // ADDQ.W #1,D1
                                0xB441,          // CMP.W D1,D2
                                0x6600, 0x0002,  // BNE.W to the next instruction
                                0x51C8, 0xFFF6,  // DBF D0,to the ADDQ
                                0x5287,          // ADDQ.L #1,D7
                                0x60EE,          // BRA.S to the start
                            },
                            1 + 16 * 4 + 2};

// Memory: MOVEM, (An)+ and d16(An).
const Program memoryHeavy = {{
                                 0x41F9, 0x0001, 0x0000,  // LEA $10000,A0
                                 0x48D0, 0x007F,          // MOVEM.L D0-D6,(A0)
                                 0x4CD8, 0x007F,          // MOVEM.L (A0)+,D0-D6
                                 0x2218,                  // MOVE.L (A0)+,D1
                                 0x3428, 0x0008,          // MOVE.W 8(A0),D2
                                 0x2142, 0x0010,          // MOVE.L D2,16(A0)
                                 0xD658,                  // ADD.W (A0)+,D3
                                 0x5287,                  // ADDQ.L #1,D7
                                 0x60E2,                  // BRA.S to the start
                             },
                             9};

void RunProgram(benchmark::State& state, const Program& program) {
    if (!MemoryInit()) {
        state.SkipWithError("memory");
        return;
    }
    // Screen writes are logged only inside the window: keep it away from the
    // program's data.
    SetScreenWriteWindow(0x1F0000);
    uint32_t address = CodeAddress;
    for (uint16_t w : program.code) {
        RamWord(address) = w;
        address += 2;
    }
    SetRamLong(0, 0x8000);
    SetRamLong(4, CodeAddress);
    CpuInit();
    machine.cpu.ResetDevices = nullptr;
    CpuReset();
    machine.cpu.d[2] = 0x8000;

    // Check the instruction count of one iteration by single steps (each
    // CpuExecute(4) runs exactly one instruction).
    while (machine.cpu.d[7] == 0) CpuExecute(4);
    uint32_t steps = 0;
    while (machine.cpu.d[7] == 1) {
        CpuExecute(4);
        ++steps;
    }
    if (steps != program.instructionsPerIteration) {
        state.SkipWithError("instruction count of the program is off");
        return;
    }
    machine.cpu.d[7] = 0;

    for (auto _ : state) {
        for (int i = 0; i < SlicesPerFrame; ++i) {
            if (CpuExecute(SliceCycles) != SliceDone) {
                state.SkipWithError("the program stopped");
                return;
            }
        }
        machine.cpu.cycleCounter -= SliceCycles * SlicesPerFrame;
    }
    const double instructions = static_cast<double>(machine.cpu.d[7]) *
                                static_cast<double>(program.instructionsPerIteration);
    state.counters["instructions_per_second"] =
        benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    state.counters["emulated_speed"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * SliceCycles * SlicesPerFrame / 8021247.0,
        benchmark::Counter::kIsRate);
}

void BM_MoveAlu(benchmark::State& state) { RunProgram(state, moveAlu); }
void BM_BranchLoop(benchmark::State& state) { RunProgram(state, branchLoop); }
void BM_MemoryHeavy(benchmark::State& state) { RunProgram(state, memoryHeavy); }

}  // namespace

BENCHMARK(BM_MoveAlu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BranchLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryHeavy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
