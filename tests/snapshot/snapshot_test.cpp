// The snapshot container, its encodings and the machine's chunks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "snapshot/chunks.h"
#include "snapshot/snapshot.h"
#include "sound/dma_sound.h"
#include "sound/sound_output.h"
#include "sound/ym2149.h"
#include "test_bytes.h"
#include "video/renderer.h"
#include "video/shifter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Chunk {
    std::string tag;
    Bytes payload;
};

void WriteFile(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// Splits a file into its chunks by their lengths.
std::vector<Chunk> Split(const Bytes& b) {
    std::vector<Chunk> chunks;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        const uint32_t length = Le32(&b[at + 4]);
        Chunk c{std::string(b.begin() + at, b.begin() + at + 4),
                Bytes(b.begin() + at + 8, b.begin() + at + 8 + length)};
        chunks.push_back(c);
        at += 8 + length;
    }
    EXPECT_EQ(at, b.size()) << "chunks fill the file exactly";
    return chunks;
}

Bytes Join(const std::vector<Chunk>& chunks) {
    Bytes b;
    for (const Chunk& c : chunks) {
        b.insert(b.end(), c.tag.begin(), c.tag.end());
        const uint32_t n = static_cast<uint32_t>(c.payload.size());
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
        b.insert(b.end(), c.payload.begin(), c.payload.end());
    }
    return b;
}

class Snapshot : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Stfm, 0}));
        FrameDriverInstall();  // the settings follow a loaded snapshot
        // The process id keeps runs of other build trees out of the folder.
        dir = fs::temp_directory_path() /
              ("tavro_snapshot_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A machine with some state of its own.
        SetRamLong(0, 0x8000);
        SetRamLong(4, 0x1000);
        for (uint32_t a = 0x1000; a < 0x1100; a += 2) RamWord(a) = 0x4E71;
        ASSERT_EQ(CpuReset(), 0);
        for (uint32_t a = 0x10000; a < 0x20000; a += 2) RamWord(a) = static_cast<uint16_t>(a * 7);
        machine.cpu.d[3] = 0xDEADBEEF;
        IoWriteByte(0xFFFA07, 0x20, MemoryRegion{}, 0);
        IoWriteByte(0xFFFA1F, 100, MemoryRegion{}, 0);
        IoWriteByte(0xFFFA19, 3, MemoryRegion{}, 0);
        machine.scheduler.hblTime = 528;
        for (int i = 0; i < PreviewPixels; ++i)
            previews.live[i] = static_cast<uint16_t>(i & 0x7FFF);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path Saved() {
        const fs::path p = dir / "machine.Tavro";
        EXPECT_TRUE(SnapshotSave(p.string()));
        return p;
    }
};

TEST_F(Snapshot, FileStartsWithMainVersionTwoAndChunksInOrder) {
    const Bytes b = ReadFileBytes(Saved());
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MAIN");
    EXPECT_EQ(Le32(&b[8]), 2u);
    const std::vector<Chunk> chunks = Split(b);
    ASSERT_GE(chunks.size(), 5u);
    EXPECT_EQ(chunks[4].tag, "IT! ");
    std::vector<std::string> tags;
    for (const Chunk& c : chunks) tags.push_back(c.tag);
    for (size_t i = 0; i < SnapshotChunks().size(); ++i)
        EXPECT_EQ(tags[i], std::string(SnapshotChunks()[i].tag, 4));
    EXPECT_FALSE(fs::exists(dir / "machine.Tavro.tmp")) << "the temporary file is renamed";
}

TEST_F(Snapshot, RoundTripRestoresTheMachine) {
    const fs::path p = Saved();
    const uint16_t ramWord = RamWord(0x12344);
    const uint8_t tadr = machine.mfp.regs[0x1F];
    // Disturb everything, then load.
    RamWord(0x12344) ^= 0xFFFF;
    machine.cpu.d[3] = 0;
    machine.cpu.pc = 0x2000;
    machine.scheduler.hblTime = 16;
    machine.mfp.regs[0x1F] = 0;
    SetRamSize(2);
    ASSERT_TRUE(SnapshotLoad(p.string()));
    EXPECT_EQ(RamWord(0x12344), ramWord);
    EXPECT_EQ(machine.cpu.d[3], 0xDEADBEEFu);
    EXPECT_EQ(machine.cpu.pc, 0x1000u);
    EXPECT_EQ(machine.scheduler.hblTime, 528);
    EXPECT_EQ(machine.mfp.regs[0x1F], tadr);
    EXPECT_EQ(machine.ramSizeIndex, 0) << "the RAM chunk sets the size first";
    EXPECT_EQ(machine.ramTop, 0x7FFFFu);
    // Saving again gives the same bytes: nothing is lost on the way.
    const fs::path again = dir / "again.Tavro";
    ASSERT_TRUE(SnapshotSave(again.string()));
    EXPECT_EQ(ReadFileBytes(p), ReadFileBytes(again));
}

