// Zip archive members as image streams: stored and Deflate members, memory
// and temporary-file storage, member lookup by path, and the failures.
#include <gtest/gtest.h>

#include <cstring>

#include "bus/memory.h"
#include "floppy/disk_image.h"
#include "floppy/image_stream.h"
#include "floppy_test_support.h"

namespace {

using namespace floppy_test;

class Zip : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
    std::string Put(const std::string& name, const Bytes& bytes) {
        const std::string p = dir.File(name);
        EXPECT_TRUE(WriteFile(p, bytes));
        return p;
    }
    static Bytes ReadAll(ImageStream* s, size_t chunk) {
        Bytes out;
        Bytes buffer(chunk);
        size_t n;
        while ((n = StreamRead(buffer.data(), 1, chunk, s)) > 0)
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        return out;
    }
    TempDir dir;
};

TEST_F(Zip, MembersStoredAndDeflatedBelowAndAbove256Kb) {
    const Bytes small = SectorDump(4, 2, 9);    // 36,864 bytes, packs well
    const Bytes large = NoiseBytes(400000, 7);  // does not pack
    const Bytes medium = SectorDump(28, 1, 9);  // 129,024 bytes
    const std::string zip = Put("games.zip", BuildZip({
                                                 {"small.st", small, 8},
                                                 {"large.st", large, 8},
                                                 {"stored.st", medium, 0},
                                                 {"largestored.st", large, 0},
                                             }));
    struct Case {
        const char* member;
        const Bytes& data;
        bool temporary;  // decoded into a temporary file
        bool inflater;
    };
    const Case cases[] = {
        {"small.st", small, false, true},
        {"large.st", large, true, true},
        {"stored.st", medium, false, false},
        {"largestored.st", large, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        ImageStream* s = OpenImageFile((zip + "/" + c.member).c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(StreamIsArchiveMember(s));
        EXPECT_EQ(s->temporary != nullptr, c.temporary);
        EXPECT_EQ(s->inflater != nullptr, c.inflater);
        EXPECT_EQ(StreamSeek(s, 0, 2), 0);
        EXPECT_EQ(StreamTell(s), static_cast<int64_t>(c.data.size()));
        EXPECT_EQ(StreamSeek(s, 1, 2), -1);
        EXPECT_EQ(StreamSeek(s, 0, 0), 0);
        EXPECT_EQ(ReadAll(s, 5000), c.data);
        // Seeking back reads the kept bytes again.
        ASSERT_EQ(StreamSeek(s, -1000, 1), 0);
        uint8_t tail[1000];
        EXPECT_EQ(StreamRead(tail, 1000, 1, s), 1u);
        EXPECT_EQ(0, std::memcmp(tail, c.data.data() + c.data.size() - 1000, 1000));
        EXPECT_EQ(StreamClose(s), 0);
    }
}

TEST_F(Zip, ReadingTheStartDecodesOnlyWhatItNeeds) {
    const Bytes large = NoiseBytes(400000, 11);
    const std::string zip = Put("big.zip", BuildZip({{"big.st", large, 8}}));
    ImageStream* s = OpenImageFile((zip + "/big.st").c_str());
    ASSERT_NE(s, nullptr);
    uint8_t buffer[512];
    ASSERT_EQ(StreamRead(buffer, 512, 1, s), 1u);
    EXPECT_EQ(0, std::memcmp(buffer, large.data(), 512));
    EXPECT_EQ(s->consumed, 8192);  // one chunk of input
    EXPECT_LT(s->produced, 20000);
    EXPECT_NE(s->temporary, nullptr);
    // Items are whole: 3 items of 200 bytes with 100 bytes left give none of the last.
    ASSERT_EQ(StreamSeek(s, 399500, 0), 0);
    EXPECT_EQ(StreamRead(buffer, 200, 3, s), 2u);
    EXPECT_EQ(StreamTell(s), 399900);
    // Closing before the end: no CRC verdict, no failure.
    EXPECT_EQ(StreamClose(s), 0);
}

TEST_F(Zip, MemberPaths) {
    const Bytes image = SectorDump(2, 1, 9);
    const std::string zip = Put("Games.ZIP", BuildZip({{"first.st", Bytes(512, 1), 0},
                                                       {"demo.st", image, 8},
                                                       {"folder/inner.st", image, 8}}));
    struct Case {
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {zip + "/demo.st", true},
        {zip + "/DEMO.ST", true},
        {zip + "\\demo.st", true},
        {zip + "/inner.st", false},
        {zip + "/folder/inner.st", false},
        {zip + "/missing.st", false},
        {zip, true},  // the archive itself: its first member
        {Put("plain.st", image) + "/x.st", false},
        {dir.File("plain.zip") + "/demo.st", false},
    };
    WriteFile(dir.File("plain.zip"), image);  // not an archive: no members
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ImageStream* s = OpenImageFile(c.path.c_str());
        EXPECT_EQ(s != nullptr, c.found);
        if (s) StreamClose(s);
    }
    // Walking the members.
    ImageStream* s = ArchiveOpen(zip.c_str());
    ASSERT_NE(s, nullptr);
    std::vector<std::string> names;
    do {
        names.push_back(ArchiveEntryName(s));
    } while (ArchiveNextEntry(s) == 0);
    EXPECT_EQ(names, (std::vector<std::string>{"first.st", "demo.st", "folder/inner.st"}));
    StreamClose(s);

    // A plain file: its length, no member, no name.
    s = OpenImageFile(dir.File("plain.st").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(StreamIsArchiveMember(s));
    EXPECT_EQ(ArchiveEntryName(s), nullptr);
    EXPECT_EQ(StreamSeek(s, 0, 2), 0);
    EXPECT_EQ(StreamTell(s), static_cast<int64_t>(image.size()));
    EXPECT_EQ(StreamClose(s), 0);
}

TEST_F(Zip, ImagesInsideArchivesLoadButAreNotWritable) {
    ASSERT_TRUE(MemoryInit());
    DiskImagePowerOn();
    const std::string zip =
        Put("disks.zip", BuildZip({{"disk.msa", RawMsa(SectorDump(2, 2, 9), 2, 2, 9), 8}}));
    DiskImageInfo info;
    ASSERT_TRUE(IdentifyImage((zip + "/disk.msa").c_str(), info));
    EXPECT_EQ(info.format, Msa);
    EXPECT_FALSE(info.writable);
    ASSERT_TRUE(InsertImage((zip + "/disk.msa").c_str()));
    EXPECT_FALSE(machine.driveA.writable);
    ASSERT_TRUE(ReadSector(1, 1, 9));
    EXPECT_EQ(machine.driveA.sectorBuffer[100],
              (PatternByte(1, 1, 9, 200) << 8) | PatternByte(1, 1, 9, 201));
    EjectImage();
}

TEST_F(Zip, Failures) {
    const Bytes image = SectorDump(2, 1, 9);
    Bytes corrupt = BuildZip({{"bad.st", image, 8}});
    // Damage the Deflate data: block type 3 does not exist.
    corrupt[30 + 6] |= 0x06;
    Bytes encrypted = BuildZip({{"secret.st", image, 8, 1}});
    Bytes unknown = BuildZip({{"bzip.st", image, 12}});
    Bytes badCrc = BuildZip({{"crc.st", image, 8, 0, true}});
    Bytes truncated = BuildZip({{"cut.st", NoiseBytes(100000, 3), 8}});
    truncated.resize(truncated.size() / 2);
    struct Case {
        const char* what;
        Bytes zip;
        const char* member;
        bool readFails;
        int closeResult;
    };
    const Case cases[] = {
        {"corrupt Deflate data", corrupt, "bad.st", true, 1},
        {"encrypted member", encrypted, "secret.st", true, 1},
        {"unknown method", unknown, "bzip.st", true, 1},
        {"CRC mismatch: reads work, close reports", badCrc, "crc.st", false, 1},
        {"archive cut in the middle", truncated, "cut.st", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = Put("case.zip", c.zip);
        ImageStream* s = OpenImageFile((zip + "/" + c.member).c_str());
        ASSERT_NE(s, nullptr);
        Bytes all = ReadAll(s, 4096);
        if (c.readFails) {
            EXPECT_LT(all.size(), 100000u);
            uint8_t b;
            EXPECT_EQ(StreamRead(&b, 1, 1, s), 0u);  // stays failed
        } else {
            EXPECT_EQ(all, image);
        }
        EXPECT_EQ(StreamClose(s), c.closeResult);
    }
}

// Bytes passed to the decoder in pieces of any size decode the same.
TEST_F(Zip, InflaterTakesAnyChunking) {
    const Bytes data = SectorDump(3, 2, 9);
    const Bytes packed = RawDeflate(data);
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{8192}, packed.size()}) {
        SCOPED_TRACE(chunk);
        Bytes out;
        Inflater* f = InflaterCreate(
            &out,
            [](void* user, const uint8_t* bytes, size_t n) {
                auto* o = static_cast<Bytes*>(user);
                o->insert(o->end(), bytes, bytes + n);
                return 0;
            },
            [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); });
        ASSERT_NE(f, nullptr);
        for (size_t at = 0; at < packed.size(); at += chunk)
            ASSERT_EQ(InflaterFeed(f, packed.data() + at, std::min(chunk, packed.size() - at)), 0);
        EXPECT_EQ(InflaterFinish(f), 0);
        EXPECT_EQ(out, data);
    }
    // Unfinished data, and a stored block whose length check fails.
    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"cut short", Bytes(packed.begin(), packed.begin() + packed.size() / 2)},
        {"stored block with a bad NLEN", {0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5}},
        {"bytes after the final block",
         [&] {
             Bytes b = packed;
             b.push_back(0);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inflater* f = InflaterCreate(
            nullptr, [](void*, const uint8_t*, size_t) { return 0; },
            [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); });
        InflaterFeed(f, c.input.data(), c.input.size());
        EXPECT_EQ(InflaterFinish(f), 1);
    }
}

TEST_F(Zip, Crc32MatchesTheStandardValue) {
    const char* text = "123456789";
    EXPECT_EQ(~Crc32Update(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

}  // namespace
