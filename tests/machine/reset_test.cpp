// ROM and cartridge loading, warm and cold resets.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"

namespace {

namespace fs = std::filesystem;

// A TOS-like image: BRA.S, header long words, reset PC pointing into it.
std::vector<uint8_t> MakeRom(uint32_t size, uint32_t base) {
    std::vector<uint8_t> rom(size);
    for (uint32_t i = 0; i < size; ++i) rom[i] = static_cast<uint8_t>(i * 7 + 3);
    const uint32_t pc = base + 0x30;
    const uint8_t header[12] = {0x60,
                                0x2E,
                                0x01,
                                0x04,
                                static_cast<uint8_t>(pc >> 24),
                                static_cast<uint8_t>(pc >> 16),
                                static_cast<uint8_t>(pc >> 8),
                                static_cast<uint8_t>(pc),
                                static_cast<uint8_t>(base >> 24),
                                static_cast<uint8_t>(base >> 16),
                                static_cast<uint8_t>(base >> 8),
                                static_cast<uint8_t>(base)};
    std::copy(std::begin(header), std::end(header), rom.begin());
    rom[0x30] = 0x4E;  // NOP
    rom[0x31] = 0x71;
    return rom;
}

class MachineReset_ : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        dir = fs::temp_directory_path() /
              ("tavro_reset_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
};

TEST_F(MachineReset_, RomsAreMappedAtTheBaseTheirHeaderNames) {
    struct Case {
        uint32_t size, base;
        uint32_t inside, last, outside;
    };
    const Case cases[] = {
        {192 * 1024, 0xFC0000, 0xFC0000, 0xFEFFFE, 0xFF0000},
        {256 * 1024, 0xE00000, 0xE00000, 0xE3FFFE, 0xFC0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const std::vector<uint8_t> rom = MakeRom(c.size, c.base);
        ASSERT_EQ(LoadRom(Write("tos.img", rom)), static_cast<int32_t>(c.size));
        EXPECT_TRUE(machine.romLoaded);
        EXPECT_EQ(CpuDebugReadWord(c.inside), (rom[0] << 8) | rom[1]);
        const uint32_t lastOffset = c.last - c.base;
        EXPECT_EQ(CpuDebugReadWord(c.last), (rom[lastOffset] << 8) | rom[lastOffset + 1]);
        EXPECT_EQ(CpuDebugReadWord(c.outside), 0xFFFF);
        // RAM 0-7 mirror the reset vectors.
        EXPECT_EQ(RamWord(0), (rom[0] << 8) | rom[1]);
        EXPECT_EQ(RamLong(4), c.base + 0x30);
    }
}

TEST_F(MachineReset_, BadRomFilesAreRefusedWithoutWritingOutsideTheArea) {
    const std::vector<uint8_t> good = MakeRom(192 * 1024, 0xFC0000);
    ASSERT_GT(LoadRom(Write("good.img", good)), 0);
    const uint16_t romWord = RomArea()[0];
    const uint16_t cartWord = CartridgeArea()[0];

    EXPECT_EQ(LoadRom((dir / "missing.img").string()), ImageUnreadable);
    EXPECT_FALSE(machine.romLoaded);
    EXPECT_EQ(LoadRom(Write("big.img", std::vector<uint8_t>(256 * 1024 + 2, 0x55))), ImageTooLarge);
    EXPECT_FALSE(machine.romLoaded);
    EXPECT_EQ(LoadRom(Write("empty.img", {})), ImageEmpty);
    EXPECT_EQ(RomArea()[0], romWord) << "a refused image leaves the area alone";
    EXPECT_EQ(CartridgeArea()[0], cartWord);
    EXPECT_EQ(LoadCartridge(Write("bigcart.img", std::vector<uint8_t>(128 * 1024 + 1, 1))),
              ImageTooLarge);
    EXPECT_EQ(CartridgeArea()[0], cartWord);
}

TEST_F(MachineReset_, FilesThatAreNoTosImageAreRefused) {
    const std::vector<uint8_t> good = MakeRom(192 * 1024, 0xFC0000);
    ASSERT_GT(LoadRom(Write("good.img", good)), 0);
    const uint16_t romWord = RomArea()[0];
    std::vector<uint8_t> random(1000);
    uint32_t seed = 12345;
    for (uint8_t& b : random) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    random[0] = 0x00;  // whatever the seed, not a TOS start
    std::vector<uint8_t> branch = MakeRom(1024, 0xFC0000);
    branch[1] = 0x00;  // BRA.W: not the start of a TOS image
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"1,000 random bytes", random},
        {"another first instruction", branch},
        {"base in RAM", MakeRom(1024, 0x000000)},
        {"base in the I/O area", MakeRom(1024, 0xFF8000)},
        {"base on the cartridge", MakeRom(1024, 0xFA0000)},
        {"running into the cartridge", MakeRom(256 * 1024, 0xF80000)},
        {"running into the I/O area", MakeRom(256 * 1024, 0xFC0000)},
        {"odd base", MakeRom(1024, 0xFC0001)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadRom(Write("bad.img", c.file)), ImageNotTos);
        EXPECT_FALSE(machine.romLoaded);
        EXPECT_EQ(RomArea()[0], romWord) << "the area is left alone";
        EXPECT_EQ(CpuDebugReadWord(0xFC0000), (good[0] << 8) | good[1]) << "and its mapping";
    }
    EXPECT_EQ(LoadRom(Write("tos.img", MakeRom(256 * 1024, 0xE00000))), 256 * 1024);
}