TEST_F(Snapshot, ShotAloneChangesOnlyTheSlotPreview) {
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    std::vector<Chunk> onlyShot;
    for (const Chunk& c : chunks)
        if (c.tag == "SHOT") onlyShot.push_back(c);
    ASSERT_EQ(onlyShot.size(), 1u);
    WriteFile(dir / "shot.Tavro", Join(onlyShot));
    std::memset(previews.slot, 0, sizeof previews.slot);
    machine.cpu.d[3] = 5;
    const uint16_t ram = RamWord(0x10010);
    EXPECT_TRUE(SnapshotLoad((dir / "shot.Tavro").string()));
    EXPECT_EQ(previews.slot[12345], 12345);
    EXPECT_EQ(machine.cpu.d[3], 5u);
    EXPECT_EQ(RamWord(0x10010), ram);
}

TEST_F(Snapshot, ForeignChunkFailsTheLoadAndPutsEarlierChunksBack) {
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    auto ram =
        std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.tag == "RAM!"; });
    ASSERT_NE(ram, chunks.end());
    chunks.insert(ram, Chunk{"ZZZ!", Bytes{1, 0, 0, 0}});
    WriteFile(dir / "foreign.Tavro", Join(chunks));
    machine.cpu.d[3] = 1;
    RamWord(0x10010) = 0x1111;
    machine.blitterRegisters[0x20] = 0x77;
    EXPECT_FALSE(SnapshotLoad((dir / "foreign.Tavro").string()));
    EXPECT_EQ(machine.cpu.d[3], 1u) << "chunks before the foreign one are put back";
    EXPECT_EQ(RamWord(0x10010), 0x1111) << "RAM keeps its present state";
    EXPECT_EQ(machine.blitterRegisters[0x20], 0x77);
}

// Bytes of the whole machine, through a save.
Bytes MachineBytes(const fs::path& p) {
    EXPECT_TRUE(SnapshotSave(p.string()));
    return ReadFileBytes(p);
}

