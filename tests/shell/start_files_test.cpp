// The files a start needs: which home folder, the free TOS and its check,
// the TOS a start chooses (and what it puts in the ROM list), and the
// instance lock's name per home folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/rom_list.h"
#include "shell/boot_rom.h"
#include "shell/start_files.h"
#include "snapshot/slots.h"

namespace fs = std::filesystem;

namespace {

class StartFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tavro_start_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        previous = fs::current_path();
        fs::current_path(dir);
        RomListClear();
        SetProgramFolder(dir.string());
    }
    void TearDown() override {
        fs::current_path(previous);
        SetProgramFolder(".");
        RomListClear();
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    static void Write(const fs::path& path, const std::vector<char>& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static std::vector<char> Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A copy of the free TOS in the test's folder.
    fs::path CopyOfFreeTos() const {
        const fs::path copy = dir / "tos" / FreeTosName;
        fs::create_directories(copy.parent_path());
        fs::copy_file(TAVRO_FREE_TOS, copy);
        return copy;
    }
    static std::vector<std::string> ListedPaths() {
        std::vector<std::string> paths;
        for (int32_t i = 0; i < RomListCount(); ++i) paths.push_back(RomListPath(RomListIdAt(i)));
        return paths;
    }
    static std::string ActivePath() {
        const int32_t id = RomListActiveId(false);
        return id < 0 ? std::string() : RomListPath(id);
    }

    fs::path dir;
    fs::path previous;
};

TEST_F(StartFiles, HomeFolderFollowsTheCommandLineThePortableFileThenXdg) {
    struct Case {
        const char* name;
        std::string given;
        bool iniHere;
        const char* xdg;
        const char* home;
        std::string want;  // empty: refused
        bool xdgFolder;
    };
    const Case cases[] = {
        {"--home wins", "elsewhere", true, "/x", "/h", "elsewhere", false},
        {"Tavro.ini here: portable", "", true, "/x", "/h", ".", false},
        {"XDG_DATA_HOME", "", false, "/x/data", "/h", "/x/data/tavro", true},
        {"no XDG_DATA_HOME", "", false, nullptr, "/h", "/h/.local/share/tavro", true},
        {"empty XDG_DATA_HOME", "", false, "", "/h", "/h/.local/share/tavro", true},
        {"relative XDG_DATA_HOME ignored", "", false, "data", "/h", "/h/.local/share/tavro", true},
        {"neither variable", "", false, nullptr, nullptr, "", false},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "Tavro.ini");
        if (c.iniHere) Write(dir / "Tavro.ini", {});
        HomeFolder folder;
        std::string error;
        const bool ok = ChooseHomeFolder(c.given, c.xdg, c.home, folder, error);
        EXPECT_EQ(ok, !c.want.empty()) << c.name;
        if (!ok) {
            EXPECT_NE(error.find("XDG_DATA_HOME"), std::string::npos) << c.name;
            continue;
        }
        EXPECT_EQ(folder.path, c.want) << c.name;
        EXPECT_EQ(folder.xdg, c.xdgFolder) << c.name;
    }
}

