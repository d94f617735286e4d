// The settings carried into the machine configuration: each option the chips
// read as they run reaches machine.config, and the ones applied only at build,
// reset or by their own page command stay as the machine has them.
#include <gtest/gtest.h>

#include "board/machine_setup.h"
#include "records/machine.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"

namespace {

class MachineSettings : public ::testing::Test {
protected:
    void SetUp() override {
        settings = Settings{};
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
    }
    void TearDown() override { settings = Settings{}; }
};

TEST_F(MachineSettings, EachRunningOptionReachesTheConfiguration) {
    struct Case {
        const char* name;
        int Settings::*option;
        int value;
        bool (*reached)();
    };
    const Case cases[] = {
        {"FastDisk", &Settings::fastDisk, 1, [] { return machine.config.fastDisk; }},
        {"FloppyAProtected", &Settings::floppyAProtected, 1,
         [] { return machine.config.floppyAProtected; }},
        {"YMSound", &Settings::ymSound, 0, [] { return !machine.config.ymSound; }},
        {"bDacSound", &Settings::dacSound, 0, [] { return !machine.config.dacSound; }},
        {"DiskSound", &Settings::diskSound, 0, [] { return !machine.config.diskSound; }},
        {"bLowPass", &Settings::lowPass, 0, [] { return !machine.config.lowPass; }},
        {"g_softwareMode", &Settings::softwareMode, LineModeBlend,
         [] { return machine.config.lineMode == LineModeBlend; }},
    };
    for (const Case& c : cases) {
        settings = Settings{};
        ApplyMachineSettings();
        EXPECT_EQ(machine.config, MachineConfig{}) << "defaults agree, before " << c.name;
        EXPECT_FALSE(c.reached()) << c.name;
        settings.*c.option = c.value;
        ApplyMachineSettings();
        EXPECT_TRUE(c.reached()) << c.name;
    }
}

TEST_F(MachineSettings, ModelRamAndMonitorWaitForTheBuild) {
    settings.machine = 1;
    settings.ramSize = 3;  // 4 MB asks for the largest the machine has
    settings.monitor = 1;
    ApplyMachineSettings();
    EXPECT_EQ(machine.config.model, MachineType::Stfm);
    EXPECT_EQ(machine.config.ramSizeIndex, 2);
    EXPECT_FALSE(machine.config.monochrome);

    settings.ramSize = 0;
    const MachineConfig built = MachineConfigFromSettings();
    EXPECT_EQ(built.model, MachineType::Ste);
    EXPECT_EQ(built.ramSizeIndex, 0);
    EXPECT_TRUE(built.monochrome);
    ASSERT_TRUE(BuildMachine(built));
    EXPECT_EQ(machine.model, MachineType::Ste);
    EXPECT_EQ(machine.config, built);
}

}  // namespace
