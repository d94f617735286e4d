// The host drive on the bare machine: GEMDOS calls put on the stack as a
// program puts them, carried out by the TRAP #1 hook, their results read
// from d0 and RAM, their effects from the host folder.
#include "hostdrive/host_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "hostdrive/host_names.h"
#include "snapshot/snapshot.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t StackTop = 0x8000;
constexpr uint32_t TrapAddress = 0x1000;
constexpr uint32_t Strings = 0x9000;
constexpr uint32_t Buffer = 0x10000;
constexpr uint32_t Dta = 0xA000;

std::string ReadHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteHost(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// One argument of a GEMDOS call: a word, a long, or a string placed in RAM
// whose address is passed as a long.
struct Arg {
    enum Kind { Word, Long, Text } kind;
    uint32_t value = 0;
    std::string text;
};
Arg W(uint32_t v) { return {Arg::Word, v, {}}; }
Arg L(uint32_t v) { return {Arg::Long, v, {}}; }
Arg S(const std::string& t) { return {Arg::Text, 0, t}; }

struct CallResult {
    bool handled;
    int32_t d0;
};

class HostDrive : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        std::string pattern = (fs::temp_directory_path() / "tavro-hostdrive-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ASSERT_TRUE(HostDriveSetFolder(root.string()));
        SetRamLong(0, StackTop);
        SetRamLong(4, TrapAddress);
        ASSERT_EQ(CpuReset(), 0);
    }
    void TearDown() override {
        HostDriveSetFolder("");
        std::error_code ec;
        fs::permissions(root, fs::perms::all, ec);
        fs::remove_all(root, ec);
    }

    // A GEMDOS call as `trap #1` at TrapAddress sees it: function number and
    // arguments on the stack, pc after the TRAP.
    CallResult Call(uint16_t function, std::vector<Arg> args) {
        uint32_t sp = StackTop - 64;
        uint32_t text = Strings;
        uint32_t at = sp + 2;
        PokeW(sp, function);
        for (const Arg& a : args) {
            if (a.kind == Arg::Word) {
                PokeW(at, static_cast<uint16_t>(a.value));
                at += 2;
            } else {
                uint32_t v = a.value;
                if (a.kind == Arg::Text) {
                    v = text;
                    for (char c : a.text) RamByte(text++) = static_cast<uint8_t>(c);
                    RamByte(text++) = 0;
                    text = (text + 1) & ~1u;
                }
                SetRamLong(at, v);
                at += 4;
            }
        }
        machine.cpu.a[7] = sp;
        machine.cpu.pc = TrapAddress + 2;
        machine.cpu.d[0] = 0xDEADBEEF;
        const bool handled = HostDriveTrap(1);
        return {handled, static_cast<int32_t>(machine.cpu.d[0])};
    }
    static void PokeW(uint32_t a, uint16_t v) {
        RamByte(a) = static_cast<uint8_t>(v >> 8);
        RamByte(a + 1) = static_cast<uint8_t>(v);
    }
    static uint16_t PeekW(uint32_t a) {
        return static_cast<uint16_t>(RamByte(a) << 8 | RamByte(a + 1));
    }
    static void PutRam(uint32_t a, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            RamByte(a + static_cast<uint32_t>(i)) = static_cast<uint8_t>(bytes[i]);
    }
    static std::string GetRam(uint32_t a, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += static_cast<char>(RamByte(a + static_cast<uint32_t>(i)));
        return s;
    }
    static std::string DtaName() {
        std::string s;
        for (uint32_t a = Dta + 30; RamByte(a) && a < Dta + 44; ++a)
            s += static_cast<char>(RamByte(a));
        return s;
    }
    // Every name of a search, Fsfirst then Fsnext until "no more files".
    std::vector<std::string> Search(const std::string& pattern, uint16_t attributes) {
        std::vector<std::string> names;
        EXPECT_FALSE(Call(0x1A, {L(Dta)}).handled) << "TOS keeps the DTA too";
        CallResult r = Call(0x4E, {S(pattern), W(attributes)});
        EXPECT_TRUE(r.handled);
        while (r.d0 == 0) {
            names.push_back(DtaName());
            r = Call(0x4F, {});
            EXPECT_TRUE(r.handled);
        }
        EXPECT_EQ(r.d0, names.empty() ? TosEFileNotFound : TosENoMoreFiles) << pattern;
        return names;
    }
    int32_t Ok(CallResult r) {
        EXPECT_TRUE(r.handled);
        return r.d0;
    }
    std::vector<std::string> HostEntries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---------------------------------------------------------------------------
// Names

TEST(HostNames, WhichHostNamesFitAsTheyStand) {
    const std::map<std::string, bool> cases = {
        {"README.TXT", true},       {"readme.txt", true}, {"MAKEFILE", true},
        {"ok_1-x.c", true},         {"a.b.c", false},     {".hidden", false},
        {"toolongname.txt", false}, {"file.text", false}, {"name.", false},
        {"has space.txt", false},   {"plus+.c", false},   {"", false},
        {"caf\xc3\xa9.txt", false}};
    for (const auto& [name, fits] : cases) EXPECT_EQ(FitsTosName(name), fits) << name;
}

TEST(HostNames, GemdosWildcards) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {{"*.*", "README.TXT", true},
                          {"*.*", "MAKEFILE", true},
                          {"*", "MAKEFILE", true},
                          {"*", "README.TXT", false},
                          {"*.TXT", "A.TXT", true},
                          {"*.TXT", "A.TX", false},
                          {"A?.*", "A.TXT", true},
                          {"A?.*", "AB.C", true},
                          {"A?.*", "ABC.C", false},
                          {"*.PRG", "GAME.TOS", false},
                          {"game.prg", "GAME.PRG", true},
                          {"R*E.TXT", "RXYZ.TXT", true},
                          {"???????? .???", "ANYTHING.EXT", true},
                          {"*.", "NOEXT", true},
                          {"*.", "A.B", false}};
    for (const Case& c : cases)
        EXPECT_EQ(TosNameMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(HostDrive, FolderListingGivesUniqueStableShortNames) {
    for (const char* name : {"Long File Name.text", "README.TXT", "readme.txt", "short.c", "a.b.c",
                             "caf\xc3\xa9.txt", "Long File Nome.text"})
        WriteHost(root / name, "x");
    fs::create_directory(root / "Sub Folder");
    const std::vector<TosDirEntry> first = ListTosFolder(root, root);
    ASSERT_EQ(first.size(), 8u);
    std::set<std::string> names;
    std::map<std::string, std::string> byHost;
    for (const TosDirEntry& e : first) {
        EXPECT_TRUE(FitsTosName(e.tos)) << e.host << " -> " << e.tos;
        EXPECT_EQ(e.tos, NewTosName(e.tos)) << "upper-case 8.3: " << e.tos;
        names.insert(e.tos);
        byHost[e.host] = e.tos;
    }
    EXPECT_EQ(names.size(), first.size()) << "names unique in the folder";
    EXPECT_EQ(byHost["README.TXT"], "README.TXT");
    EXPECT_EQ(byHost["short.c"], "SHORT.C");
    EXPECT_EQ(byHost["readme.txt"].substr(0, 5), "READ~");
    EXPECT_EQ(byHost["Long File Name.text"].substr(0, 5), "LONG~");
    EXPECT_EQ(byHost["Long File Name.text"].substr(8), ".TEX");
    EXPECT_TRUE(first[0].tos.size() <= 12);
    // The same names on every listing, and after an unrelated file appears.
    WriteHost(root / "zzz.c", "x");
    for (const TosDirEntry& e : ListTosFolder(root, root))
        if (byHost.count(e.host)) {
            EXPECT_EQ(e.tos, byHost[e.host]) << e.host;
        }
    // A shortened name finds its host file again.
    EXPECT_FALSE(Call(0x1A, {L(Dta)}).handled);
    const CallResult r = Call(0x3D, {S("C:\\" + byHost["Long File Name.text"]), W(0)});
    ASSERT_TRUE(r.handled);
    EXPECT_GE(r.d0, HostHandleFirst);
    EXPECT_EQ(Ok(Call(0x3E, {W(static_cast<uint16_t>(r.d0))})), 0);
}

TEST_F(HostDrive, FsfirstAndFsnextListAFolderAsGemdosDoes) {
    WriteHost(root / "README.TXT", "12345");
    WriteHost(root / "notes.txt", "");
    WriteHost(root / "A Very Long Name.txt", "");
    WriteHost(root / "PROG.PRG", "");
    WriteHost(root / ".profile", "");
    fs::create_directories(root / "DIR" / "INNER");
    WriteHost(root / "DIR" / "x.c", "");

    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<std::string> all = sorted(Search("C:\\*.*", 0x10));
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].substr(0, 5), "AVER~");
    EXPECT_EQ(all[1], "DIR");
    EXPECT_EQ(sorted(Search("C:\\*.TXT", 0)).size(), 3u);
    EXPECT_EQ(sorted(Search("C:\\*.*", 0)).size(), 4u) << "folders only with their attribute";
    const std::vector<std::string> hidden = Search("C:\\*.*", 0x02);
    EXPECT_EQ(hidden.size(), 5u) << "the host's dot files only with the hidden attribute";
    EXPECT_EQ(std::count_if(hidden.begin(), hidden.end(),
                            [](const std::string& n) { return n.starts_with("PROF~"); }),
              1);
    EXPECT_EQ(Search("C:\\PROG.*", 0), std::vector<std::string>{"PROG.PRG"});
    EXPECT_EQ(sorted(Search("C:\\DIR\\*.*", 0x10)),
              (std::vector<std::string>{".", "..", "INNER", "X.C"}));
    EXPECT_TRUE(Search("C:\\*.XYZ", 0).empty());

    // The DTA of a match: attributes, length and name.
    ASSERT_EQ(Ok(Call(0x4E, {S("C:\\README.TXT"), W(0)})), 0);
    EXPECT_EQ(RamByte(Dta + 21), 0);
    EXPECT_EQ(RamLong(Dta + 26), 5u);
    ASSERT_EQ(Ok(Call(0x4E, {S("C:\\DIR"), W(0x10)})), 0);
    EXPECT_EQ(RamByte(Dta + 21), 0x10);
    EXPECT_EQ(Ok(Call(0x4E, {S("C:\\NODIR\\*.*"), W(0)})), TosEPathNotFound);
}

