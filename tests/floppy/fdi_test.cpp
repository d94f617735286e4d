// FDI images: track types 3, 4 and 0xE2 decoded into ID and data records,
// the command bytes, and each failure text.
#include <gtest/gtest.h>

#include <cstring>

#include "board/machine_setup.h"
#include "bus/memory.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "floppy/fdi.h"
#include "floppy_test_support.h"

namespace {

using namespace floppy_test;

Bytes SectorBytes(uint8_t seed, size_t n = 512) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
    return b;
}

Bytes Plain9(int t, int h, int count) {
    Bytes out;
    for (int s = 1; s <= count; ++s) {
        const Bytes b = SectorBytes(static_cast<uint8_t>(t * 50 + h * 20 + s));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A type 0xE2 track: the MFM byte, the commands, the end.
Bytes Commands(std::initializer_list<Bytes> parts, bool end = true) {
    Bytes out = {0x00};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    if (end) out.push_back(0xFF);
    return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FdiImages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MemoryInit());
        DiskImagePowerOn();
        ASSERT_FALSE(dir.path.empty());
    }
    void TearDown() override { DiskImagePowerOn(); }

    bool Load(const Bytes& file) {
        EjectImage();
        const std::string p = dir.File("disk.fdi");
        EXPECT_TRUE(WriteFile(p, file));
        return LoadImage(p.c_str());
    }
    TempDir dir;
};

TEST_F(FdiImages, PlainTrackTypes) {
    const Bytes file = BuildFdi(
        2, 2,
        {{3, Plain9(0, 0, 9)}, {4, Plain9(0, 1, 10)}, {3, Plain9(1, 0, 9)}, {4, Plain9(1, 1, 10)}});
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(machine.driveA.format, Fdi);
    EXPECT_EQ(machine.driveA.layout, DecodedTracks);
    EXPECT_FALSE(machine.driveA.writable);
    // Type 3: nine ID/data pairs, sectors 1-9 of size code 2, in file order.
    const TrackEntry& e = machine.driveA.trackTable[0];
    ASSERT_EQ(e.length, 9 * (5 + 513));
    for (int k = 0; k < 9; ++k) {
        const uint8_t* r = machine.driveA.data.data() + e.start + k * 518;
        EXPECT_EQ(Bytes(r, r + 5), (Bytes{0, 0, 0, static_cast<uint8_t>(k + 1), 2})) << k;
        EXPECT_EQ(r[5], 1);
    }
    EXPECT_EQ(machine.driveA.trackTable[1].length, 10 * 518);
    EXPECT_EQ(DriveSector(1, 1, 10), SectorBytes(1 * 50 + 20 + 10));
    EXPECT_EQ(DriveSector(0, 0, 1), SectorBytes(1));
    EXPECT_TRUE(DriveSector(1, 0, 10).empty());
    // Writes are accepted and change nothing.
    EXPECT_TRUE(WriteSector(0, 0, 1, 0x1000));
    EXPECT_EQ(DriveSector(0, 0, 1), SectorBytes(1));
    EXPECT_FALSE(machine.driveA.modified);
}

TEST_F(FdiImages, CommandBytes) {
    const Bytes data512 = SectorBytes(0x40);
    const Bytes data1024 = SectorBytes(0x60, 1024);
    const Bytes track = Commands({
        {0x01, 0x0E, 0x1F},              // ignored
        {0x08, 0xAA, 0xBB},              // two bytes skipped
        {0x0A, 0x00, 0x10, 0xEE, 0xEE},  // (16 + 7) / 8 = 2 skipped
        {0x0B, 0x00, 0x01},
        Bytes(21848, 0x4E),                                 // (1 + 65543) / 3 = 21848 skipped
        Cat({0x13, 8, 3, 5, 2}, Cat({0x19}, data512)),      // side 3 in the ID, data from 0x19
        Cat({0x13, 8, 1, 6, 3}, Cat({0x1A, 3}, data1024)),  // a 1024-byte sector
        Cat({0x1C, 8, 1, 7, 2}, data512),                   // ID and data
        Cat({0x1C, 7, 1, 8, 2}, data512),                   // another track's ID
        Cat({0x1D, 9}, data512),                            // ID with the current track and side
        Cat({0x16, 10}, Cat(Cat({0x1B, 2}, data512), {0x12, 0x34})),  // data with CRC bytes
        Cat({0x15, 11}, Cat({0x19}, data512)),
    });
    std::vector<FdiTrack> tracks(16, FdiTrack{3, Plain9(0, 0, 9)});
    tracks.push_back({3, Plain9(8, 0, 9)});
    tracks.push_back({0xE2, track});  // track 8, side 1
    ASSERT_TRUE(Load(BuildFdi(9, 2, tracks)))
        << (machine.driveA.errorText ? machine.driveA.errorText : "");
    EXPECT_EQ(DriveSector(8, 1, 5), data512);  // side 3 is found as side 1
    EXPECT_EQ(DriveSector(8, 1, 6), data1024);
    EXPECT_EQ(machine.driveA.lastSectorSize, 1024);
    EXPECT_EQ(DriveSector(8, 1, 7), data512);
    EXPECT_TRUE(DriveSector(8, 1, 8).empty());  // the track number must match
    EXPECT_EQ(DriveSector(8, 1, 9), data512);
    EXPECT_EQ(DriveSector(8, 1, 10), data512);
    EXPECT_EQ(DriveSector(8, 1, 11), data512);
    EXPECT_EQ(DriveSector(8, 0, 4), SectorBytes(static_cast<uint8_t>(8 * 50 + 4)));
}

