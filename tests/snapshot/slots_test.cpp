// Snapshot slots and the default snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "board/machine_setup.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "snapshot/chunks.h"
#include "snapshot/slots.h"

namespace {

namespace fs = std::filesystem;

class Slots : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Stfm, 0}));
        dir = fs::temp_directory_path() /
              (std::string("tavro_slots_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetProgramFolder(dir.string());
    }
    void TearDown() override {
        SetProgramFolder(".");
        fs::remove_all(dir);
    }
};

TEST_F(Slots, SlotPathsAreNumberedFromOne) {
    EXPECT_EQ(SlotPath(0), "MemoryShot/TavroMemoryShot_1.Tavro");
    EXPECT_EQ(SlotPath(9), "MemoryShot/TavroMemoryShot_10.Tavro");
    EXPECT_EQ(std::string(DefaultSnapshot), "MemoryShot/DefaultSnapshot.Tavro");
}

TEST_F(Slots, SaveLoadPreviewAndErase) {
    machine.cpu.d[1] = 0x11111111;
    previews.live[5] = 0x1234;
    ASSERT_TRUE(SlotSave(9));
    EXPECT_TRUE(fs::exists(dir / "MemoryShot" / "TavroMemoryShot_10.Tavro"));
    machine.cpu.d[1] = 0;
    std::memset(previews.slot, 0, sizeof previews.slot);
    EXPECT_TRUE(SlotReadPreview(9));
    EXPECT_EQ(previews.slot[5], 0x1234);
    EXPECT_EQ(machine.cpu.d[1], 0u) << "reading the preview loads nothing else";
    EXPECT_TRUE(SlotLoad(9));
    EXPECT_EQ(machine.cpu.d[1], 0x11111111u);
    EXPECT_TRUE(SlotErase(9));
    EXPECT_FALSE(SlotErase(9)) << "erasing an absent slot fails";
    EXPECT_FALSE(SlotLoad(9));
    EXPECT_FALSE(SlotReadPreview(3));
    EXPECT_FALSE(SlotSave(10));
    EXPECT_FALSE(SlotSave(-1));
}

TEST_F(Slots, DefaultSnapshotCarriesTheMachineAndItsPicture) {
    machine.cpu.d[2] = 0x22;
    previews.live[100] = 0x0F0F;
    ASSERT_TRUE(DefaultSnapshotSave());
    machine.cpu.d[2] = 0;
    previews.live[100] = 0;
    ASSERT_TRUE(DefaultSnapshotLoad());
    EXPECT_EQ(machine.cpu.d[2], 0x22u);
    EXPECT_EQ(previews.live[100], 0x0F0F) << "the restored picture becomes the live one";
    fs::remove(dir / DefaultSnapshot);
    EXPECT_FALSE(DefaultSnapshotLoad());
}

}  // namespace