// ---------------------------------------------------------------------------
// Files

TEST_F(HostDrive, CreateWriteCloseReopenReadSeekRenameDelete) {
    PutRam(Buffer, "hello, host drive");
    const CallResult created = Call(0x3C, {S("C:\\NEW.TXT"), W(0)});
    ASSERT_TRUE(created.handled);
    ASSERT_GE(created.d0, HostHandleFirst);
    const uint16_t h = static_cast<uint16_t>(created.d0);
    EXPECT_EQ(Ok(Call(0x40, {W(h), L(17), L(Buffer)})), 17);
    EXPECT_FALSE(fs::exists(root / "NEW.TXT")) << "the host file appears when the ST closes it";
    EXPECT_EQ(Ok(Call(0x3E, {W(h)})), 0);
    EXPECT_EQ(ReadHost(root / "NEW.TXT"), "hello, host drive");
    EXPECT_EQ(HostEntries(), std::vector<std::string>{"NEW.TXT"}) << "no temporary file left";

    EXPECT_GE(Ok(Call(0x3D, {S("C:\\NEW.TXTFILE"), W(0)})), HostHandleFirst)
        << "a long name is cut to 8.3 as GEMDOS cuts it";
    const CallResult opened = Call(0x3D, {S("C:\\new.txt"), W(0)});
    ASSERT_GE(opened.d0, HostHandleFirst);
    const uint16_t r = static_cast<uint16_t>(opened.d0);
    EXPECT_EQ(Ok(Call(0x3F, {W(r), L(5), L(Buffer + 0x100)})), 5);
    EXPECT_EQ(GetRam(Buffer + 0x100, 5), "hello");
    EXPECT_EQ(Ok(Call(0x42, {L(static_cast<uint32_t>(-5)), W(r), W(2)})), 12);
    EXPECT_EQ(Ok(Call(0x3F, {W(r), L(100), L(Buffer + 0x200)})), 5) << "a read stops at the end";
    EXPECT_EQ(GetRam(Buffer + 0x200, 5), "drive");
    EXPECT_EQ(Ok(Call(0x42, {L(7), W(r), W(0)})), 7);
    EXPECT_EQ(Ok(Call(0x42, {L(2), W(r), W(1)})), 9);
    EXPECT_EQ(Ok(Call(0x42, {L(18), W(r), W(0)})), TosERange) << "past the end";
    EXPECT_EQ(Ok(Call(0x42, {L(static_cast<uint32_t>(-1)), W(r), W(0)})), TosERange);
    EXPECT_EQ(Ok(Call(0x40, {W(r), L(1), L(Buffer)})), TosEAccessDenied) << "opened for reading";
    EXPECT_EQ(Ok(Call(0x3E, {W(r)})), 0);
    EXPECT_EQ(Ok(Call(0x3F, {W(r), L(1), L(Buffer)})), TosEInvalidHandle) << "closed";

    EXPECT_EQ(Ok(Call(0x56, {W(0), S("C:\\NEW.TXT"), S("C:\\OLD.TXT")})), 0);
    EXPECT_EQ(HostEntries(), std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(Ok(Call(0x56, {W(0), S("C:\\OLD.TXT"), S("A:\\OLD.TXT")})), TosENotSameDrive);
    EXPECT_EQ(Ok(Call(0x3D, {S("C:\\NEW.TXT"), W(0)})), TosEFileNotFound);
    EXPECT_EQ(Ok(Call(0x41, {S("C:\\OLD.TXT")})), 0);
    EXPECT_TRUE(HostEntries().empty());
    EXPECT_EQ(Ok(Call(0x41, {S("C:\\OLD.TXT")})), TosEFileNotFound);
}

TEST_F(HostDrive, WritesGoThroughATemporaryFileUntilClose) {
    WriteHost(root / "DATA.BIN", "original contents");
    const CallResult opened = Call(0x3D, {S("C:\\DATA.BIN"), W(2)});
    ASSERT_GE(opened.d0, HostHandleFirst);
    const uint16_t h = static_cast<uint16_t>(opened.d0);
    PutRam(Buffer, "CHANGED");
    EXPECT_EQ(Ok(Call(0x40, {W(h), L(7), L(Buffer)})), 7);
    EXPECT_EQ(Ok(Call(0x3F, {W(h), L(100), L(Buffer + 0x100)})), 10) << "reads see the writes";
    EXPECT_EQ(GetRam(Buffer + 0x100, 10), "l contents");
    EXPECT_EQ(ReadHost(root / "DATA.BIN"), "original contents");
    // The machine goes away mid-write (reset, snapshot restored): the old file stays whole.
    HostDriveMachineReplaced();
    EXPECT_EQ(ReadHost(root / "DATA.BIN"), "original contents");
    EXPECT_EQ(HostEntries(), std::vector<std::string>{"DATA.BIN"});
    EXPECT_EQ(Ok(Call(0x3E, {W(h)})), TosEInvalidHandle);

    const CallResult again = Call(0x3D, {S("C:\\DATA.BIN"), W(1)});
    ASSERT_GE(again.d0, HostHandleFirst);
    EXPECT_NE(again.d0, opened.d0) << "a handle lost to a restore is not given out again at once";
    EXPECT_EQ(Ok(Call(0x40, {W(static_cast<uint16_t>(again.d0)), L(7), L(Buffer)})), 7);
    // A date set on the handle is the host file's after the close.
    PokeW(Buffer + 0x300, 12 << 11 | 30 << 5);                // 12:30:00
    PokeW(Buffer + 0x302, (1999 - 1980) << 9 | 6 << 5 | 15);  // 15 June 1999
    EXPECT_EQ(Ok(Call(0x57, {L(Buffer + 0x300), W(static_cast<uint16_t>(again.d0)), W(1)})), 0);
    EXPECT_EQ(Ok(Call(0x3E, {W(static_cast<uint16_t>(again.d0))})), 0);
    EXPECT_EQ(ReadHost(root / "DATA.BIN"), "CHANGEDl contents");
    const CallResult check = Call(0x3D, {S("C:\\DATA.BIN"), W(0)});
    ASSERT_GE(check.d0, HostHandleFirst);
    EXPECT_EQ(Ok(Call(0x57, {L(Buffer + 0x310), W(static_cast<uint16_t>(check.d0)), W(0)})), 0);
    EXPECT_EQ(PeekW(Buffer + 0x310), 12 << 11 | 30 << 5);
    EXPECT_EQ(PeekW(Buffer + 0x312), (1999 - 1980) << 9 | 6 << 5 | 15);
}

TEST_F(HostDrive, ReadOnlyHostFilesAreRefusedForWriting) {
    WriteHost(root / "LOCKED.TXT", "keep");
    fs::permissions(root / "LOCKED.TXT", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(Ok(Call(0x3D, {S("C:\\LOCKED.TXT"), W(1)})), TosEAccessDenied);
    EXPECT_EQ(Ok(Call(0x3D, {S("C:\\LOCKED.TXT"), W(2)})), TosEAccessDenied);
    EXPECT_EQ(Ok(Call(0x3C, {S("C:\\LOCKED.TXT"), W(0)})), TosEAccessDenied);
    EXPECT_EQ(Ok(Call(0x41, {S("C:\\LOCKED.TXT")})), TosEAccessDenied);
    EXPECT_EQ(Ok(Call(0x43, {S("C:\\LOCKED.TXT"), W(0), W(0)})), 0x01);
    const CallResult read = Call(0x3D, {S("C:\\LOCKED.TXT"), W(0)});
    EXPECT_GE(read.d0, HostHandleFirst) << "reading is allowed";
    EXPECT_EQ(ReadHost(root / "LOCKED.TXT"), "keep");
    // Fattrib clears the attribute; then the file may be written.
    EXPECT_EQ(Ok(Call(0x43, {S("C:\\LOCKED.TXT"), W(1), W(0)})), 0);
    EXPECT_GE(Ok(Call(0x3D, {S("C:\\LOCKED.TXT"), W(1)})), HostHandleFirst);
}

TEST_F(HostDrive, NothingOutsideTheFolderCanBeReached) {
    const fs::path outside = root.string() + "-outside";
    fs::create_directory(outside);
    WriteHost(outside / "SECRET.TXT", "secret");
    fs::create_directory(root / "SUB");
    WriteHost(root / "SUB" / "IN.TXT", "in");
    fs::create_directory_symlink(outside, root / "ESCAPE");
    fs::create_symlink(outside / "SECRET.TXT", root / "LEAK.TXT");
    fs::create_symlink(root / "SUB" / "IN.TXT", root / "INLINK.TXT");
    const std::string rel = "..\\" + outside.filename().string() + "\\SECRET.TXT";
    const struct {
        std::string path;
        int32_t error;
    } refused[] = {
        {"C:\\SUB\\..\\..\\" + outside.filename().string() + "\\SECRET.TXT", TosEPathNotFound},
        {"C:\\SUB\\..\\SUB\\IN.TXT", TosEPathNotFound},
        {"C:" + rel, TosEPathNotFound},
        {"C:\\ESCAPE\\SECRET.TXT", TosEPathNotFound},
        {"C:\\LEAK.TXT", TosEFileNotFound},
        {"C:\\SUB/../../etc/passwd", TosEPathNotFound},
        {"C:" + outside.string() + "/SECRET.TXT", TosEPathNotFound},
        {"C:\\SUB\\IN.TXT\\X", TosEPathNotFound}};
    for (const auto& c : refused) {
        for (uint16_t mode : {0, 2}) {
            const CallResult r = Call(0x3D, {S(c.path), W(mode)});
            EXPECT_TRUE(r.handled) << c.path;
            EXPECT_EQ(r.d0, c.error) << c.path;
        }
        EXPECT_LT(Ok(Call(0x3C, {S(c.path), W(0)})), 0) << c.path;
    }
    EXPECT_EQ(Ok(Call(0x3B, {S("C:\\SUB\\..")})), TosEPathNotFound);
    EXPECT_EQ(Ok(Call(0x39, {S("C:\\ESCAPE\\NEWDIR")})), TosEPathNotFound);
    EXPECT_EQ(ReadHost(outside / "SECRET.TXT"), "secret");
    EXPECT_EQ(fs::directory_iterator(outside) != fs::directory_iterator{}, true);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator{}), 1);
    // A link that stays inside works.
    EXPECT_GE(Ok(Call(0x3D, {S("C:\\INLINK.TXT"), W(0)})), HostHandleFirst);
    fs::remove_all(outside);
}

