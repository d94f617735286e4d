// Disk images: identification by content and size, loading of the formats,
// sector access, formatting and the write-back of changed images.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "bus/memory.h"
#include "floppy/disk_image.h"
#include "floppy/fdi.h"
#include "floppy_test_support.h"

namespace {

using namespace floppy_test;

class Images : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MemoryInit());
        DiskImagePowerOn();
        ASSERT_FALSE(dir.path.empty());
    }
    void TearDown() override { DiskImagePowerOn(); }

    std::string Put(const std::string& name, const Bytes& bytes) {
        const std::string p = dir.File(name);
        EXPECT_TRUE(WriteFile(p, bytes));
        return p;
    }

    static Bytes PatternSector(int t, int h, int s) {
        Bytes out;
        for (int i = 0; i < 512; ++i) out.push_back(PatternByte(t, h, s, i));
        return out;
    }
    // 512 bytes into emulated RAM at address.
    static void PutRam(uint32_t address, const Bytes& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            RamByte(address + static_cast<uint32_t>(i)) = bytes[i];
    }

    TempDir dir;
};

TEST_F(Images, IdentifiesByContentAndSize) {
    auto blank = [](size_t n) { return Bytes(n, 0); };
    auto withBoot = [](size_t n, int spt, int sides, int total) {
        Bytes b(n, 0);
        SetBootGeometry(b, spt, sides, total);
        return b;
    };
    Bytes msaNotFirst = MsaHeader(9, 1, 1, 1);  // first track 1: not MSA
    msaNotFirst.resize(9 * 512, 0);
    Bytes dim(32 + 2 * 80 * 9 * 512, 0);
    dim[0] = dim[1] = 0x42;
    dim[8] = 9;    // sectors per track
    dim[12] = 79;  // last track
    dim[14] = 2;   // sides
    Bytes fdi = BuildFdi(40, 2, {});
    struct Case {
        const char* what;
        Bytes file;
        bool recognised;
        ImageFormat format;
        int sides, tracks, spt;
    };
    const Case cases[] = {
        {"boot sector 9 x 2 x 1440", withBoot(737280, 9, 2, 1440), true, St, 2, 80, 9},
        {"737,280 blank: 10 is tried before 9", blank(737280), true, St, 2, 72, 10},
        {"368,640 blank: one side", blank(368640), true, St, 1, 72, 10},
        {"819,200 blank", blank(819200), true, St, 2, 80, 10},
        {"901,120 blank", blank(901120), true, St, 2, 80, 11},
        {"755,712 blank", blank(755712), true, St, 2, 82, 9},
        {"boot sector lying about 720 sectors", withBoot(737280, 9, 2, 720), true, St, 2, 72, 10},
        {"MSA header with first track 1 falls to the size rule", msaNotFirst, true, St, 1, 1, 9},
        {"511 bytes", blank(511), false, St, 0, 0, 0},
        {"1000 bytes: no size rule fits", blank(1000), false, St, 0, 0, 0},
        {"DIM header", dim, true, Dim, 2, 80, 9},
        {"FDI header", fdi, true, Fdi, 2, 40, 0},
        {"MSA header", RawMsa(SectorDump(2, 1, 9), 2, 1, 9), true, Msa, 1, 2, 9},
        {"MSA header claiming 20 sectors per track", MsaHeader(20, 2, 0, 79), false, St, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = c.file;
        if (file.size() < 512 && c.format == St && c.recognised) file.resize(512);
        const std::string path = Put("image", file);
        DiskImageInfo info;
        EXPECT_EQ(IdentifyImage(path.c_str(), info), c.recognised);
        EXPECT_EQ(info.fileSize, static_cast<int32_t>(file.size()));
        if (!c.recognised) continue;
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.sides, c.sides);
        EXPECT_EQ(info.tracks, c.tracks);
        EXPECT_EQ(info.sectorsPerTrack, c.spt);
        EXPECT_EQ(info.writable, c.format == St || c.format == Msa);
    }
}

