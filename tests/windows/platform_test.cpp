// Windows: the settings in the registry beside the file, the home folder,
// the single-instance lock and UTF-8 paths reaching the wide file functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../shell/settings_fixture.h"
#include "board/rom_list.h"
#include "host/host_dialogs.h"
#include "shell/settings.h"
#include "shell/start_files.h"
#include "snapshot/slots.h"

namespace {

namespace fs = std::filesystem;

// Relative to HKEY_CURRENT_USER. Read and Write add a section below it, and the fixture deletes
// the whole tree, so a test meets only the values written during its own run.
const wchar_t* const Key = L"SOFTWARE\\Tavro";

// Going through char8_t makes the path decode the bytes as UTF-8 whatever the process's narrow
// encoding is. That gives the tests a reference which doesn't depend on the conversion they check.
fs::path Utf8Path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// A value of the program's key: its type and bytes; type 0 when missing.
struct Value {
    DWORD type = 0;
    std::string bytes;
};
// A missing key and a missing value look the same to the caller: type 0 and no bytes.
Value Read(const wchar_t* section, const wchar_t* name) {
    Value v;
    HKEY key = nullptr;
    const std::wstring path = std::wstring(Key) + L"\\" + section;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    DWORD size = 0;
    // With no buffer, the first query only reports the type and the size in bytes; the second
    // fills the buffer made to that size.
    if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.bytes.resize(size);
        RegQueryValueExW(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(v.bytes.data()),
                         &size);
    } else {
        v.type = 0;
    }
    RegCloseKey(key);
    return v;
}
void Write(const wchar_t* section, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(Key) + L"\\" + section;
    // The key is created when missing, parents included. ASSERT_EQ needs a function returning
    // void, and on failure it leaves only this helper, not the test that called it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}
void WriteDword(const wchar_t* section, const wchar_t* name, DWORD v) {
    Write(section, name, REG_DWORD, &v, sizeof v);
}
void WriteString(const wchar_t* section, const wchar_t* name, const std::wstring& s) {
    // The size is in bytes and counts the closing zero: "0" is (1 + 1) * 2 = 4 bytes.
    Write(section, name, REG_SZ, s.c_str(), static_cast<DWORD>((s.size() + 1) * sizeof(wchar_t)));
}
DWORD Dword(const Value& v) {
    DWORD d = 0;
    // Any size other than four bytes gives 0, so a missing value can't be told from a stored 0
    // here; check the type for that.
    if (v.bytes.size() == sizeof d) std::memcpy(&d, v.bytes.data(), sizeof d);
    return d;
}

// The settings' folder, and the registry key removed before and after.
class Windows : public SettingsFolderTest {
protected:
    Windows() : SettingsFolderTest("tavro_windows_") {}
    void SetUp() override {
        // Clears what an interrupted run may have left. When the key doesn't exist the call just
        // fails, and the result is ignored.
        RegDeleteTreeW(HKEY_CURRENT_USER, Key);
        SettingsFolderTest::SetUp();
    }
    void TearDown() override {
        SettingsFolderTest::TearDown();
        RegDeleteTreeW(HKEY_CURRENT_USER, Key);
    }
};

TEST_F(Windows, ExitWritesTheFileAndTheRegistryKeyWithTheirTypes) {
    LoadSettings();  // neither exists: the defaults
    EXPECT_EQ(settings.ramSize, 2);
    EXPECT_EQ(settings.ymSound, 1);
    // The accented letter is two bytes in UTF-8 but one UTF-16 unit, U+00E9, in the registry, so a
    // save without conversion would show below.
    settings.driveA = "C:\\disks\\caf\xC3\xA9.st";
    settings.fastDisk = 1;
    ASSERT_TRUE(SaveSettings());
    EXPECT_TRUE(fs::exists(dir / "Tavro.ini"));
    EXPECT_EQ(Read(L"ROMS", L"Count").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Read(L"Graphics", L"bConfirmQuit").type, static_cast<DWORD>(REG_DWORD));
    const Value ram = Read(L"Machine", L"RAMSize");
    EXPECT_EQ(ram.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Dword(ram), 2u);
    EXPECT_EQ(Dword(Read(L"Machine", L"FastDisk")), 1u);
    EXPECT_EQ(Read(L"Machine", L"bDACSound").type, static_cast<DWORD>(REG_DWORD));
    const Value drive = Read(L"Disks", L"DriveA");
    EXPECT_EQ(drive.type, static_cast<DWORD>(REG_SZ));
    const std::wstring want = L"C:\\disks\\caf\u00E9.st";
    // 16 characters and the zero make 34 bytes. This has to stop the test on failure, because the
    // next line reads up to that zero.
    ASSERT_EQ(drive.bytes.size(), (want.size() + 1) * sizeof(wchar_t)) << "with its zero";
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(drive.bytes.data())), want);
}

TEST_F(Windows, RegistryIsReadWithoutAFileAndWrongTypesTakeDefaults) {
    WriteDword(L"Machine", L"RAMSize", 7);      // masked to 3
    // This text takes four bytes, as many as a number does, so only the type tells them apart. The
    // 1 expected below is the default.
    WriteString(L"Machine", L"YMSound", L"0");  // text for a number: ignored
    // Registry value names ignore case, so both spellings reach the same value.
    WriteDword(L"Machine", L"bDacSound", 0);    // read as bDacSound, written as bDACSound
    WriteDword(L"Graphics", L"FrameSkip", 3);
    WriteString(L"Disks", L"DriveA", L"D:\\\u65E5\u672C\\game.st");
    WriteDword(L"Disks", L"DriveB", 5);  // a number for a text: ignored
    LoadSettings();
    EXPECT_EQ(settings.ramSize, 3);
    EXPECT_EQ(settings.ymSound, 1);
    EXPECT_EQ(settings.dacSound, 0);
    EXPECT_EQ(settings.frameSkip, 3);
    EXPECT_EQ(settings.driveA, "D:\\\xE6\x97\xA5\xE6\x9C\xAC\\game.st");
    EXPECT_EQ(settings.driveB, "");
}