// ---------------------------------------------------------------------------
// Folders and drives

TEST_F(HostDrive, FoldersAndTheCurrentPath) {
    EXPECT_EQ(Ok(Call(0x39, {S("C:\\WORK")})), 0);
    EXPECT_TRUE(fs::is_directory(root / "WORK"));
    EXPECT_EQ(Ok(Call(0x39, {S("C:\\WORK")})), TosEAccessDenied) << "exists";
    EXPECT_EQ(Ok(Call(0x39, {S("C:\\NO\\WORK")})), TosEPathNotFound);
    EXPECT_EQ(Ok(Call(0x3B, {S("C:\\WORK")})), 0);
    EXPECT_EQ(Ok(Call(0x47, {L(Buffer), W(3)})), 0);
    EXPECT_EQ(GetRam(Buffer, 6), std::string("\\WORK\0", 6));
    EXPECT_EQ(Ok(Call(0x3B, {S("C:\\MISSING")})), TosEPathNotFound);

    // With A: current, names without a drive are TOS's.
    EXPECT_FALSE(Call(0x3C, {S("REL.TXT"), W(0)}).handled);
    EXPECT_FALSE(Call(0x3D, {S("A:\\X.TXT"), W(0)}).handled);
    EXPECT_FALSE(Call(0x36, {L(Buffer), W(1)}).handled);
    EXPECT_FALSE(Call(0x47, {L(Buffer), W(0)}).handled);
    EXPECT_FALSE(Call(0x3F, {W(6), L(1), L(Buffer)}).handled) << "TOS's own handles";
    EXPECT_FALSE(Call(0x19, {}).handled);
    // With C: current they are the drive's, relative to its current folder.
    EXPECT_FALSE(Call(0x0E, {W(2)}).handled) << "TOS keeps its own drive number too";
    const CallResult created = Call(0x3C, {S("REL.TXT"), W(0)});
    ASSERT_GE(created.d0, HostHandleFirst);
    EXPECT_EQ(Ok(Call(0x3E, {W(static_cast<uint16_t>(created.d0))})), 0);
    EXPECT_TRUE(fs::exists(root / "WORK" / "REL.TXT"));
    EXPECT_EQ(Ok(Call(0x3A, {S("\\WORK")})), TosEAccessDenied) << "not empty";
    EXPECT_EQ(Ok(Call(0x47, {L(Buffer), W(0)})), 0);
    EXPECT_EQ(GetRam(Buffer, 6), std::string("\\WORK\0", 6));

    EXPECT_EQ(Ok(Call(0x36, {L(Buffer), W(0)})), 0);
    EXPECT_GT(RamLong(Buffer + 4), 0u) << "clusters in all";
    EXPECT_LE(RamLong(Buffer), RamLong(Buffer + 4));
    EXPECT_EQ(RamLong(Buffer + 8), 512u);
    EXPECT_EQ(RamLong(Buffer + 12), 2u);

    EXPECT_EQ(Ok(Call(0x41, {S("REL.TXT")})), 0);
    EXPECT_EQ(Ok(Call(0x3A, {S("\\WORK")})), 0);
    EXPECT_FALSE(fs::exists(root / "WORK"));
    EXPECT_EQ(Ok(Call(0x47, {L(Buffer), W(3)})), 0);
    EXPECT_EQ(RamByte(Buffer), 0) << "the deleted current folder leaves the root current";
    EXPECT_EQ(RamLong(0x4C2) & 4, 4u) << "C: in _drvbits";
}