TEST_F(FdiImages, FailureTexts) {
    const Bytes s512 = SectorBytes(1);
    struct Case {
        const char* what;
        uint8_t type;
        Bytes track;
        const char* text;
    };
    const Case cases[] = {
        {"FM encoding", 0xE2, {0x01, 0x15, 1, 0xFF}, FdiMfmOnlyText},
        {"only ignored commands", 0xE2, Commands({{0x01, 0x02, 0x1E}}), FdiNoEndText},
        {"no end command", 0xE2, Commands({Cat({0x1D, 1}, s512)}, false), FdiNoEndText},
        {"CRC error command", 0xE2, Commands({{0x15, 1, 0x17}}), FdiCrcErrorText},
        {"unknown command", 0xE2, Commands({{0x15, 1, 0x20}}), FdiUnknownCommandText},
        {"unknown command 0xFE", 0xE2, Commands({{0xFE}}), FdiUnknownCommandText},
        {"track type 5", 5, Plain9(0, 0, 9), FdiTrackTypeText},
        {"size code 7", 0xE2, Commands({Cat({0x1A, 7}, s512)}), FdiDamagedText},
        {"data past the block", 0xE2, Commands({Cat({0x15, 1, 0x19}, Bytes(100, 0))}, false),
         FdiDamagedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Load(BuildFdi(1, 1, {{c.type, c.track}})));
        EXPECT_FALSE(machine.driveA.loaded);
        ASSERT_NE(machine.driveA.errorText, nullptr);
        EXPECT_STREQ(machine.driveA.errorText, c.text);
    }
    // A descriptor whose size reaches past the file.
    Bytes file = BuildFdi(1, 1, {{3, Plain9(0, 0, 9)}});
    file[0x99] = 200;
    EXPECT_FALSE(Load(file));
    EXPECT_STREQ(machine.driveA.errorText, FdiDamagedText);
    // More than 180 descriptors is not an FDI image.
    file = BuildFdi(91, 2, {});
    DiskImageInfo info;
    const std::string p = dir.File("many.fdi");
    WriteFile(p, file);
    EXPECT_FALSE(IdentifyImage(p.c_str(), info));
}

TEST_F(FdiImages, ReadSectorMeetsAnUnknownRecordType) {
    ASSERT_TRUE(Load(BuildFdi(1, 1, {{3, Plain9(0, 0, 9)}})));
    machine.driveA.data[machine.driveA.trackTable[0].start + 518] = 7;  // the second ID record
    EXPECT_TRUE(DriveSector(0, 0, 1).size() == 512);
    EXPECT_TRUE(DriveSector(0, 0, 2).empty());
    EXPECT_STREQ(machine.driveA.errorText, "FDI Track data decoding error");
}

// A 1024-byte sector takes the controller twice as long as a 512-byte one.
TEST_F(FdiImages, LargeSectorsTakeLongerToRead) {
    ASSERT_TRUE(BuildMachine(MachineConfig{}));
    fdcHooks.randomSource = [] { return 0; };
    const Bytes track = Commands({Cat({0x13, 0, 0, 1, 3}, Cat({0x1A, 3}, SectorBytes(9, 1024))),
                                  Cat({0x1D, 2}, SectorBytes(3))});
    ASSERT_TRUE(Load(BuildFdi(1, 1, {{0xE2, track}})));
    machine.fdc.motorOn = true;
    for (int sector : {1, 2}) {
        FdcRegisterWrite(0x06, 2, 0x84, 0);
        FdcRegisterWrite(0x04, 2, static_cast<uint16_t>(sector), 0);
        FdcRegisterWrite(0x06, 2, 0x80, 0);
        FdcRegisterWrite(0x04, 2, 0x88, 0);
        EXPECT_EQ(machine.fdc.eventTime, sector == 1 ? 320000 : 160000) << sector;
        EXPECT_EQ(machine.fdc.pendingDmaAddress, sector == 1 ? 1024 : 512);
        machine.fdc.status = 0;
        machine.fdc.dmaAddress = 0;
    }
    fdcHooks.randomSource = StandardRandom;
}

}  // namespace