// In memory the bytes are a file's, and a load that fails leaves the machine
// as a file's does.
TEST_F(Snapshot, MemoryHoldsTheFileBytesAndLoadsLikeAFile) {
    const Bytes file = ReadFileBytes(Saved());
    Bytes memory;
    ASSERT_TRUE(SnapshotSaveBuffer(memory));
    EXPECT_EQ(memory, file);

    machine.cpu.d[3] = 7;
    RamWord(0x12344) ^= 0xFFFF;
    ASSERT_TRUE(SnapshotLoadBuffer(memory.data(), memory.size()));
    EXPECT_EQ(machine.cpu.d[3], 0xDEADBEEFu);
    Bytes again;
    ASSERT_TRUE(SnapshotSaveBuffer(again));
    EXPECT_EQ(again, memory);

    machine.cpu.d[3] = 9;
    const Bytes before = MachineBytes(dir / "before.Tavro");
    for (size_t cut : {size_t{0}, size_t{7}, size_t{60}, memory.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(SnapshotLoadBuffer(memory.data(), cut));
        EXPECT_EQ(MachineBytes(dir / "after.Tavro"), before);
    }
    EXPECT_FALSE(SnapshotLoadBuffer(nullptr, memory.size()));
}

// The chunks grown since their first version still load in their old form:
// the CPU without its pairing state, the keyboard processor with its
// settings alone (its queue emptied), the sound chip with its registers
// alone (the envelope restarted), the RAM without the memory configuration.
TEST_F(Snapshot, ChunksOfTheirFirstVersionStillLoad) {
    struct OldForm {
        const char* tag;
        size_t bytes;  // the payload of version 1
    };
    const OldForm forms[] = {
        {"68K!", 4 + 8 * 12 + 4 * 4}, {"KEYB", 4 + 17 * 4}, {"SND!", 4 + 4 + 14}, {"RAM!", 0}};
    machine.cpu.pairingCredit = 4;
    machine.cpu.lastNominalCycles = 10;
    machine.mmuConfig = 0x0A;
    IkbdQueuePush(0x55);
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    for (const OldForm& form : forms) {
        auto c = std::find_if(chunks.begin(), chunks.end(),
                              [&](const Chunk& k) { return k.tag == form.tag; });
        ASSERT_NE(c, chunks.end()) << form.tag;
        const size_t bytes = form.bytes ? form.bytes : c->payload.size() - 4;  // RAM!: config
        ASSERT_GT(c->payload.size(), bytes) << form.tag << " has grown";
        c->payload.resize(bytes);
        c->payload[0] = 1;
        if (c->tag == "SND!") c->payload[4] = 1;
    }
    WriteFile(dir / "old.Tavro", Join(chunks));
    machine.cpu.d[3] = 0;
    IkbdQueuePush(0x66);
    ASSERT_TRUE(SnapshotLoad((dir / "old.Tavro").string()));
    EXPECT_EQ(machine.cpu.d[3], 0xDEADBEEFu);
    EXPECT_EQ(machine.cpu.pairingCredit, 0);
    EXPECT_EQ(machine.cpu.lastNominalCycles, 0u);
    EXPECT_EQ(machine.ikbdQueue.count, 0);
    EXPECT_TRUE(machine.ym.envelopeRestarted);
    machine.mmuConfig = 0x05;
    ASSERT_TRUE(SnapshotLoad((dir / "old.Tavro").string()));
    EXPECT_EQ(machine.mmuConfig, 0x05) << "RAM! of version 1 leaves the memory configuration";
}

// KEYB version 3 adds the keys reported down after the fields of version 2:
// a file of version 2 (written before) loads with no key down, the rest of
// the keyboard processor as saved.
TEST_F(Snapshot, KeyboardChunkOfVersionTwoLoadsWithNoKeyDown) {
    machine.ikbdWork.keysDown[0x2A / 8] = 1u << (0x2A % 8);  // Left Shift
    machine.ikbdWork.mouse.left = 1;
    IkbdQueuePush(0x2A);
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    auto keyb =
        std::find_if(chunks.begin(), chunks.end(), [](const Chunk& k) { return k.tag == "KEYB"; });
    ASSERT_NE(keyb, chunks.end());
    EXPECT_EQ(Le32(keyb->payload.data()), 3u);
    std::memset(&machine.ikbdWork, 0, sizeof machine.ikbdWork);
    ASSERT_TRUE(SnapshotLoad((dir / "machine.Tavro").string()));
    EXPECT_EQ(machine.ikbdWork.keysDown[0x2A / 8], 1u << (0x2A % 8)) << "version 3 keeps the keys";

    keyb->payload.resize(keyb->payload.size() - ScancodeBytes);
    keyb->payload[0] = 2;
    WriteFile(dir / "v2.Tavro", Join(chunks));
    IkbdQueueClear();
    ASSERT_TRUE(SnapshotLoad((dir / "v2.Tavro").string()));
    for (uint8_t b : machine.ikbdWork.keysDown) EXPECT_EQ(b, 0);
    EXPECT_EQ(machine.ikbdWork.mouse.left, 1);
    EXPECT_EQ(machine.ikbdQueue.count, 1);
    keyb->payload.pop_back();
    WriteFile(dir / "short.Tavro", Join(chunks));
    EXPECT_FALSE(SnapshotLoad((dir / "short.Tavro").string())) << "version 2 cut short";
}

TEST_F(Snapshot, TruncatedFileFailsAndLeavesTheMachineAsItWas) {
    const Bytes good = ReadFileBytes(Saved());
    // Another machine runs now.
    machine.cpu.d[3] = 0x12345678;
    machine.cpu.pc = 0x1010;
    machine.scheduler.hblTime = 1040;
    RamWord(0x10010) = 0x3333;
    SetRamSize(1);
    const Bytes before = MachineBytes(dir / "before.Tavro");
    std::vector<Chunk> chunks = Split(good);
    size_t ramStart = 0;
    for (const Chunk& c : chunks) {
        if (c.tag == "RAM!") break;
        ramStart += 8 + c.payload.size();
    }
    // Cut inside a chunk header, inside the CPU chunk and inside the RAM block.
    for (size_t cut : {size_t{5}, size_t{60}, ramStart + 3, ramStart + 100, good.size() - 1}) {
        SCOPED_TRACE(cut);
        WriteFile(dir / "cut.Tavro", Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_FALSE(SnapshotLoad((dir / "cut.Tavro").string()));
        EXPECT_EQ(MachineBytes(dir / "after.Tavro"), before);
    }
    EXPECT_EQ(machine.cpu.d[3], 0x12345678u);
    EXPECT_EQ(machine.ramSizeIndex, 1);
}

TEST_F(Snapshot, ValuesOutOfRangeAreRefused) {
    // Payload fields (tag, byte offset) set to values no machine can have.
    struct Case {
        const char* tag;
        size_t offset;
        int32_t value;
        const char* what;
    } cases[] = {
        {"FDC!", 8, 7, "floppy event kind"},
        {"FDC!", 8, -1, "negative floppy event kind"},
        {"DAC!", 4 + 256 + 12, 0x7FFFFFFF, "left DMA volume"},
        {"DAC!", 4 + 256 + 16, -5, "right DMA volume"},
        {"IT! ", 4, 9, "scheduler event kind"},
        {"IT! ", 8, -0x40000000, "keyboard tick time"},
        {"68K!", 4 + 8 * 12 + 8, 0x7FFFFFF0, "cycle counter"},
        {"MFP!", 4 + 256 + 8, 0, "running Timer A without a period"},
        {"MFP!", 4 + 256, 0x40000000, "running Timer A expiring far ahead"},
    };
    const Bytes good = ReadFileBytes(Saved());
    machine.cpu.d[3] = 0x12345678;
    const Bytes before = MachineBytes(dir / "before.Tavro");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Chunk> chunks = Split(good);
        auto it = std::find_if(chunks.begin(), chunks.end(),
                               [&](const Chunk& k) { return k.tag == c.tag; });
        ASSERT_NE(it, chunks.end());
        ASSERT_LE(c.offset + 4, it->payload.size());
        for (int i = 0; i < 4; ++i)
            it->payload[c.offset + i] =
                static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
        WriteFile(dir / "bad.Tavro", Join(chunks));
        EXPECT_FALSE(SnapshotLoad((dir / "bad.Tavro").string()));
        EXPECT_EQ(MachineBytes(dir / "after.Tavro"), before);
    }
    // The same file undamaged loads.
    WriteFile(dir / "good.Tavro", good);
    EXPECT_TRUE(SnapshotLoad((dir / "good.Tavro").string()));
    EXPECT_EQ(machine.cpu.d[3], 0xDEADBEEFu);
}

TEST_F(Snapshot, DiskOfTheMainChunkBecomesTheDriveSetting) {
    const fs::path disk = dir / "game.st";
    WriteFile(disk, Bytes(80 * 2 * 9 * 512, 0));
    ASSERT_TRUE(InsertImage(disk.string().c_str()));
    const fs::path p = Saved();
    EjectImage();
    settings.driveA = "/elsewhere/previous.st";
    ASSERT_TRUE(SnapshotLoad(p.string()));
    EXPECT_EQ(settings.driveA, disk.string()) << "the settings written at exit name this disk";
    EjectImage();
}

TEST_F(Snapshot, MainOfAFutureVersionFailsTheLoad) {
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    chunks[0].payload[0] = 3;
    WriteFile(dir / "future.Tavro", Join(chunks));
    machine.cpu.d[3] = 1;
    EXPECT_FALSE(SnapshotLoad((dir / "future.Tavro").string()));
    EXPECT_EQ(machine.cpu.d[3], 1u) << "nothing after MAIN is applied";
}

TEST_F(Snapshot, ShifterChunkKeepsTheSteOffsetsAndLoadsOlderVersions) {
    machine.model = MachineType::Ste;
    ShifterWriteByte(0xFF820F, 0xFC, 0);  // 252 words skipped after each line
    ShifterWriteByte(0xFF8265, 0x09, 0);
    machine.renderer.lineOffset = 252;  // as the renderer has them after the frame
    machine.renderer.fineScroll = 9;
    const fs::path saved = Saved();
    std::vector<Chunk> chunks = Split(ReadFileBytes(saved));
    auto shft =
        std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.tag == "SHFT"; });
    ASSERT_NE(shft, chunks.end());
    // Version, two bases, palette, registers, resolution, line offset, pixel offset.
    ASSERT_EQ(shft->payload.size(), 4u * 3 + 64 + 256 + 4 * 3);
    EXPECT_EQ(Le32(shft->payload.data()), 3u);

    RendererReset();
    ASSERT_TRUE(SnapshotLoad(saved.string()));
    EXPECT_EQ(machine.renderer.lineOffset, 252);
    EXPECT_EQ(machine.renderer.fineScroll, 9);

    // Version 2 ends after the resolution: the line offset comes from the
    // line width register, and no pixel offset was ever shown.
    Bytes v2(shft->payload.begin(), shft->payload.end() - 8);
    v2[0] = 2;
    shft->payload = v2;
    WriteFile(dir / "shifter2.Tavro", Join(chunks));
    RendererReset();
    machine.renderer.fineScroll = 5;
    ASSERT_TRUE(SnapshotLoad((dir / "shifter2.Tavro").string()));
    EXPECT_EQ(machine.renderer.lineOffset, 252);
    EXPECT_EQ(machine.renderer.fineScroll, 0);

    // A version from the future is refused.
    v2[0] = 4;
    shft->payload = v2;
    WriteFile(dir / "shifter4.Tavro", Join(chunks));
    EXPECT_FALSE(SnapshotLoad((dir / "shifter4.Tavro").string()));
    machine.model = MachineType::Stfm;
}

