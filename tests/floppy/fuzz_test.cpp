// Every reader of outside data against truncated and corrupted copies of
// valid files: image identification and loading (plain, MSA, DIM, FDI), zip
// members, the FDI decoder, Write Track data and the controller's registers.
// Nothing may read or write outside its buffers (run it in the sanitizer
// build); what loads must keep a geometry its buffers hold.
#include <gtest/gtest.h>

#include <cstring>

#include "board/machine_setup.h"
#include "bus/memory.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "floppy/fdi.h"
#include "floppy/image_stream.h"
#include "floppy_test_support.h"

namespace {

using namespace floppy_test;

struct Random {
    uint32_t x;
    uint32_t Next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

// Truncations at many lengths and copies with a few bytes changed, mostly in
// the first 600 bytes where the headers and descriptors are.
std::vector<Bytes> Variants(const Bytes& seed, Random& r, int truncations, int corruptions) {
    std::vector<Bytes> out;
    for (int i = 0; i < truncations; ++i) {
        const size_t n = i < 40 ? static_cast<size_t>(i) * seed.size() / 40
                                : r.Below(static_cast<uint32_t>(seed.size()));
        out.emplace_back(seed.begin(), seed.begin() + n);
    }
    for (int i = 0; i < corruptions; ++i) {
        Bytes b = seed;
        const int changes = 1 + static_cast<int>(r.Below(8));
        for (int k = 0; k < changes; ++k) {
            const uint32_t limit = r.Below(2)
                                       ? std::min<uint32_t>(600, static_cast<uint32_t>(b.size()))
                                       : static_cast<uint32_t>(b.size());
            const uint32_t at = r.Below(limit);
            const uint32_t kind = r.Below(4);
            b[at] = kind == 0   ? 0xFF
                    : kind == 1 ? 0x00
                    : kind == 2 ? 0xE5
                                : static_cast<uint8_t>(r.Next());
        }
        if (r.Below(4) == 0) b.resize(r.Below(static_cast<uint32_t>(b.size())) + 1);
        out.push_back(std::move(b));
    }
    return out;
}

class Fuzz : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{}));
        ASSERT_FALSE(dir.path.empty());
    }
    void TearDown() override { DiskImagePowerOn(); }

    // Identification, loading and every sector access of one file.
    void Exercise(const std::string& path, Random& r) {
        DiskImageInfo info;
        const bool known = IdentifyImage(path.c_str(), info);
        if (known) {
            EXPECT_GE(info.fillPercent, 0.0f);
            EXPECT_LE(info.fillPercent, 100.0f);
        }
        if (!InsertImage(path.c_str())) {
            EXPECT_FALSE(machine.driveA.loaded);
            return;
        }
        ++loaded;
        EXPECT_TRUE(known);
        if (machine.driveA.layout == SectorArray) {
            EXPECT_LE(int64_t{machine.driveA.tracks} * machine.driveA.sides *
                          machine.driveA.sectorsPerTrack * 512,
                      ImageBufferSize);
            EXPECT_EQ(machine.driveA.data.size(), static_cast<size_t>(ImageBufferSize));
        } else {
            EXPECT_LE(machine.driveA.tracks * machine.driveA.sides, MaxTrackEntries);
        }
        for (int t = -1; t <= std::min(machine.driveA.tracks, 90); ++t)
            for (int h = -1; h <= 2; ++h)
                for (int s = 0; s <= 12; ++s) {
                    if (ReadSector(t, h, s)) {
                        EXPECT_LE(machine.driveA.lastSectorSize, SectorBufferBytes);
                    }
                }
        for (int k = 0; k < 4; ++k) {
            const uint32_t source = r.Below(0x400000);
            WriteSector(static_cast<int32_t>(r.Below(90)), static_cast<int32_t>(r.Below(3)),
                        static_cast<int32_t>(r.Below(14)), source);
        }
        FormatTrack(static_cast<int32_t>(r.Below(90)), static_cast<int32_t>(r.Below(2)),
                    r.Below(0x400000));
        EjectImage();  // writable images are written back into the temporary folder
    }

    TempDir dir;
    int cases = 0;
    int loaded = 0;
};

TEST_F(Fuzz, ImageReadersSurviveDamagedFiles) {
    Random r{0x1234567};
    // Write Track scans of random RAM find marks anywhere, the end included.
    for (uint32_t a = 0; a < 0x80000; a += 4)
        SetRamLong(a, r.Next() | 0xF5F50000u * (r.Below(3) == 0));
    struct Seed {
        const char* name;
        Bytes file;
    };
    Bytes st = DumpWithBootSector(4, 2, 9);
    const Seed seeds[] = {
        {"disk.st", st},
        {"disk.msa", PackedMsa(3, 2, 9)},
        {"raw.msa", RawMsa(SectorDump(2, 1, 10), 2, 1, 10)},
        {"disk.dim", DimImage(2, 2, 9)},
        {"disk.fdi", SmallFdi()},
    };
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        for (const Bytes& v : Variants(seed.file, r, 120, 500)) {
            const std::string path = dir.File(seed.name);
            ASSERT_TRUE(WriteFile(path, v));
            Exercise(path, r);
            ++cases;
        }
    }
    EXPECT_GE(cases, 3000);
    EXPECT_GT(loaded, 100);  // damaged copies that still load are exercised too
}

