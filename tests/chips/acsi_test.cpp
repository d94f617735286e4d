// The ACSI hard disk: command sequences against their status, data and
// sense, writes reaching the image file, write protection, the attach
// checks, and images made and read back by the standard FAT tools.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fields.h"
#include "chips/acsi_disk.h"
#include "test_bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t ImageBlocks = 600;

// Each sector of the pattern image holds its number in every word.
std::vector<uint8_t> PatternSector(uint32_t block) {
    std::vector<uint8_t> s(AcsiSectorBytes);
    for (size_t i = 0; i < s.size(); i += 2) {
        s[i] = static_cast<uint8_t>(block >> 8);
        s[i + 1] = static_cast<uint8_t>(block);
    }
    return s;
}

// What one command gave.
struct Outcome {
    bool answered = false;  // the device asked for every command byte
    uint8_t status = 0xFF;
    std::vector<uint8_t> data;
};

class AcsiTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavro-acsi-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        image = dir / "disk.img";
        std::ofstream out(image, std::ios::binary);
        for (uint32_t b = 0; b < ImageBlocks; ++b) {
            const auto s = PatternSector(b);
            out.write(reinterpret_cast<const char*>(s.data()), s.size());
        }
        out.close();
        AcsiReset(state);
    }
    void TearDown() override {
        AcsiDetachAll(images);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    void Attach(int device, const fs::path& path) {
        const AcsiAttachResult r = AcsiAttach(images, device, path.string());
        ASSERT_TRUE(r.attached) << r.message;
    }

    // Sends a command block, its first byte with A1 low.
    void Send(const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) AcsiCommandByte(state, images, bytes[i], i > 0);
    }

    // Sends the command block (its first byte with A1 low), moves the data
    // either way and reads the status.
    Outcome Run(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& out = {}) {
        Outcome o;
        o.answered = true;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0 && !AcsiInterrupt(state)) o.answered = false;
            AcsiCommandByte(state, images, bytes[i], i > 0);
        }
        if (state.phase == AcsiPhase::DataIn) {
            // In 16-byte bursts, as the DMA chip moves it.
            uint8_t burst[16];
            size_t n;
            while ((n = AcsiReadData(state, images, burst, sizeof burst)) > 0)
                o.data.insert(o.data.end(), burst, burst + n);
        } else if (state.phase == AcsiPhase::DataOut) {
            size_t done = 0;
            while (done < out.size()) {
                const size_t n = AcsiWriteData(state, images, out.data() + done,
                                               std::min<size_t>(16, out.size() - done));
                if (n == 0) break;
                done += n;
            }
        }
        if (state.phase != AcsiPhase::Status || !AcsiInterrupt(state)) return o;
        o.status = AcsiReadStatus(state);
        EXPECT_EQ(state.phase, AcsiPhase::Idle);
        EXPECT_FALSE(AcsiInterrupt(state));
        return o;
    }

    // REQUEST SENSE's key, code and information field (18 bytes asked).
    std::vector<uint8_t> Sense(uint8_t device = 0) {
        return Run({static_cast<uint8_t>(device << 5 | 0x03), 0, 0, 0, 18, 0}).data;
    }

    fs::path dir, image;
    AcsiState state{};
    AcsiImages images;
};