TEST_F(StartFiles, PreparingTheHomeFolderCreatesXdgAndRefusesWhatCannotTakeFiles) {
    HomeFolder xdg{(dir / "data" / "tavro").string(), true};
    std::string error;
    ASSERT_TRUE(PrepareHomeFolder(xdg, error)) << error;
    EXPECT_TRUE(fs::is_directory(xdg.path));
    EXPECT_TRUE(fs::is_empty(xdg.path)) << "the write test leaves nothing behind";

    // A folder that cannot be made: its parent is a file.
    Write(dir / "file", {'x'});
    HomeFolder underFile{(dir / "file" / "tavro").string(), true};
    EXPECT_FALSE(PrepareHomeFolder(underFile, error));
    EXPECT_NE(error.find("cannot be created"), std::string::npos) << error;

    // A given folder is never created.
    HomeFolder missing{(dir / "missing").string(), false};
    EXPECT_FALSE(PrepareHomeFolder(missing, error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // A folder without write permission (the superuser writes anyway).
    if (::geteuid() != 0) {
        fs::create_directories(dir / "readonly");
        fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        HomeFolder readOnly{(dir / "readonly").string(), false};
        EXPECT_FALSE(PrepareHomeFolder(readOnly, error));
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        fs::permissions(dir / "readonly", fs::perms::owner_all);
    }
}

TEST_F(StartFiles, FreeTosIsFoundAndCheckedForDamage) {
    const std::string found = FreeTosPath();
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(fs::equivalent(found, TAVRO_FREE_TOS)) << found;
    std::string reason;
    EXPECT_TRUE(FreeTosIntact(found, reason)) << reason;

    const fs::path copy = CopyOfFreeTos();
    std::vector<char> bytes = Read(copy);
    bytes[0x1234] ^= 0x01;  // one bit
    Write(copy, bytes);
    EXPECT_FALSE(FreeTosIntact(copy.string(), reason));
    EXPECT_NE(reason.find("checksum"), std::string::npos) << reason;
    bytes.resize(1000);
    Write(copy, bytes);
    EXPECT_FALSE(FreeTosIntact(copy.string(), reason));
    EXPECT_NE(reason.find("size"), std::string::npos) << reason;
    EXPECT_FALSE(FreeTosIntact((dir / "none.img").string(), reason));
    EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
}

TEST_F(StartFiles, FirstStartMakesTheFreeTosActiveWithTheBootRomBesideIt) {
    const std::string freeTos = CopyOfFreeTos().string();
    const StartRom first = ChooseStartRom(freeTos);
    EXPECT_EQ(first.path, freeTos);
    EXPECT_TRUE(first.message.empty()) << first.message;
    EXPECT_EQ(ActivePath(), freeTos);
    const fs::path bootRom = dir / BootRomFileName;
    EXPECT_EQ(ListedPaths(), (std::vector<std::string>{freeTos, bootRom.string()}));
    const auto image = BootRomBytes();
    EXPECT_EQ(Read(bootRom), std::vector<char>(image.begin(), image.end()));

    // The next start (the list as saved) keeps it; nothing is added twice.
    const StartRom again = ChooseStartRom(freeTos);
    EXPECT_EQ(again.path, freeTos);
    EXPECT_EQ(RomListCount(), 2);

    // A TOS the user made active wins.
    const int32_t bootId = RomListIdAt(1);
    RomListSetActive(bootId);
    EXPECT_EQ(ChooseStartRom(freeTos).path, bootRom.string());
}

TEST_F(StartFiles, DefaultRomFileOfTheHomeFolderWinsOverTheFreeTos) {
    Write(dir / "TavroDefault.ROM", {0x60, 0x2E});
    const StartRom start = ChooseStartRom(CopyOfFreeTos().string());
    EXPECT_EQ(start.path, (dir / "TavroDefault.ROM").string());
    EXPECT_EQ(RomListCount(), 0) << "the list is left alone";
    EXPECT_FALSE(fs::exists(dir / BootRomFileName));
}

TEST_F(StartFiles, MissingOrDamagedFreeTosFallsBackToTheBootRomWithAMessage) {
    const fs::path bootRom = dir / BootRomFileName;
    struct Case {
        const char* name;
        bool exists;
        bool activeBefore;  // the list names the free TOS as active already
        const char* reason;
    };
    for (const Case& c :
         {Case{"missing", false, false, "it is missing"}, Case{"damaged", true, false, "checksum"},
          Case{"damaged since the last start", true, true, "checksum"}}) {
        RomListClear();
        fs::remove_all(dir / "tos");
        fs::remove(bootRom);
        const fs::path freeTos = c.exists ? CopyOfFreeTos() : dir / "tos" / FreeTosName;
        if (c.activeBefore) RomListSetActive(RomListAdd(freeTos.string()));
        if (c.exists) {
            std::vector<char> bytes = Read(freeTos);
            bytes[100] ^= 0x40;
            Write(freeTos, bytes);
        }
        const StartRom start = ChooseStartRom(freeTos.string());
        EXPECT_EQ(start.path, bootRom.string()) << c.name;
        EXPECT_NE(start.message.find(c.reason), std::string::npos) << c.name << start.message;
        EXPECT_NE(start.message.find("built-in boot ROM"), std::string::npos) << c.name;
        EXPECT_EQ(ActivePath(), bootRom.string()) << c.name;
        EXPECT_TRUE(fs::exists(bootRom)) << c.name;
    }
}

TEST_F(StartFiles, InstanceLockNameIsTheHomeFoldersOwn) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_symlink(dir / "a", dir / "link");
    const std::string a = InstanceLockName((dir / "a").string());
    EXPECT_EQ(InstanceLockName("a"), a) << "relative to the current folder";
    EXPECT_EQ(InstanceLockName("./a/"), a);
    EXPECT_EQ(InstanceLockName((dir / "link").string()), a) << "through a link";
    EXPECT_NE(InstanceLockName("b"), a);
    EXPECT_EQ(a.rfind("Tavro Atari ST Emulator ", 0), 0u);
    EXPECT_LT(a.size(), 100u) << "fits an abstract socket name";
}

}  // namespace