TEST_F(Windows, TheFileWinsWhenItExists) {
    // The default is 2, the registry says 0 and the file 1, so each source would give a different
    // result.
    WriteDword(L"Machine", L"RAMSize", 0);
    WriteDword(L"Graphics", L"FrameSkip", 9);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // LoadSettings runs.
    std::ofstream(dir / "Tavro.ini") << "[Machine]\nRAMSize=1\n";
    LoadSettings();
    EXPECT_EQ(settings.ramSize, 1);
    EXPECT_EQ(settings.frameSkip, 0) << "the registry's value is not read";
}

TEST_F(Windows, HomeFolderIsTheCommandLinesThePortableOneOrAppData) {
    HomeFolder folder;
    std::string error;
    ASSERT_TRUE(ChooseHomeFolder("given", nullptr, nullptr, folder, error));
    EXPECT_EQ(folder.path, "given");

    const fs::path appData = dir / "App\xC3\xA9";
    SetEnvironmentVariableW(L"APPDATA", appData.wstring().c_str());
    // The C runtime keeps its own copy of the environment, which SetEnvironmentVariableW doesn't
    // update; this call reaches code that reads through the runtime.
    _wputenv_s(L"APPDATA", appData.wstring().c_str());
    ASSERT_TRUE(ChooseHomeFolder("", nullptr, nullptr, folder, error)) << error;
    EXPECT_EQ(Utf8Path(folder.path), appData / "Tavro");
    EXPECT_TRUE(folder.xdg) << "created when missing";
    // Choosing only names the folder; this step creates it, along with the APPDATA folder above
    // it, which the test never makes.
    ASSERT_TRUE(PrepareHomeFolder(folder, error)) << error;
    EXPECT_TRUE(fs::is_directory(appData / "Tavro"));

    // Portable use: Tavro.ini in the current folder.
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, and Windows won't delete a folder while it
    // is current, so it is put back before the fixture cleans up.
    fs::current_path(dir);
    std::ofstream("Tavro.ini") << "";
    ASSERT_TRUE(ChooseHomeFolder("", nullptr, nullptr, folder, error));
    EXPECT_EQ(folder.path, ".");
    EXPECT_FALSE(folder.xdg);
    fs::remove("Tavro.ini");
    fs::current_path(before);

    // An empty value removes the variable. With no path given and no Tavro.ini in the current
    // folder, nothing is left to choose.
    _wputenv_s(L"APPDATA", L"");
    EXPECT_FALSE(ChooseHomeFolder("", nullptr, nullptr, folder, error));
    EXPECT_NE(error.find("APPDATA"), std::string::npos);
}

TEST_F(Windows, InstanceLockIsANamedMutex) {
    const std::string name = InstanceLockName(dir.string());
    ASSERT_TRUE(AcquireInstanceLock(name));
    const std::wstring wide = Utf8Path(name).wstring();
    HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    EXPECT_NE(other, nullptr) << "another program sees the lock";
    // A named mutex lives until its last handle is closed; keeping this one would make the check
    // after the release fail.
    if (other) CloseHandle(other);
    ReleaseInstanceLock();
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str()), nullptr) << "gone when released";
    // Held by someone else: refused.
    HANDLE held = CreateMutexW(nullptr, FALSE, wide.c_str());
    // The mutex was created without being owned, so its mere existence is enough for a refusal.
    // The refused call must not keep a handle either, or the next attempt would fail too.
    EXPECT_FALSE(AcquireInstanceLock(name));
    CloseHandle(held);
    EXPECT_TRUE(AcquireInstanceLock(name));
    ReleaseInstanceLock();
}

TEST_F(Windows, Utf8PathsReachTheWideFileFunctions) {
    // The file system library reads and writes the program's strings as UTF-8.
    const std::string utf8 = "C:\\x\\\xC3\xA9\xE6\x97\xA5.st";
    EXPECT_EQ(fs::path(utf8).wstring(), L"C:\\x\\\u00E9\u65E5.st");
    EXPECT_EQ(fs::path(L"C:\\x\\\u00E9\u65E5.st").string(), utf8);
    const std::string folder = (dir / "x").string() + "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC";
    fs::create_directories(Utf8Path(folder));
    const std::string a = folder + "\\disk\xC3\xA9.st", b = folder + "\\\xE6\x97\xA5.st";
    // One file is made through the C functions and the other through a stream, so both routes are
    // tried with names outside ASCII.
    std::FILE* f = std::fopen(a.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("ST", f);
    std::fclose(f);
    std::ofstream(b, std::ios::binary) << "second";
    EXPECT_TRUE(fs::exists(Utf8Path(a))) << "the file has its Unicode name";
    // The target already holds "ST", so reading "second" from it afterwards proves the
    // replacement.
    EXPECT_EQ(std::rename(b.c_str(), a.c_str()), 0) << "rename replaces";
    std::ifstream in(a, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "second");
    // Windows refuses to delete a file that is still open this way, so the stream is closed first.
    in.close();
    EXPECT_EQ(std::remove(a.c_str()), 0);
    EXPECT_FALSE(fs::exists(Utf8Path(a)));
}

}  // namespace