std::vector<uint8_t> Read6(uint32_t block, uint8_t count, uint8_t device = 0) {
    return {static_cast<uint8_t>(device << 5 | 0x08),
            static_cast<uint8_t>(block >> 16 & 0x1F),
            static_cast<uint8_t>(block >> 8),
            static_cast<uint8_t>(block),
            count,
            0};
}
// The extended form of a 10-byte command: 0x1F, then the command block.
std::vector<uint8_t> Extended10(uint8_t opcode, uint32_t block, uint16_t count) {
    return {0x1F,
            opcode,
            0,
            static_cast<uint8_t>(block >> 24),
            static_cast<uint8_t>(block >> 16),
            static_cast<uint8_t>(block >> 8),
            static_cast<uint8_t>(block),
            0,
            static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count),
            0};
}
std::vector<uint8_t> Pattern(uint32_t first, uint32_t count) {
    std::vector<uint8_t> all;
    for (uint32_t b = first; b < first + count; ++b) {
        const auto s = PatternSector(b);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

TEST_F(AcsiTest, CommandTable) {
    Attach(0, image);
    struct Case {
        const char* name;
        std::vector<uint8_t> command;
        uint8_t status;
        std::vector<uint8_t> data;  // expected data, whole
        uint8_t senseKey, senseCode;
    };
    std::vector<uint8_t> modeSense0 = {11, 0, 0x00, 8, 0, 0, 0x02, 0x58, 0, 0, 0x02, 0x00};
    const Case cases[] = {
        {"test unit ready", {0x00, 0, 0, 0, 0, 0}, 0, {}, 0, 0},
        {"read(6) two blocks", Read6(3, 2), 0, Pattern(3, 2), 0, 0},
        {"read(6) count 0 is 256 blocks", Read6(100, 0), 0, Pattern(100, 256), 0, 0},
        {"read(6) last block", Read6(ImageBlocks - 1, 1), 0, Pattern(ImageBlocks - 1, 1), 0, 0},
        {"read(6) past the end", Read6(ImageBlocks - 1, 2), 2, {}, 0x5, 0x21},
        {"read(10) extended", Extended10(0x28, 500, 3), 0, Pattern(500, 3), 0, 0},
        {"read(10) no blocks", Extended10(0x28, 500, 0), 0, {}, 0, 0},
        {"read(10) past the end", Extended10(0x28, 0x10000, 1), 2, {}, 0x5, 0x21},
        {"read capacity", Extended10(0x25, 0, 0), 0, {0, 0, 0x02, 0x57, 0, 0, 0x02, 0}, 0, 0},
        {"mode sense page 0", {0x1A, 0, 0x00, 0, 255, 0}, 0, modeSense0, 0, 0},
        {"mode sense cut to allocation", {0x1A, 0, 0x00, 0, 4, 0}, 0, {11, 0, 0x00, 8}, 0, 0},
        {"mode sense unknown page", {0x1A, 0, 0x08, 0, 255, 0}, 2, {}, 0x5, 0x24},
        {"format unit keeps data", {0x04, 0, 0, 0, 0, 0}, 0, {}, 0, 0},
        {"unknown opcode", {0x1D, 0, 0, 0, 0, 0}, 2, {}, 0x5, 0x20},
        {"unknown 12-byte extended",
         {0x1F, 0xA8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
         2,
         {},
         0x5,
         0x20},
        {"lun 1", {0x00, 0x20, 0, 0, 0, 0}, 2, {}, 0x5, 0x25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.command);
        EXPECT_TRUE(o.answered);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.data, c.data);
        const auto sense = Sense();
        ASSERT_EQ(sense.size(), 18u);
        EXPECT_EQ(sense[2], c.senseKey);
        EXPECT_EQ(sense[12], c.senseCode);
        // Reading the sense data clears it.
        EXPECT_EQ(Sense()[2], 0);
    }
    EXPECT_EQ(Pattern(0, ImageBlocks), ReadFileBytes(image))
        << "a format or read changed the image";
}

TEST_F(AcsiTest, InquiryAndSenseForms) {
    Attach(2, image);
    Outcome o = Run({2 << 5 | 0x12, 0, 0, 0, 36, 0});
    ASSERT_EQ(o.data.size(), 36u);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.data[0], 0x00);  // direct access
    EXPECT_EQ(std::string(o.data.begin() + 8, o.data.begin() + 16), "TAVRO   ");
    // A unit that is not there, and a short allocation.
    o = Run({2 << 5 | 0x12, 0x20, 0, 0, 5, 0});
    ASSERT_EQ(o.data.size(), 5u);
    EXPECT_EQ(o.data[0], 0x7F);
    // An error's block in the information field; allocation 0 is the 4-byte form.
    EXPECT_EQ(Run(Read6(0x1FFFFF, 1, 2)).status, 2);
    const auto sense = Sense(2);
    EXPECT_EQ(sense[0], 0xF0);  // valid, current error, fixed format
    EXPECT_EQ(std::vector<uint8_t>(sense.begin() + 3, sense.begin() + 7),
              (std::vector<uint8_t>{0, 0x1F, 0xFF, 0xFF}));
    EXPECT_EQ(Run({2 << 5 | 0x03, 0, 0, 0, 0, 0}).data.size(), 4u);
    // Sense data is per device: device 2's error is not device 3's.
    Attach(3, image);
    EXPECT_EQ(Run(Read6(ImageBlocks, 1, 2)).status, 2);
    EXPECT_EQ(Sense(3)[2], 0);
    EXPECT_EQ(Sense(2)[2], 0x5);
}

TEST_F(AcsiTest, MissingDeviceNeverAnswers) {
    Attach(0, image);
    AcsiCommandByte(state, images, 5 << 5 | 0x00, false);
    EXPECT_FALSE(AcsiInterrupt(state));
    EXPECT_EQ(state.phase, AcsiPhase::Idle);
    // The rest of its command block goes nowhere.
    for (int i = 0; i < 5; ++i) AcsiCommandByte(state, images, 0, true);
    EXPECT_FALSE(AcsiInterrupt(state));
    EXPECT_EQ(state.phase, AcsiPhase::Idle);
}

TEST_F(AcsiTest, WritesReachTheFileAtTheCommandsEnd) {
    Attach(1, image);
    std::vector<uint8_t> data(3 * AcsiSectorBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> write6 = {1 << 5 | 0x0A, 0, 0, 20, 2, 0};
    EXPECT_EQ(Run(write6, {data.begin(), data.begin() + 2 * AcsiSectorBytes}).status, 0);
    std::vector<uint8_t> write10 = Extended10(0x2A, 590, 1);
    write10[0] = 1 << 5 | 0x1F;
    EXPECT_EQ(Run(write10, {data.begin() + 2 * AcsiSectorBytes, data.end()}).status, 0);
    // The file holds them while the image is still open.
    std::vector<uint8_t> expected = Pattern(0, ImageBlocks);
    std::copy(data.begin(), data.begin() + 1024, expected.begin() + 20 * AcsiSectorBytes);
    std::copy(data.begin() + 1024, data.end(), expected.begin() + 590 * AcsiSectorBytes);
    EXPECT_EQ(ReadFileBytes(image), expected);
    // And the disk reads them back.
    std::vector<uint8_t> read10 = Extended10(0x28, 19, 3);
    read10[0] = 1 << 5 | 0x1F;
    EXPECT_EQ(Run(read10).data,
              std::vector<uint8_t>(expected.begin() + 19 * 512, expected.begin() + 22 * 512));
    // A write past the end is refused before any data moves.
    EXPECT_EQ(Run({1 << 5 | 0x0A, 0, 0x02, 0x57, 2, 0}, data).status, 2);
    EXPECT_EQ(ReadFileBytes(image), expected);
}

TEST_F(AcsiTest, ReadOnlyImageIsWriteProtected) {
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const AcsiAttachResult r = AcsiAttach(images, 0, image.string());
    ASSERT_TRUE(r.attached) << r.message;
    EXPECT_NE(r.message.find("read-only"), std::string::npos) << r.message;
    EXPECT_EQ(Run(Read6(7, 1)).data, Pattern(7, 1));
    const std::vector<uint8_t> data(AcsiSectorBytes, 0xAA);
    struct Case {
        const char* name;
        std::vector<uint8_t> command;
    } cases[] = {{"write(6)", {0x0A, 0, 0, 7, 1, 0}},
                 {"write(10)", Extended10(0x2A, 7, 1)},
                 {"format unit", {0x04, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.command, data).status, 2);
        const auto sense = Sense();
        EXPECT_EQ(sense[2], 0x7);
        EXPECT_EQ(sense[12], 0x27);
    }
    // MODE SENSE says so too.
    EXPECT_EQ(Run({0x1A, 0, 0, 0, 12, 0}).data.at(2), 0x80);
    EXPECT_EQ(ReadFileBytes(image), Pattern(0, ImageBlocks));
}

TEST_F(AcsiTest, AttachRefusesWhatIsNoDisk) {
    const auto put = [&](const char* name, size_t size) {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, '\0');
        return dir / name;
    };
    struct Case {
        fs::path path;
        const char* says;
    } cases[] = {
        {dir / "missing.img", "does not exist"},
        {put("odd.img", 1000), "not a whole number of 512-byte sectors"},
        {put("empty.img", 0), "is empty"},
        {dir, "is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const AcsiAttachResult r = AcsiAttach(images, 4, c.path.string());
        EXPECT_FALSE(r.attached);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("ACSI 4"), std::string::npos) << r.message;
        EXPECT_EQ(images[4].file, nullptr);
    }
    EXPECT_FALSE(AcsiAttach(images, 8, image.string()).attached);
    // A refused image leaves the device empty: it no longer answers.
    Attach(4, image);
    EXPECT_FALSE(AcsiAttach(images, 4, (dir / "missing.img").string()).attached);
    EXPECT_FALSE(Run({4 << 5, 0, 0, 0, 0, 0}).answered);
}

TEST_F(AcsiTest, NewCommandDropsTheOneInProgress) {
    Attach(0, image);
    Send(Read6(0, 4));
    uint8_t some[100];
    ASSERT_EQ(AcsiReadData(state, images, some, sizeof some), sizeof some);
    const Outcome o = Run(Read6(9, 1));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.data, Pattern(9, 1));
}