TEST_F(Snapshot, SyncChoiceSurvivesALoadWhetherWrittenOrNot) {
    // Power-on leaves the sync register's byte at 0, which a write would make
    // 60 Hz, and runs 50 Hz frames; a program's 0 runs 60 Hz ones. A loaded
    // snapshot goes on as the straight run does in both cases.
    ASSERT_EQ(machine.shifter.regs[ShifterSyncOffset], 0);
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written);
        if (written) IoWriteByte(0xFF820A, 0, MemoryRegion{}, machine.cpu.cycleCounter);
        ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
        const FrameKind expected = written ? FrameKind::Colour60 : FrameKind::Colour50;
        ASSERT_EQ(machine.currentFrame.kind, expected);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(SnapshotSaveBuffer(saved));
        ASSERT_TRUE(SnapshotLoadBuffer(saved.data(), saved.size()));
        ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
        EXPECT_EQ(machine.currentFrame.kind, expected);
        EXPECT_EQ(machine.shifter.regs[ShifterSyncOffset], 0);
    }
}

TEST_F(Snapshot, SchedulerChunkKeepsFrameMonitorAndSampleFractionAndOldVersionsLoad) {
    // A 50 Hz colour frame owing no fraction of a sample is written as
    // version 1 (36 bytes); anything else as version 3 with the frame kind,
    // the monitor and the fraction after the fields.
    struct Case {
        FrameKind kind;
        bool mono;
        int64_t owed;
        uint32_t version;
        size_t bytes;
    };
    for (const Case c :
         {Case{FrameKind::Colour50, false, 0, 1, 36},
          Case{FrameKind::Colour60, false, 1234567, 3, 48},
          Case{FrameKind::Mono, true, 8021246, 3, 48}, Case{FrameKind::Colour50, false, 5, 3, 48},
          // the monitor swapped, its frame not yet started
          Case{FrameKind::Colour50, true, 0, 3, 48}}) {
        machine.currentFrame = FrameGeometryOf(c.kind);
        machine.monochromeMonitor = c.mono;
        SoundSetSampleRemainder(c.owed);
        const std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
        ASSERT_GE(chunks.size(), 5u);
        ASSERT_EQ(chunks[4].tag, "IT! ");
        EXPECT_EQ(chunks[4].payload.size(), c.bytes);
        EXPECT_EQ(Le32(chunks[4].payload.data()), c.version);
        machine.currentFrame = FrameGeometryOf(FrameKind::Colour50);
        machine.monochromeMonitor = !c.mono;
        settings.monitor = c.mono ? 0 : 1;
        SoundSetSampleRemainder(77);
        ASSERT_TRUE(SnapshotLoad((dir / "machine.Tavro").string()));
        EXPECT_EQ(machine.currentFrame.kind, c.kind);
        EXPECT_EQ(machine.currentFrame.frameCycles, FrameGeometryOf(c.kind).frameCycles);
        EXPECT_EQ(machine.monochromeMonitor, c.mono);
        EXPECT_EQ(settings.monitor, c.mono ? 1 : 0) << "the options show the snapshot's monitor";
        EXPECT_EQ(SoundSampleRemainder(), c.owed);
    }
    // Older chunks: version 1 (before the frame kinds) is a 50 Hz colour
    // frame; version 2 has the monitor its kind implies; neither owes a
    // fraction.
    machine.currentFrame = FrameGeometryOf(FrameKind::Mono);
    machine.monochromeMonitor = true;
    SoundSetSampleRemainder(99);
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    const fs::path old = dir / "old.Tavro";
    struct OldCase {
        uint32_t version;
        size_t bytes;
        FrameKind kind;
        bool mono;
    };
    for (const OldCase c :
         {OldCase{1, 36, FrameKind::Colour50, false}, OldCase{2, 40, FrameKind::Mono, true}}) {
        std::vector<Chunk> edited = chunks;
        edited[4].payload[0] = static_cast<uint8_t>(c.version);
        edited[4].payload.resize(c.bytes);
        WriteFile(old, Join(edited));
        machine.currentFrame = FrameGeometryOf(FrameKind::Colour60);
        machine.monochromeMonitor = !c.mono;
        SoundSetSampleRemainder(55);
        ASSERT_TRUE(SnapshotLoad(old.string())) << c.version;
        EXPECT_EQ(machine.currentFrame.kind, c.kind);
        EXPECT_EQ(machine.monochromeMonitor, c.mono);
        EXPECT_EQ(SoundSampleRemainder(), 0);
    }
    // A chunk with an unknown kind, monitor, fraction or version is refused
    // whole: the scheduler stays.
    struct BadCase {
        size_t at;
        uint32_t value;
    };
    for (const BadCase c : {BadCase{36, 7}, BadCase{40, 2}, BadCase{44, 8021247},
                            BadCase{44, 0xFFFFFFFF}, BadCase{0, 4}}) {
        std::vector<Chunk> edited = chunks;
        for (int i = 0; i < 4; ++i)
            edited[4].payload[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        WriteFile(old, Join(edited));
        machine.currentFrame = FrameGeometryOf(FrameKind::Colour60);
        machine.monochromeMonitor = false;
        machine.scheduler.hblTime = 1000;
        EXPECT_FALSE(SnapshotLoad(old.string())) << c.at;
        EXPECT_EQ(machine.currentFrame.kind, FrameKind::Colour60);
        EXPECT_FALSE(machine.monochromeMonitor);
        EXPECT_EQ(machine.scheduler.hblTime, 1000);
    }
    machine.currentFrame = FrameGeometryOf(FrameKind::Colour50);
    machine.monochromeMonitor = false;
    settings.monitor = 0;
    SoundSetSampleRemainder(0);
}

TEST_F(Snapshot, FdcChunkOfVersionOneLeavesPortAAlone) {
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    auto fdcChunk =
        std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.tag == "FDC!"; });
    ASSERT_NE(fdcChunk, chunks.end());
    ASSERT_EQ(fdcChunk->payload.size(), 4u * 20) << "version and 19 integers";
    // Version 1: the same fields without port A and what version 3 added,
    // with a track of 42.
    Bytes v1(fdcChunk->payload.begin(), fdcChunk->payload.begin() + 4 * 16);
    v1[0] = 1;
    v1[4 * 4] = 42;  // track: the fourth field after the version
    fdcChunk->payload = v1;
    WriteFile(dir / "fdc1.Tavro", Join(chunks));

    machine.fdc.registerSelect = 3;
    fdcHooks.setSoundPortA(0x55);
    ASSERT_TRUE(SnapshotLoad((dir / "fdc1.Tavro").string()));
    EXPECT_EQ(machine.fdc.track, 42);
    EXPECT_EQ(fdcHooks.soundPortA(), 0x55) << "port A keeps its present value";
    EXPECT_EQ(machine.fdc.registerSelect, 3) << "version 3's fields keep their present values";

    // Version 2 brings port A, in its place after the controller's fields.
    Bytes v2(fdcChunk->payload.begin(), fdcChunk->payload.begin() + 4 * 16);
    v2[0] = 2;
    v2.insert(v2.end(), {0x21, 0, 0, 0});
    fdcChunk->payload = v2;
    WriteFile(dir / "fdc2.Tavro", Join(chunks));
    ASSERT_TRUE(SnapshotLoad((dir / "fdc2.Tavro").string()));
    EXPECT_EQ(fdcHooks.soundPortA(), 0x21);
    EXPECT_EQ(machine.fdc.registerSelect, 3);
}

