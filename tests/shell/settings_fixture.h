// A test's own folder as the program's home: the settings at their defaults
// and the ROM list empty before each test, the folder removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/rom_list.h"
#include "shell/settings.h"
#include "snapshot/slots.h"

class SettingsFolderTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    // `prefix` names the test program's folders in the temporary folder.
    explicit SettingsFolderTest(const char* prefix) : prefix_(prefix) {}
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              (prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SetProgramFolder(dir.string());
        settings = Settings{};
        RomListClear();
    }
    void TearDown() override {
        SetProgramFolder(".");
        RomListClear();
        std::filesystem::remove_all(dir);
    }

private:
    std::string prefix_;
};
