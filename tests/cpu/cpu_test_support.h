// A small machine for core tests: 1 MB of RAM at 0 and a logging device
// region, with helpers to place code and read results.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cpu/cpu.h"

namespace cputest {

constexpr uint32_t RamBytes = 0x100000;
constexpr uint32_t DevLow = 0xE00000;  // handler-backed device, 64 KB
constexpr uint32_t DevHigh = 0xE0FFFF;
constexpr uint32_t CodeBase = 0x1000;
constexpr uint32_t StackTop = 0x8000;
constexpr uint32_t Unmapped = 0x300000;

struct Access {
    bool write;
    int width;  // 8 or 16
    uint32_t address;
    uint32_t value;
    int32_t time;
};

struct TestMachine {
    std::vector<uint16_t> ram = std::vector<uint16_t>(RamBytes / 2);
    std::vector<uint16_t> dev = std::vector<uint16_t>(0x8000);
    std::vector<Access> log;
    uint32_t busErrorAddress = 0xFFFFFFFF;  // device accesses here call BusError
    uint32_t endSliceAddress = 0xFFFFFFFF;  // device writes here call EndTimeSlice
    int32_t waitCycles = 0;                 // added by every device access
};

inline TestMachine* testMachine = nullptr;

inline void DeviceAccess(uint32_t address) {
    if (testMachine->waitCycles) AddWaitCycles(testMachine->waitCycles);
    if (address == testMachine->busErrorAddress) BusError();
}

inline uint32_t DevReadByte(uint32_t address, const MemoryRegion&, int32_t time) {
    const uint32_t v = reinterpret_cast<uint8_t*>(testMachine->dev.data())[(address - DevLow) ^ 1];
    testMachine->log.push_back({false, 8, address, v, time});
    DeviceAccess(address);
    return v;
}
inline uint32_t DevReadWord(uint32_t address, const MemoryRegion&, int32_t time) {
    const uint32_t v = testMachine->dev[(address - DevLow) >> 1];
    testMachine->log.push_back({false, 16, address, v, time});
    DeviceAccess(address);
    return v;
}
inline void DevWriteByte(uint32_t address, uint32_t value, const MemoryRegion&, int32_t time) {
    reinterpret_cast<uint8_t*>(testMachine->dev.data())[(address - DevLow) ^ 1] =
        static_cast<uint8_t>(value);
    testMachine->log.push_back({true, 8, address, value, time});
    DeviceAccess(address);
    if (address == testMachine->endSliceAddress) EndTimeSlice();
}
inline void DevWriteWord(uint32_t address, uint32_t value, const MemoryRegion&, int32_t time) {
    testMachine->dev[(address - DevLow) >> 1] = static_cast<uint16_t>(value);
    testMachine->log.push_back({true, 16, address, value, time});
    DeviceAccess(address);
    if (address == testMachine->endSliceAddress) EndTimeSlice();
}

inline void FillSet(RegionSet& set, TestMachine& m) {
    set = RegionSet{};
    set.fetch[0] = {0, RamBytes - 1, m.ram.data()};
    const MemoryRegion ram{0, RamBytes - 1, nullptr, nullptr, m.ram.data()};
    set.byteRead[0] = ram;
    set.wordRead[0] = ram;
    set.byteWrite[0] = ram;
    set.wordWrite[0] = ram;
    set.byteRead[1] = {DevLow, DevHigh, DevReadByte, nullptr, nullptr};
    set.wordRead[1] = {DevLow, DevHigh, DevReadWord, nullptr, nullptr};
    set.byteWrite[1] = {DevLow, DevHigh, nullptr, DevWriteByte, nullptr};
    set.wordWrite[1] = {DevLow, DevHigh, nullptr, DevWriteWord, nullptr};
}

// Fixture: a fresh machine whose reset vectors start code at CodeBase in
// supervisor mode with the stack at StackTop. Every other vector points at
// a handler of its own (0x800 + 8 * vector) holding NOP; STOP #$2700.
class CpuTest : public ::testing::Test {
protected:
    TestMachine m;

    void SetUp() override {
        testMachine = &m;
        FillSet(machine.supervisorRegions, m);
        FillSet(machine.userRegions, m);
        machine.cpu = CpuContext{};
        machine.cpu.activeRegions = &machine.supervisorRegions;
        CpuInit();
        PokeLong(0, StackTop);
        PokeLong(4, CodeBase);
        for (uint32_t v = 2; v < 256; ++v) {
            PokeLong(v * 4, VectorHandler(v));
            Poke(VectorHandler(v), {0x4E71, 0x4E72, 0x2700});
        }
        ASSERT_EQ(CpuReset(), 0);
    }

    void TearDown() override { testMachine = nullptr; }

    static uint32_t VectorHandler(uint32_t vector) { return 0x800 + vector * 8; }

    void Poke(uint32_t address, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            m.ram[address >> 1] = w;
            address += 2;
        }
    }
    void PokeLong(uint32_t address, uint32_t v) {
        Poke(address, {static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v)});
    }
    uint16_t Peek(uint32_t address) const { return m.ram[address >> 1]; }
    uint32_t PeekLong(uint32_t address) const {
        return (static_cast<uint32_t>(Peek(address)) << 16) | Peek(address + 2);
    }
    // Places code at CodeBase.
    void Code(std::initializer_list<uint16_t> words) { Poke(CodeBase, words); }

    // Runs one slice and returns the cycles it advanced cycleCounter by.
    int32_t Run(int32_t budget, uint32_t expectedResult = SliceDone) {
        const int32_t before = machine.cpu.cycleCounter;
        EXPECT_EQ(CpuExecute(budget), expectedResult);
        return machine.cpu.cycleCounter - before;
    }
};

}  // namespace cputest