// The record is the whole state of the bus: a copy taken in the middle of a
// read goes on exactly as the original did.
TEST_F(AcsiTest, StateRecordIsComplete) {
    EXPECT_EQ(UnlistedMembers<AcsiState>(), 0u);
    EXPECT_EQ(UnlistedBytes(state), 0u);
    Attach(0, image);
    Send(Read6(40, 5));
    std::vector<uint8_t> first(1300);
    ASSERT_EQ(AcsiReadData(state, images, first.data(), first.size()), first.size());
    const AcsiState saved = state;
    const uint64_t hash = FieldHash(state);
    std::vector<uint8_t> rest(5 * 512), again(5 * 512);
    EXPECT_EQ(AcsiReadData(state, images, rest.data(), rest.size()), 5 * 512 - 1300);
    EXPECT_NE(FieldHash(state), hash);
    state = saved;
    EXPECT_EQ(AcsiReadData(state, images, again.data(), again.size()), 5 * 512 - 1300);
    EXPECT_EQ(rest, again);
    first.insert(first.end(), rest.begin(), rest.begin() + (5 * 512 - 1300));
    EXPECT_EQ(first, Pattern(40, 5));
}

// Images made by the standard tools, a file put there by mcopy: the disk
// reads the file, and a sector written through it is what mtools then reads
// out. A bare FAT file system in mkfs.fat's Atari layout, and a PC partition
// table with a FAT16 partition (scripts/make-hd-image.sh).
TEST_F(AcsiTest, StandardToolsImages) {
    const fs::path text = dir / "hello.txt", back = dir / "back.txt";
    std::string content(1500, ' ');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('A' + i % 26);
    std::ofstream(text, std::ios::binary) << content;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const std::string quiet = " >/dev/null 2>&1";
    struct Case {
        const char* name;
        std::string make;      // the commands that make `disk.img` beside the text
        uint32_t blocks;       // the image's size in sectors
        uint32_t firstSector;  // the file system's boot sector
    } cases[] = {
        {"Atari layout", "mkfs.fat -A -C disk.img 8192 && mcopy -i disk.img hello.txt ::HELLO.TXT",
         16384, 0},
        {"partition table",
         std::string(TAVRO_MAKE_HD_IMAGE) + " disk.img 16 hello.txt=DIR/HELLO.TXT", 32768, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AcsiDetachAll(images);
        fs::remove(dir / "disk.img");
        const std::string image = (dir / "disk.img").string();
        ASSERT_EQ(std::system(("cd " + dir.string() + " && " + c.make + quiet).c_str()), 0)
            << c.make
            << ": mkfs.fat (dosfstools) and mtools are needed; scripts/deps.sh installs them";
        Attach(0, image);
        const uint32_t blocks = images[0].blocks;
        ASSERT_EQ(blocks, c.blocks);
        const auto all = Run(Extended10(0x28, 0, static_cast<uint16_t>(blocks))).data;
        ASSERT_EQ(all.size(), size_t{blocks} * 512);
        if (c.firstSector) {
            // The partition table's entry: its start and length in sectors.
            EXPECT_EQ(all[510], 0x55);
            EXPECT_EQ(all[511], 0xAA);
            EXPECT_EQ(all[446 + 4], 0x04);  // FAT16 below 32 MB
            EXPECT_EQ(all[446 + 8] | all[446 + 9] << 8, static_cast<int>(c.firstSector));
        }
        // The boot sector: 512-byte sectors in its parameter block.
        const uint8_t* boot = all.data() + size_t{c.firstSector} * 512;
        EXPECT_EQ(boot[11] | boot[12] << 8, 512);
        // Not in the Atari layout, whose boot sectors need no PC signature.
        if (c.firstSector) {
            EXPECT_EQ(boot[510] << 8 | boot[511], 0x55AA);
        }
        // The file's first sector, found by reading the whole disk.
        uint32_t fileBlock = 0;
        for (uint32_t b = c.firstSector + 1; b < blocks && !fileBlock; ++b)
            if (std::memcmp(all.data() + size_t{b} * 512, content.data(), 512) == 0) fileBlock = b;
        ASSERT_NE(fileBlock, 0u) << "the file's data is not on the disk";
        EXPECT_EQ(Run(Read6(fileBlock, 1)).data,
                  std::vector<uint8_t>(content.begin(), content.begin() + 512));
        // Overwritten through the disk, then read out with mtools.
        const std::vector<uint8_t> sector(512, 'z');
        EXPECT_EQ(Run({0x0A, static_cast<uint8_t>(fileBlock >> 16),
                       static_cast<uint8_t>(fileBlock >> 8), static_cast<uint8_t>(fileBlock), 1, 0},
                      sector)
                      .status,
                  0);
        const std::string at = image + "@@" + std::to_string(c.firstSector * 512);
        const std::string name = c.firstSector ? "::DIR/HELLO.TXT" : "::HELLO.TXT";
        fs::remove(back);
        ASSERT_EQ(
            std::system(("mcopy -n -i " + at + " " + name + " " + back.string() + quiet).c_str()),
            0);
        std::string expected = content;
        std::fill(expected.begin(), expected.begin() + 512, 'z');
        const auto got = ReadFileBytes(back);
        EXPECT_EQ(std::string(got.begin(), got.end()), expected);
    }
}

}  // namespace