TEST_F(MachineReset_, OddSizedCartridgeKeepsTheByteAfterIt) {
    MemoryBytes()[CartridgeAreaOffset + (3 ^ 1)] = 0x77;
    ASSERT_EQ(LoadCartridge(Write("cart.img", {0xA1, 0xB2, 0xC3})), 3);
    EXPECT_EQ(CpuDebugReadWord(0xFA0000), 0xA1B2);
    EXPECT_EQ(CpuDebugReadWord(0xFA0002), 0xC377);
}

TEST_F(MachineReset_, ColdResetClearsRamAboveTheVectorsWarmKeepsIt) {
    ASSERT_GT(LoadRom(Write("tos.img", MakeRom(192 * 1024, 0xFC0000))), 0);
    const uint32_t vectors[2] = {RamLong(0), RamLong(4)};
    for (uint32_t a = 8; a < RamAreaSize; a += 0x1000) RamWord(a) = 0xBEEF;
    RamWord(RamAreaSize - 2) = 0x1234;

    MachineReset(false);
    EXPECT_EQ(RamWord(0x8008), 0xBEEF);
    EXPECT_EQ(RamWord(RamAreaSize - 2), 0x1234);
    EXPECT_EQ(machine.cpu.pc, 0xFC0030u);
    EXPECT_EQ(machine.cpu.sr, 0x2700);

    MachineReset(true);
    EXPECT_EQ(RamLong(0), vectors[0]);
    EXPECT_EQ(RamLong(4), vectors[1]);
    bool allZero = true;
    for (uint32_t a = 8; a < RamAreaSize; a += 2) allZero = allZero && RamWord(a) == 0;
    EXPECT_TRUE(allZero);
}

TEST_F(MachineReset_, ResetPutsTheMfpInItsResetState) {
    IoWriteByte(0xFFFA07, 0x21, MemoryRegion{}, 0);  // IERA
    IoWriteByte(0xFFFA17, 0x48, MemoryRegion{}, 0);  // VR
    IoWriteByte(0xFFFA13, 0x21, MemoryRegion{}, 0);  // IMRA
    MachineReset(false);
    struct Reg {
        uint32_t address;
        uint32_t value;
    };
    const Reg regs[] = {{0xFFFA07, 0xFF}, {0xFFFA09, 0xFF}, {0xFFFA17, 0x08},
                        {0xFFFA13, 0x00}, {0xFFFA0B, 0x00}, {0xFFFA0F, 0x00}};
    for (const Reg& r : regs)
        EXPECT_EQ(IoReadByte(r.address, MemoryRegion{}, 0), r.value) << std::hex << r.address;
}

TEST_F(MachineReset_, ResetInstructionResetsTheChips) {
    // RESET through the callback installed at start-up.
    ASSERT_GT(LoadRom(Write("tos.img", MakeRom(192 * 1024, 0xFC0000))), 0);
    MachineReset(true);
    RamWord(0x1000) = 0x4E70;  // RESET
    machine.cpu.pc = 0x1000;
    IoWriteByte(0xFFFA17, 0x40, MemoryRegion{}, 0);
    EXPECT_EQ(CpuExecute(4), SliceDone);
    EXPECT_EQ(IoReadByte(0xFFFA17, MemoryRegion{}, 0), 0x08u);
}

}  // namespace