TEST_F(Snapshot, PreviewIsFoundAnywhereByLength) {
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    std::rotate(chunks.begin(), chunks.begin() + 2, chunks.end());  // SHOT goes last
    ASSERT_EQ(chunks.back().tag, "SHOT");
    WriteFile(dir / "late.Tavro", Join(chunks));
    std::memset(previews.slot, 0, sizeof previews.slot);
    EXPECT_TRUE(SnapshotReadPreview((dir / "late.Tavro").string()));
    EXPECT_EQ(previews.slot[777], 777);
    chunks.pop_back();
    WriteFile(dir / "none.Tavro", Join(chunks));
    EXPECT_FALSE(SnapshotReadPreview((dir / "none.Tavro").string()));
    EXPECT_FALSE(SnapshotReadPreview((dir / "missing.Tavro").string()));
}

TEST_F(Snapshot, RamChunkOfAnotherSizeFailsWithoutTouchingRam) {
    std::vector<Chunk> chunks = Split(ReadFileBytes(Saved()));
    for (Chunk& c : chunks)
        if (c.tag == "RAM!") c.payload[4] = 1;  // claims 1 MB, holds 512 KB
    WriteFile(dir / "size.Tavro", Join(chunks));
    RamWord(0x10010) = 0x2222;
    SnapshotLoad((dir / "size.Tavro").string());
    EXPECT_EQ(RamWord(0x10010), 0x2222);
}