TEST_F(HostDrive, ARestoredSnapshotClosesTheDrivesFiles) {
    WriteHost(root / "KEEP.TXT", "whole");
    const CallResult opened = Call(0x3D, {S("C:\\KEEP.TXT"), W(2)});
    ASSERT_GE(opened.d0, HostHandleFirst);
    PutRam(Buffer, "XXXXX");
    EXPECT_EQ(Ok(Call(0x40, {W(static_cast<uint16_t>(opened.d0)), L(5), L(Buffer)})), 5);
    const fs::path shot = root / "machine.Tavro";
    ASSERT_TRUE(SnapshotSave(shot.string()));
    EXPECT_EQ(HostDriveOpenFiles(), 1) << "saving keeps the files open";
    ASSERT_TRUE(SnapshotLoad(shot.string()));
    EXPECT_EQ(HostDriveOpenFiles(), 0);
    fs::remove(shot);
    EXPECT_EQ(ReadHost(root / "KEEP.TXT"), "whole");
    for (uint16_t f : {0x3F, 0x40})
        EXPECT_EQ(Ok(Call(f, {W(static_cast<uint16_t>(opened.d0)), L(1), L(Buffer)})),
                  TosEInvalidHandle);
    EXPECT_EQ(Ok(Call(0x42, {L(0), W(static_cast<uint16_t>(opened.d0)), W(0)})), TosEInvalidHandle);
    EXPECT_EQ(HostEntries(), std::vector<std::string>{"KEEP.TXT"});
}