TEST_F(Fuzz, ZipReaderSurvivesDamagedArchives) {
    Random r{0xBADC0DE};
    const Bytes zip = BuildZip({{"a.st", DumpWithBootSector(2, 1, 9), 8},
                                {"b.msa", PackedMsa(2, 2, 9), 0},
                                {"c.st", NoiseBytes(20000, 5), 8}});
    int readable = 0;
    for (const Bytes& v : Variants(zip, r, 150, 1000)) {
        const std::string path = dir.File("disks.zip");
        ASSERT_TRUE(WriteFile(path, v));
        // Walk the members, reading each in uneven pieces.
        if (ImageStream* s = ArchiveOpen(path.c_str())) {
            int members = 0;
            do {
                uint8_t buffer[3001];
                while (StreamRead(buffer, 1, sizeof buffer, s) > 0) {
                }
                StreamSeek(s, 100, 0);
                StreamRead(buffer, 7, 100, s);
                StreamTell(s);
            } while (ArchiveNextEntry(s) == 0 && ++members < 10);
            StreamClose(s);
        }
        for (const char* member : {"a.st", "b.msa"}) {
            ImageStream* s = OpenImageFile((path + "/" + member).c_str());
            if (!s) continue;
            uint8_t buffer[512];
            readable += StreamRead(buffer, 512, 1, s) == 1;
            StreamClose(s);
        }
        Exercise(path + "/a.st", r);
        Exercise(path + "/b.msa", r);
        cases += 1;
    }
    EXPECT_GE(cases, 1000);
    EXPECT_GT(readable, 100);
}

TEST_F(Fuzz, FdiDecoderOnRandomTrackData) {
    Random r{42};
    for (int i = 0; i < 2000; ++i) {
        DiskImage& d = machine.driveA;
        DiskImagePowerOn();
        const int32_t size = 0x200 + static_cast<int32_t>(r.Below(6000));
        d.data.resize(size);
        for (auto& b : d.data) b = static_cast<uint8_t>(r.Below(5) == 0 ? 0xFF : r.Next());
        std::memcpy(d.data.data(), "Formatted Disk Image file", 25);
        d.tracks = 1 + static_cast<int32_t>(r.Below(90));
        d.sides = 1 + static_cast<int32_t>(r.Below(2));
        for (int k = 0; k < d.tracks * d.sides; ++k) {
            d.data[0x98 + 2 * k] = (k & 1) ? 0xE2 : static_cast<uint8_t>(3 + r.Below(2));
            d.data[0x98 + 2 * k + 1] = static_cast<uint8_t>(r.Below(30));
        }
        if (DecodeFdi(d, size)) {
            d.loaded = true;
            for (int t = 0; t < d.tracks; ++t)
                for (int s = 0; s < 12; ++s) ReadSector(t, 0, s);
        } else {
            EXPECT_NE(d.errorText, nullptr);
        }
        ++cases;
    }
    EXPECT_EQ(cases, 2000);
}

TEST_F(Fuzz, ControllerRegistersTakeAnyValues) {
    Random r{99};
    ASSERT_TRUE(WriteFile(dir.File("disk.st"), DumpWithBootSector(4, 2, 9)));
    ASSERT_TRUE(InsertImage(dir.File("disk.st").c_str()));
    const uint32_t offsets[] = {0x04, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x0E};
    for (int i = 0; i < 20000; ++i) {
        const uint32_t offset = offsets[r.Below(10)];
        const int width = r.Below(2) ? 2 : 1;
        if (r.Below(3) == 0) {
            FdcRegisterRead(offset, width);
        } else {
            uint16_t value = static_cast<uint16_t>(r.Next());
            if (offset == 0x06 && r.Below(2)) value = static_cast<uint16_t>(0x80 | (value & 0x156));
            if (offset == 0x09 && r.Below(2)) value = static_cast<uint8_t>(r.Below(0x40));
            FdcRegisterWrite(offset, width, value, static_cast<int32_t>(r.Below(160256)));
        }
        if (machine.fdc.eventKind != FdcNone && r.Below(4) == 0) FdcServiceEvent();
        EXPECT_GE(machine.fdc.eventKind, FdcNone);
        EXPECT_LE(machine.fdc.eventKind, NextSector);
        EXPECT_GE(machine.fdc.registerSelect, 0);
        EXPECT_LE(machine.fdc.registerSelect, 4);
    }
}

}  // namespace