TEST_F(Snapshot, FailedSaveKeepsThePreviousFile) {
    const fs::path p = Saved();
    const Bytes before = ReadFileBytes(p);
    SnapshotRegister(
        "BAD!", [](SnapshotFile&) { return true; }, [](SnapshotFile&) { return false; });
    EXPECT_FALSE(SnapshotSave(p.string()));
    EXPECT_EQ(ReadFileBytes(p), before);
    EXPECT_FALSE(fs::exists(dir / "machine.Tavro.tmp"));
    RegisterSnapshotChunks();
    EXPECT_FALSE(SnapshotSave((dir / "no" / "such" / "folder.Tavro").string()));
}

TEST_F(Snapshot, DamagedFilesNeverCrashTheLoader) {
    const Bytes good = ReadFileBytes(Saved());
    std::mt19937 random(1234);
    const fs::path p = dir / "damaged.Tavro";
    int cases = 0;
    // Every cut inside the first 2 KB, then cuts spread over the whole file.
    for (size_t cut = 0; cut < good.size(); cut += (cut < 2048 ? 1 : 997)) {
        WriteFile(p, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        SnapshotLoad(p.string());
        SnapshotReadPreview(p.string());
        ++cases;
    }
    // Flipped bytes and rewritten lengths.
    for (int i = 0; i < 1500; ++i) {
        Bytes bad = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < flips; ++k) bad[random() % bad.size()] = static_cast<uint8_t>(random());
        WriteFile(p, bad);
        SnapshotLoad(p.string());
        SnapshotReadPreview(p.string());
        ++cases;
    }
    EXPECT_GT(cases, 3000);
    // The machine still loads a good file afterwards.
    WriteFile(p, good);
    EXPECT_TRUE(SnapshotLoad(p.string()));
    EXPECT_EQ(machine.cpu.d[3], 0xDEADBEEFu);
}