TEST_F(Images, FillPercentIsTheFileAgainstTheCapacity) {
    DiskImageInfo info;
    ASSERT_TRUE(IdentifyImage(Put("full.st", Bytes(737280, 0)).c_str(), info));
    EXPECT_FLOAT_EQ(info.fillPercent, 100.0f);

    // An MSA file of two tracks of 9 sectors, the second packed into one run.
    Bytes msa = MsaHeader(9, 1, 0, 1);
    const Bytes dump = SectorDump(1, 1, 9);
    PutBe16(msa, 9 * 512);
    msa.insert(msa.end(), dump.begin(), dump.end());
    PutBe16(msa, 4);
    msa.insert(msa.end(), {0xE5, 0x00, 0x12, 0x00});
    ASSERT_TRUE(IdentifyImage(Put("packed.msa", msa).c_str(), info));
    EXPECT_EQ(info.format, Msa);
    EXPECT_FLOAT_EQ(info.fillPercent, static_cast<float>(msa.size() * 100.0 / (2 * 9 * 512)));
}

TEST_F(Images, MsaEncodingOfRuns) {
    struct Case {
        const char* what;
        Bytes track;
        Bytes encoded;
    };
    const Case cases[] = {
        {"18 bytes 0xE5", Bytes(18, 0xE5), {0xE5, 0xE5, 0x00, 0x12}},
        {"single 0xE5 between others", {0x01, 0xE5, 0x02}, {0x01, 0xE5, 0xE5, 0x00, 0x01, 0x02}},
        {"3 bytes 0x00 stay literal", Bytes(3, 0x00), {0x00, 0x00, 0x00}},
        {"5 bytes 0x00 make a run", Bytes(5, 0x00), {0xE5, 0x00, 0x00, 0x05}},
        {"run of 4 markers: four escapes",
         Bytes(4, 0xE5),
         {0xE5, 0xE5, 0, 1, 0xE5, 0xE5, 0, 1, 0xE5, 0xE5, 0, 1, 0xE5, 0xE5, 0, 1}},
        {"run of 300", Bytes(300, 0x4E), {0xE5, 0x4E, 0x01, 0x2C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[MsaWorkBufferSize];
        const int32_t n = MsaEncodeTrack(c.track.data(), static_cast<int32_t>(c.track.size()), out);
        EXPECT_EQ(Bytes(out, out + std::max(n, 0)), c.encoded);
    }
}

TEST_F(Images, MsaDecodingRules) {
    // Track 0 stored raw; track 1 packed: a run with count 0, a run that
    // reaches past the track (the rest is dropped), then track 2 continues
    // right after the last byte used, not at L.
    const int t = 9 * 512;
    Bytes msa = MsaHeader(9, 1, 0, 2);
    const Bytes dump = SectorDump(1, 1, 9);
    PutBe16(msa, t);
    msa.insert(msa.end(), dump.begin(), dump.end());
    PutBe16(msa, 0x7777);  // L is not used to skip
    msa.insert(msa.end(), {0x11, 0xE5, 0x22, 0x00, 0x00, 0xE5, 0x33, 0x20, 0x00});
    PutBe16(msa, 5);
    msa.insert(msa.end(), {0xE5, 0x44, 0x12, 0x00});
    ASSERT_TRUE(LoadImage(Put("rules.msa", msa).c_str()));
    EXPECT_EQ(machine.driveA.format, Msa);
    EXPECT_EQ(machine.driveA.size, 3 * t);
    EXPECT_EQ(DriveSector(0, 0, 5), PatternSector(0, 0, 5));
    Bytes s1 = DriveSector(1, 0, 1);
    ASSERT_EQ(s1.size(), 512u);
    EXPECT_EQ(s1[0], 0x11);
    EXPECT_EQ(s1[1], 0x33);
    EXPECT_EQ(DriveSector(1, 0, 9), Bytes(512, 0x33));
    EXPECT_EQ(DriveSector(2, 0, 9), Bytes(512, 0x44));

    // The same file cut inside its last run is refused.
    msa.resize(msa.size() - 2);
    EjectImage();
    EXPECT_FALSE(LoadImage(Put("short.msa", msa).c_str()));
    EXPECT_FALSE(machine.driveA.loaded);
}

TEST_F(Images, MsaRoundTripThroughWriteBack) {
    const Bytes dump = SectorDump(3, 2, 10);
    const std::string path = Put("disk.msa", RawMsa(dump, 3, 2, 10));
    ASSERT_TRUE(InsertImage(path.c_str()));
    ASSERT_TRUE(machine.driveA.writable);
    Bytes changed(512);
    for (int i = 0; i < 512; ++i) changed[i] = static_cast<uint8_t>(i < 300 ? 0xE5 : i);
    PutRam(0x2000, changed);
    ASSERT_TRUE(WriteSector(2, 1, 10, 0x2000));
    EXPECT_TRUE(machine.driveA.modified);
    EjectImage();
    EXPECT_FALSE(machine.driveA.modified);

    // The rewritten file is a packed MSA file holding the old sectors and the change.
    const Bytes file = ReadFile(path);
    EXPECT_LT(file.size(), dump.size());
    DiskImageInfo info;
    ASSERT_TRUE(IdentifyImage(path.c_str(), info));
    EXPECT_EQ(info.format, Msa);
    ASSERT_TRUE(InsertImage(path.c_str()));
    for (int t = 0; t < 3; ++t)
        for (int h = 0; h < 2; ++h)
            for (int s = 1; s <= 10; ++s) {
                SCOPED_TRACE(testing::Message() << t << "/" << h << "/" << s);
                EXPECT_EQ(DriveSector(t, h, s),
                          t == 2 && h == 1 && s == 10 ? changed : PatternSector(t, h, s));
            }
}

TEST_F(Images, SectorsOfAPlainDumpInWordLayout) {
    ASSERT_TRUE(LoadImage(Put("disk.st", DumpWithBootSector(80, 2, 9)).c_str()));
    ASSERT_TRUE(ReadSector(79, 1, 9));
    EXPECT_EQ(machine.driveA.lastSectorSize, 512);
    // Host word k holds sector bytes 2k and 2k + 1 as a 68000 word.
    EXPECT_EQ(machine.driveA.sectorBuffer[100],
              (PatternByte(79, 1, 9, 200) << 8) | PatternByte(79, 1, 9, 201));
    struct Case {
        int t, h, s;
    };
    for (const Case& c : {Case{80, 0, 1}, Case{0, 2, 1}, Case{0, 0, 0}, Case{0, 0, 10},
                          Case{-1, 0, 1}, Case{0, -1, 1}}) {
        EXPECT_FALSE(ReadSector(c.t, c.h, c.s)) << c.t << "/" << c.h << "/" << c.s;
    }
}

TEST_F(Images, DimDataFollowsTheHeader) {
    ASSERT_TRUE(LoadImage(Put("disk.dim", DimImage(2, 1, 9)).c_str()));
    EXPECT_EQ(machine.driveA.format, Dim);
    EXPECT_FALSE(machine.driveA.writable);
    EXPECT_EQ(DriveSector(1, 0, 9), PatternSector(1, 0, 9));
}

TEST_F(Images, WriteSectorRules) {
    const std::string path = Put("disk.st", SectorDump(2, 1, 9));
    ASSERT_TRUE(InsertImage(path.c_str()));
    PutRam(0x3000, Bytes(512, 0x5A));
    EXPECT_FALSE(WriteSector(2, 0, 1, 0x3000));  // no such track
    EXPECT_FALSE(WriteSector(0, 1, 1, 0x3000));  // no such side
    EXPECT_FALSE(machine.driveA.modified);
    EXPECT_TRUE(WriteSector(0, 0, 10, 0x3000));  // beyond the sectors: accepted, no change
    EXPECT_FALSE(machine.driveA.modified);
    EXPECT_TRUE(WriteSector(1, 0, 3, 0x3000));
    EXPECT_TRUE(machine.driveA.modified);
    EXPECT_EQ(DriveSector(1, 0, 3), Bytes(512, 0x5A));
    // An odd source address takes the bytes as the program sees them.
    PutRam(0x4001, PatternSector(7, 0, 7));
    EXPECT_TRUE(WriteSector(0, 0, 2, 0x4001));
    EXPECT_EQ(DriveSector(0, 0, 2), PatternSector(7, 0, 7));
    EjectImage();
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 2u * 9 * 512);
    EXPECT_EQ(Bytes(file.begin() + 11 * 512, file.begin() + 12 * 512), Bytes(512, 0x5A));
}

// Write Track data: gap bytes, then per sector three 0xF5 sync bytes, the ID
// mark 0xFE with track, side, sector and size, a gap, the sync bytes, the
// data mark 0xFB, 512 bytes and the CRC byte 0xF7.
Bytes WriteTrackData(int track, int side, int sectors, uint8_t fill) {
    Bytes out(60, 0x4E);
    for (int s = 1; s <= sectors; ++s) {
        out.insert(out.end(), {0xF5, 0xF5, 0xF5, 0xFE, static_cast<uint8_t>(track),
                               static_cast<uint8_t>(side), static_cast<uint8_t>(s), 2, 0xF7});
        out.insert(out.end(), 22, 0x4E);
        out.insert(out.end(), {0xF5, 0xF5, 0xF5, 0xFB});
        for (int i = 0; i < 512; ++i) out.push_back(static_cast<uint8_t>(fill + s + i));
        out.push_back(0xF7);
        out.insert(out.end(), 40, 0x4E);
    }
    out.resize(WriteTrackBytes, 0x4E);
    return out;
}

TEST_F(Images, FormattingATrackBeyondTheEndGrowsTheImage) {
    const std::string path = Put("disk.st", DumpWithBootSector(80, 2, 9));
    ASSERT_TRUE(InsertImage(path.c_str()));
    PutRam(0x10000, WriteTrackData(81, 1, 9, 0x30));
    FormatTrack(81, 1, 0x10000);
    EXPECT_EQ(machine.driveA.tracks, 82);
    EXPECT_EQ(machine.driveA.sectorsPerTrack, 9);
    EXPECT_EQ(machine.driveA.size, 2 * 9 * 82 * 512);
    EXPECT_TRUE(machine.driveA.modified);
    Bytes s4 = DriveSector(81, 1, 4);
    ASSERT_EQ(s4.size(), 512u);
    EXPECT_EQ(s4[0], 0x34);
    EXPECT_EQ(s4[511], static_cast<uint8_t>(0x34 + 511));
    EXPECT_EQ(DriveSector(80, 0, 1), Bytes(512, 0));  // a track never formatted reads as zeros
    EjectImage();
    EXPECT_EQ(ReadFile(path).size(), 2u * 9 * 82 * 512);

    // Track 84 is out of range: nothing but the modified flag.
    ASSERT_TRUE(InsertImage(path.c_str()));
    FormatTrack(84, 0, 0x10000);
    EXPECT_EQ(machine.driveA.tracks, 82);
    EXPECT_TRUE(machine.driveA.modified);
}

TEST_F(Images, WriteTrackNeverShrinksTheImage) {
    const Bytes original = DumpWithBootSector(80, 2, 9);
    const std::string path = Put("disk.st", original);
    struct Case {
        const char* what;
        Bytes track;
        int sectorsPerTrack;
    } cases[] = {
        {"no ID marks at all", Bytes(WriteTrackBytes, 0x4E), 9},
        {"marks of another kind only", WriteTrackData(0, 0, 0, 0), 9},
        {"fewer sectors than before", WriteTrackData(3, 0, 5, 0x10), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InsertImage(path.c_str()));
        PutRam(0x10000, c.track);
        FormatTrack(3, 0, 0x10000);
        EXPECT_EQ(machine.driveA.tracks, 80);
        EXPECT_EQ(machine.driveA.sides, 2);
        EXPECT_EQ(machine.driveA.sectorsPerTrack, c.sectorsPerTrack);
        EXPECT_EQ(machine.driveA.size, static_cast<int32_t>(original.size()));
        EjectImage();
        EXPECT_EQ(ReadFile(path).size(), original.size()) << "the write-back keeps the whole file";
    }
}

TEST_F(Images, WriteTrackMarksAtTheVeryEndAreNotFollowed) {
    ASSERT_TRUE(InsertImage(Put("disk.st", SectorDump(2, 1, 9)).c_str()));
    struct Case {
        const char* what;
        Bytes tail;
    };
    const Case cases[] = {
        {"ID mark cut", {0xF5, 0xF5, 0xF5, 0xFE, 0, 0}},
        {"data mark with 100 bytes left",
         {0xF5, 0xF5, 0xF5, 0xFE, 0, 0, 3, 2, 0xF5, 0xF5, 0xF5, 0xFB}},
        {"three sync bytes last", {0xF5, 0xF5, 0xF5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data(WriteTrackBytes, 0x4E);
        const size_t at =
            c.tail.size() == 12 ? WriteTrackBytes - 112 : WriteTrackBytes - c.tail.size();
        std::copy(c.tail.begin(), c.tail.end(), data.begin() + at);
        PutRam(0x20000, data);
        const Bytes before = DriveSector(0, 0, 3);
        EXPECT_LE(ScanTrackSectors(0x20000, 0, 0), 3);
        EXPECT_EQ(DriveSector(0, 0, 3), before);
    }
}

TEST_F(Images, InsertDropsAChangeWhoseWriteBackFailed) {
    const std::string path = Put("disk.st", SectorDump(2, 1, 9));
    ASSERT_TRUE(InsertImage(path.c_str()));
    PutRam(0x3000, Bytes(512, 0x77));
    ASSERT_TRUE(WriteSector(0, 0, 1, 0x3000));
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);  // the old name is now a folder: the rename fails
    EjectImage();
    EXPECT_TRUE(machine.driveA.modified);  // kept for a later attempt
    EXPECT_FALSE(machine.driveA.loaded);
    EXPECT_FALSE(InsertImage(""));
    EXPECT_FALSE(machine.driveA.modified);
    // No temporary file is left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.path() != path;
    EXPECT_EQ(entries, 0);
}

TEST_F(Images, SwapKeepsTheDiskInTheDriveWhenTheNewOneCannotBeRead) {
    const std::string good = Put("good.dim", DimImage(1, 1, 9));  // changes stay in memory
    const Bytes msa = RawMsa(SectorDump(80, 2, 9), 80, 2, 9);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"MSA cut short", Put("trunc.msa", Bytes(msa.begin(), msa.begin() + msa.size() / 3))},
        {"no such file", dir.File("missing.st")},
        {"not an image", Put("notes.txt", Bytes(100, 'x'))},
        {"empty path", ""},
    };
    ASSERT_TRUE(SwapInImage(good.c_str()));
    PutRam(0x3000, Bytes(512, 0x5A));
    ASSERT_TRUE(WriteSector(0, 0, 2, 0x3000));
    for (const Case& c : cases) {
        EXPECT_FALSE(SwapInImage(c.path.c_str())) << c.what;
        ASSERT_TRUE(machine.driveA.loaded) << c.what;
        EXPECT_STREQ(machine.driveA.path, good.c_str()) << c.what;
        EXPECT_EQ(DriveSector(0, 0, 2), Bytes(512, 0x5A)) << c.what << ": the bytes in memory";
        EXPECT_EQ(machine.driveA.sectorsPerTrack, 9) << c.what;
    }
    // An empty drive stays empty.
    EjectImage();
    EXPECT_FALSE(SwapInImage(cases[0].path.c_str()));
    EXPECT_FALSE(machine.driveA.loaded);
    // A readable one replaces the disk.
    const std::string other = Put("other.st", SectorDump(2, 1, 9));
    ASSERT_TRUE(SwapInImage(good.c_str()));
    EXPECT_TRUE(SwapInImage(other.c_str()));
    EXPECT_STREQ(machine.driveA.path, other.c_str());
}

TEST_F(Images, NotWritableImagesChangeOnlyInMemory) {
    const Bytes dim = DimImage(1, 1, 9);
    const std::string path = Put("disk.dim", dim);
    ASSERT_TRUE(InsertImage(path.c_str()));
    PutRam(0x3000, Bytes(512, 0x99));
    EXPECT_TRUE(WriteSector(0, 0, 1, 0x3000));
    EXPECT_EQ(DriveSector(0, 0, 1), Bytes(512, 0x99));
    EXPECT_FALSE(machine.driveA.modified);
    EXPECT_FALSE(FlushImage());
    FormatTrack(0, 0, 0x3000);  // not writable: nothing
    EXPECT_FALSE(machine.driveA.modified);
    EjectImage();
    EXPECT_EQ(ReadFile(path), dim);
}

TEST_F(Images, LongPathsAndShortPaths) {
    EXPECT_FALSE(InsertImage("a"));
    EXPECT_FALSE(machine.driveA.loaded);
    const std::string longName = std::string(300, 'x');
    EXPECT_FALSE(LoadImage((dir.path.string() + "/" + longName).c_str()));
}

}  // namespace