// ---------------------------------------------------------------------------
// Programs

// A program: text `move.l #data,d0` and `rts`, data a pointer to the rts,
// 16 bytes of BSS, fixups for both longs.
std::string SmallProgram(uint32_t fixupStep = 6) {
    const uint8_t bytes[] = {0x60, 0x1A, 0,    0,  0,
                             8,    0,    0,    0,  4,
                             0,    0,    0,    16, 0,
                             0,    0,    0,  // magic, sizes
                             0,    0,    0,    0,  0,
                             0,    0,    0,    0,  0,  // reserved, flags, abs
                             0x20, 0x3C, 0,    0,  0,
                             8,    0x4E, 0x75,     // text
                             0,    0,    0,    6,  // data
                             0,    0,    0,    2,  static_cast<uint8_t>(fixupStep),
                             0};  // fixups
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class HostDriveExec : public HostDrive {
protected:
    static constexpr uint32_t Basepage = 0x20000;
    static constexpr uint32_t Environment = 0x1F000;
    static constexpr uint32_t CommandLine = 0x9F00;

    // TOS answers the step on the stack with `d0` and the caller's TRAP runs again.
    bool Again(int32_t d0) {
        EXPECT_EQ(machine.cpu.pc, TrapAddress) << "the TRAP is run again";
        machine.cpu.pc = TrapAddress + 2;
        machine.cpu.d[0] = static_cast<uint32_t>(d0);
        return HostDriveTrap(1);
    }
    uint32_t Sp() const { return machine.cpu.a[7]; }
    // The basepage TOS makes for Pexec 5, with a TPA of `tpa` bytes.
    void MakeBasepage(uint32_t tpa) {
        for (uint32_t a = Basepage; a < Basepage + 0x200; ++a) RamByte(a) = 0xFF;
        SetRamLong(Basepage, Basepage);
        SetRamLong(Basepage + 4, Basepage + 256 + tpa);
        SetRamLong(Basepage + 0x2C, Environment);
    }
};

TEST_F(HostDriveExec, LoadAndGoBuildsTheBasepageRunsAndFreesTheMemory) {
    WriteHost(root / "PROG.PRG", SmallProgram());
    const CallResult first = Call(0x4B, {W(0), S("C:\\PROG.PRG"), L(CommandLine), L(0)});
    ASSERT_FALSE(first.handled) << "TOS makes the basepage";
    const uint32_t name = Strings;  // where Call put the file name
    EXPECT_EQ(PeekW(Sp()), 0x4B);
    EXPECT_EQ(PeekW(Sp() + 2), 5);
    EXPECT_EQ(RamLong(Sp() + 4), 0u);
    EXPECT_EQ(RamLong(Sp() + 8), CommandLine);

    MakeBasepage(0x1000);
    ASSERT_FALSE(Again(static_cast<int32_t>(Basepage))) << "TOS runs the program";
    EXPECT_EQ(PeekW(Sp() + 2), 4);
    EXPECT_EQ(RamLong(Sp() + 8), Basepage);
    const uint32_t text = Basepage + 256;
    EXPECT_EQ(RamLong(Basepage + 0x08), text);
    EXPECT_EQ(RamLong(Basepage + 0x0C), 8u);
    EXPECT_EQ(RamLong(Basepage + 0x10), text + 8);
    EXPECT_EQ(RamLong(Basepage + 0x14), 4u);
    EXPECT_EQ(RamLong(Basepage + 0x18), text + 12);
    EXPECT_EQ(RamLong(Basepage + 0x1C), 16u);
    EXPECT_EQ(RamWord(text), 0x203C);
    EXPECT_EQ(RamLong(text + 2), text + 8) << "relocated";
    EXPECT_EQ(RamLong(text + 8), text + 6) << "relocated";
    for (uint32_t a = text + 12; a < text + 28; ++a) EXPECT_EQ(RamByte(a), 0) << "BSS cleared";

    ASSERT_FALSE(Again(7)) << "the program ended with 7: the environment goes back";
    EXPECT_EQ(PeekW(Sp()), 0x49);
    EXPECT_EQ(RamLong(Sp() + 2), Environment);
    ASSERT_FALSE(Again(0));
    EXPECT_EQ(PeekW(Sp()), 0x49);
    EXPECT_EQ(RamLong(Sp() + 2), Basepage);
    ASSERT_TRUE(Again(0));
    EXPECT_EQ(static_cast<int32_t>(machine.cpu.d[0]), 7) << "the program's exit code";
    EXPECT_EQ(machine.cpu.pc, TrapAddress + 2);
    EXPECT_EQ(PeekW(Sp()), 0x4B);
    EXPECT_EQ(PeekW(Sp() + 2), 0);
    EXPECT_EQ(RamLong(Sp() + 4), name) << "the caller's arguments back";
    EXPECT_EQ(RamLong(Sp() + 8), CommandLine);
}

// A snapshot restored while a program from C: runs: when the program ends,
// its memory still goes back and the caller gets the exit code, not a second
// run of the program.
TEST_F(HostDriveExec, AProgramRunningAcrossARestoreEndsCleanly) {
    WriteHost(root / "PROG.PRG", SmallProgram());
    ASSERT_FALSE(Call(0x4B, {W(0), S("C:\\PROG.PRG"), L(CommandLine), L(0)}).handled);
    MakeBasepage(0x1000);
    ASSERT_FALSE(Again(static_cast<int32_t>(Basepage)));
    EXPECT_EQ(PeekW(Sp() + 2), 4);
    HostDriveMachineReplaced();
    ASSERT_FALSE(Again(5));
    EXPECT_EQ(PeekW(Sp()), 0x49);
    EXPECT_EQ(RamLong(Sp() + 2), Environment);
    ASSERT_FALSE(Again(0));
    EXPECT_EQ(RamLong(Sp() + 2), Basepage);
    ASSERT_TRUE(Again(0));
    EXPECT_EQ(static_cast<int32_t>(machine.cpu.d[0]), 5);
    EXPECT_EQ(PeekW(Sp()), 0x4B);
    EXPECT_EQ(PeekW(Sp() + 2), 0);
}

TEST_F(HostDriveExec, LoadOnlyAndFailures) {
    WriteHost(root / "PROG.PRG", SmallProgram());
    WriteHost(root / "BADFIX.PRG", SmallProgram(9));
    WriteHost(root / "NOTAPRG.PRG", "hello, not a program at all, but long enough");
    // Mode 3: the basepage is the result.
    ASSERT_FALSE(Call(0x4B, {W(3), S("C:\\PROG.PRG"), L(CommandLine), L(0)}).handled);
    MakeBasepage(0x1000);
    ASSERT_TRUE(Again(static_cast<int32_t>(Basepage)));
    EXPECT_EQ(machine.cpu.d[0], Basepage);
    EXPECT_EQ(RamLong(Basepage + 256 + 2), Basepage + 256 + 8);
    EXPECT_EQ(PeekW(Sp() + 2), 3);

    EXPECT_EQ(Ok(Call(0x4B, {W(0), S("C:\\NOTAPRG.PRG"), L(CommandLine), L(0)})),
              TosEProgramFormat);
    EXPECT_EQ(Ok(Call(0x4B, {W(0), S("C:\\NONE.PRG"), L(CommandLine), L(0)})), TosEFileNotFound);
    EXPECT_FALSE(Call(0x4B, {W(0), S("A:\\PROG.PRG"), L(CommandLine), L(0)}).handled);
    EXPECT_FALSE(Call(0x4B, {W(4), L(0), L(Basepage), L(0)}).handled) << "TOS's own modes";

    // TOS could not make a basepage: its error comes back.
    ASSERT_FALSE(Call(0x4B, {W(0), S("C:\\PROG.PRG"), L(CommandLine), L(0)}).handled);
    ASSERT_TRUE(Again(TosENoMemory));
    EXPECT_EQ(static_cast<int32_t>(machine.cpu.d[0]), TosENoMemory);

    // The TPA is too small, or a fixup is bad: the memory goes back, then the error.
    const struct {
        const char* file;
        uint32_t tpa;
        int32_t error;
    } cases[] = {{"C:\\PROG.PRG", 20, TosENoMemory}, {"C:\\BADFIX.PRG", 0x1000, TosEProgramFormat}};
    for (const auto& c : cases) {
        ASSERT_FALSE(Call(0x4B, {W(0), S(c.file), L(CommandLine), L(0)}).handled);
        MakeBasepage(c.tpa);
        ASSERT_FALSE(Again(static_cast<int32_t>(Basepage)));
        EXPECT_EQ(PeekW(Sp()), 0x49) << c.file;
        ASSERT_FALSE(Again(0));
        EXPECT_EQ(RamLong(Sp() + 2), Basepage) << c.file;
        ASSERT_TRUE(Again(0));
        EXPECT_EQ(static_cast<int32_t>(machine.cpu.d[0]), c.error) << c.file;
    }
}

// The hook as the CPU calls it: a TRAP #1 the drive carries out ends without
// its exception; any other goes through the vector.
TEST_F(HostDrive, TheCpusTrapReachesTheDrive) {
    constexpr uint32_t Handler = 0x2000;
    SetRamLong(33 * 4, Handler);
    RamWord(TrapAddress) = 0x4E41;  // trap #1
    RamWord(Handler) = 0x4E73;      // rte
    const uint32_t sp = StackTop - 64;
    auto run = [&](uint16_t function) {
        PokeW(sp, function);
        SetRamLong(sp + 2, Buffer);
        PokeW(sp + 6, 3);
        machine.cpu.a[7] = sp;
        machine.cpu.pc = TrapAddress;
        machine.cpu.d[0] = 0xDEADBEEF;
        ASSERT_EQ(CpuRunOneInstruction(), SliceDone);
    };
    run(0x47);  // Dgetpath(Buffer, C:)
    EXPECT_EQ(machine.cpu.pc, TrapAddress + 2);
    EXPECT_EQ(machine.cpu.a[7], sp);
    EXPECT_EQ(machine.cpu.d[0], 0u);
    run(0x19);  // Dgetdrv: TOS's
    EXPECT_EQ(machine.cpu.pc, Handler);
    EXPECT_EQ(machine.cpu.a[7], sp - 6);
    EXPECT_EQ(RamLong(sp - 4), TrapAddress + 2);
    ASSERT_TRUE(HostDriveSetFolder(""));
    run(0x47);  // no drive: everything is TOS's
    EXPECT_EQ(machine.cpu.pc, Handler);
}

}  // namespace