TEST(SnapshotEncodings, TextIsCutToCapacityAndPackedBlocksCheckTheirSize) {
    const fs::path p = fs::temp_directory_path() / "tavro_encodings.bin";
    SnapshotFile f;
    f.file = std::fopen(p.string().c_str(), "wb+");
    ASSERT_NE(f.file, nullptr);
    WriteText(f, "a long path name");
    const uint8_t block[100] = {1, 2, 3};
    ASSERT_TRUE(WritePacked(f, block, sizeof block));
    WriteInt32(f, -5);
    std::fflush(f.file);
    f.size = std::ftell(f.file);
    std::fseek(f.file, 0, SEEK_SET);
    std::string text;
    EXPECT_TRUE(ReadText(f, &text, 7));
    EXPECT_EQ(text, "a long");
    uint8_t small[50];
    std::memset(small, 0xAA, sizeof small);
    EXPECT_FALSE(ReadPacked(f, small, sizeof small)) << "raw size differs from the destination";
    EXPECT_EQ(small[0], 0xAA) << "the destination is left alone";
    EXPECT_EQ(ReadInt32(f), -5) << "the block was still skipped";
    EXPECT_FALSE(f.failed);
    ReadInt32(f);
    EXPECT_TRUE(f.failed) << "reading past the end marks the file";
    std::fclose(f.file);
    fs::remove(p);
}

}  // namespace

// Every chip busy at the save on an STE: MFP timers counting, a Blitter
// transfer sharing the bus, DMA sound playing in a loop, the Microwire
// shifting, the keyboard processor half way through a command with bytes
// queued. The load gives back every listed field, a second save the same
// bytes, and the resumed machine runs on as the straight one.
TEST(SnapshotBusy, SaveLoadSaveIsIdenticalWithEveryChipBusy) {
    ASSERT_TRUE(BuildMachine(MachineConfig{MachineType::Ste, 2}));
    auto byte = [](uint32_t a, uint8_t v) {
        IoWriteByte(a, v, MemoryRegion{}, machine.cpu.cycleCounter);
    };
    auto word = [](uint32_t a, uint16_t v) {
        IoWriteWord(a, v, MemoryRegion{}, machine.cpu.cycleCounter);
    };
    SetRamLong(0, 0x8000);
    SetRamLong(4, 0x1000);
    // Interrupts masked, the program sends the same LMC1992 command over and
    // over, so the Microwire is shifting at every frame end:
    // MOVE.W #$07FF,$FF8924; loop: MOVE.W #$04DE,$FF8922; BRA.S loop.
    const uint16_t program[] = {0x33FC, 0x07FF, 0x00FF, 0x8924, 0x33FC,
                                0x04DE, 0x00FF, 0x8922, 0x60F6};
    for (size_t i = 0; i < std::size(program); ++i) RamWord(0x1000 + 2 * i) = program[i];
    for (uint32_t a = 0x10000; a < 0x60000; a += 2) RamWord(a) = static_cast<uint16_t>(a * 13);
    ASSERT_EQ(CpuReset(), 0);
    byte(0xFF820A, 0x02);  // 50 Hz, as every TOS sets it
    ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);

    byte(0xFFFA19, 0x05);  // Timer A: delay, prescale 64
    byte(0xFFFA1F, 200);
    byte(0xFFFA1D, 0x37);  // Timers C and D
    byte(0xFFFA07, 0x20);
    byte(0xFFFA13, 0x20);
    // DMA sound: 0x20000-0x24000 looped at 50 kHz.
    for (auto [reg, value] : {std::pair{0xFF8903, 0x02},
                              {0xFF8905, 0x00},
                              {0xFF8907, 0x00},
                              {0xFF890F, 0x02},
                              {0xFF8911, 0x40},
                              {0xFF8913, 0x00}})
        byte(reg, static_cast<uint8_t>(value));
    byte(0xFF8921, 0x03);
    byte(0xFF8901, 0x03);
    ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
    // Between frames: the keyboard processor reset (0xF0 queued) and given
    // two of the four bytes of a mouse scale command, a Blitter transfer
    // started.
    ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
    IkbdReceive(0x80);
    IkbdReceive(0x01);
    IkbdReceive(0x0C);
    IkbdReceive(0x02);
    // A Blitter copy of 1000 lines of 80 words without hogging the bus.
    for (auto [reg, value] : {std::pair{0xFF8A20, 2},
                              {0xFF8A22, 2},
                              {0xFF8A2E, 2},
                              {0xFF8A30, 2},
                              {0xFF8A36, 80},
                              {0xFF8A38, 1000},
                              {0xFF8A28, 0xFFFF},
                              {0xFF8A2A, 0xFFFF},
                              {0xFF8A2C, 0xFFFF}})
        word(reg, static_cast<uint16_t>(value));
    word(0xFF8A24, 0x0003);
    word(0xFF8A26, 0x0000);
    word(0xFF8A32, 0x0005);
    word(0xFF8A34, 0x0000);
    byte(0xFF8A3A, 2);
    byte(0xFF8A3B, 3);
    byte(0xFF8A3C, 0x80);

    ASSERT_TRUE(machine.blitterRegisters[0x3C] & 0x80) << "the Blitter is busy";
    ASSERT_TRUE(machine.dma.microwireShifting);
    ASSERT_EQ(machine.dma.page[0x01] & 3, 3) << "DMA sound plays in a loop";
    ASSERT_GT(machine.ikbdWork.paramsExpected, 0);
    ASSERT_GT(machine.ikbdQueue.count, 0);

    std::vector<uint8_t> saved, again, straight, resumed;
    ASSERT_TRUE(SnapshotSaveBuffer(saved));
    static SavedMachine before, after;
    TakeSavedMachine(before);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
    ASSERT_TRUE(SnapshotSaveBuffer(straight));
    ASSERT_NE(straight, saved) << "the run changed the machine";
    static SavedMachine straightMachine, resumedMachine;
    TakeSavedMachine(straightMachine);

    ASSERT_TRUE(SnapshotLoadBuffer(saved.data(), saved.size()));
    TakeSavedMachine(after);
    EXPECT_EQ(FieldDifferences(before, after), std::vector<std::string>{});
    ASSERT_TRUE(SnapshotSaveBuffer(again));
    EXPECT_EQ(again, saved) << "save, load, save: the same bytes";
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FrameLoop(nullptr), FrameResult::Completed);
    ASSERT_TRUE(SnapshotSaveBuffer(resumed));
    TakeSavedMachine(resumedMachine);
    EXPECT_EQ(FieldDifferences(straightMachine, resumedMachine), std::vector<std::string>{});
    EXPECT_TRUE(resumed == straight) << "the resumed machine runs on as the straight one";
}
