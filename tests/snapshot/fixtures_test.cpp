// Snapshot files kept from earlier versions of the program (tests/snapshot/
// fixtures): each loads, saves again to the same bytes, and runs on to the
// picture and memory recorded when it was written. A changed chunk layout,
// a field read from the wrong place or a record that no longer comes back
// whole shows here.
//
// TAVRO_WRITE_SNAPSHOT_FIXTURES=1 writes the files and their record anew
// (only when a chunk's format changes on purpose: the old files should stay).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/machine_setup.h"
#include "board/reset.h"
#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/disk_image.h"
#include "floppy/fdc.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "host/host_display.h"
#include "host/input.h"
#include "shell/display.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "snapshot/chunks.h"
#include "snapshot/preview.h"
#include "snapshot/snapshot.h"
#include "test_bytes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path FixtureDir = fs::path(TAVRO_SOURCE_DIR) / "tests/snapshot/fixtures";
const fs::path RecordFile = FixtureDir / "fixtures.txt";
// The files name the TOS by this path, relative to the working folder, so
// they load the same from any checkout.
const char* const RomName = "tos.img";
// Frames run after the load before the picture and memory are compared.
constexpr int RunFrames = 100;

struct Outcome {
    uint64_t picture = 0;
    uint64_t ram = 0;
    bool operator==(const Outcome&) const = default;
};

struct Chunk {
    std::string tag;
    Bytes payload;
};

// The file's chunks in order (tag, little-endian length, payload); a cut
// chunk ends the list with an empty tag.
std::vector<Chunk> SplitChunks(const Bytes& b) {
    std::vector<Chunk> out;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        const uint32_t length = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) |
                                (static_cast<uint32_t>(b[at + 7]) << 24);
        if (length > b.size() - at - 8) {
            out.push_back({"", {}});
            return out;
        }
        out.push_back({std::string(b.begin() + at, b.begin() + at + 4),
                       Bytes(b.begin() + at + 8, b.begin() + at + 8 + length)});
        at += 8 + length;
    }
    if (at != b.size()) out.push_back({"", {}});
    return out;
}

// A save after the load writes the same chunks in the same order, each with
// the same bytes, except a chunk whose version word (its payload's first
// four bytes) was raised since the file was written: that one is written in
// its newer form and checked by its own tests.
void ExpectSameChunks(const Bytes& old, const Bytes& again, const fs::path& file) {
    const std::vector<Chunk> a = SplitChunks(old), b = SplitChunks(again);
    ASSERT_EQ(a.size(), b.size()) << file << ": a different number of chunks";
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_FALSE(a[i].tag.empty()) << file << ": cut chunk " << i;
        ASSERT_EQ(a[i].tag, b[i].tag) << file << ": chunk " << i;
        const Bytes& x = a[i].payload;
        const Bytes& y = b[i].payload;
        const bool raised =
            x.size() >= 4 && y.size() >= 4 && !std::equal(x.begin(), x.begin() + 4, y.begin());
        if (raised) {
            const auto word = [](const Bytes& p) {
                return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                            (static_cast<uint32_t>(p[3]) << 24));
            };
            EXPECT_GT(word(y), word(x))
                << file << ": " << a[i].tag << " written with an older version";
            continue;
        }
        EXPECT_TRUE(x == y) << file << ": " << a[i].tag << " saved after the load differs";
    }
}

class SnapshotFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        work = fs::temp_directory_path() / ("tavro_fixtures_" + std::to_string(::getpid()));
        fs::create_directories(work);
        fs::create_symlink(TAVRO_FREE_TOS, work / RomName);
        previous = fs::current_path();
        fs::current_path(work);
    }
    void TearDown() override {
        EjectImage();
        InputUnacquire();
        InputShutdown();
        DisplayShutdown();
        HostDisplaySelect(nullptr);
        HostSelect(nullptr);
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(work, ec);
    }

    void Start(MachineType model, const std::string& script = "") {
        ASSERT_TRUE(BuildMachine(MachineConfig{model, 0, false}));
        FrameDriverInstall();
        HostSelect(&HeadlessHost);
        HeadlessReset();
        HostDisplaySelect(&HeadlessDisplay);
        HeadlessConfigureDisplay(HeadlessDefaultDisplay());
        settings = Settings{};
        machine.config.lineMode = LineModeNormal;
        machine.config.fastDisk = 0;
        ASSERT_TRUE(DisplayInit());
        ASSERT_GT(LoadRom(RomName), 0);
        ASSERT_EQ(HeadlessLoadScript(script.c_str()), 0);
        ASSERT_TRUE(InputInit());
        InputAcquire();
        MachineReset(true);
        RegisterSnapshotChunks();
        frame = 0;
    }

    void RunTo(int end) {
        for (; frame < end; ++frame) {
            HeadlessScriptFrame(frame);
            uint32_t status = 0;
            ASSERT_EQ(FrameLoop(&status), FrameResult::Completed) << "at frame " << frame;
        }
    }

    // Loads `file` into a machine of `model`, saves it again (the preview
    // taken over as a slot load does) and runs on.
    Outcome LoadAndRun(MachineType model, const fs::path& file) {
        Start(model);
        const Bytes bytes = ReadFileBytes(file);
        EXPECT_FALSE(bytes.empty()) << file;
        EXPECT_TRUE(SnapshotLoadBuffer(bytes.data(), bytes.size())) << file;
        std::memcpy(previews.live, previews.slot, sizeof previews.live);
        Bytes again;
        EXPECT_TRUE(SnapshotSaveBuffer(again));
        ExpectSameChunks(bytes, again, file);
        frame = 0;
        RunTo(RunFrames);
        int32_t w = 0, h = 0;
        const uint16_t* screen = HeadlessScreen(&w, &h);
        EXPECT_NE(screen, nullptr);
        Outcome o;
        if (screen) o.picture = Fnv1a(screen, sizeof *screen * static_cast<size_t>(w) * h);
        o.ram = Fnv1a(MemoryBytes(), machine.ramTop + 1);
        return o;
    }

    // Boots `model` to the desktop with the mouse and keys busy and saves
    // at frame `save`; `busy` sets chips to work a few frames before.
    Bytes Make(MachineType model, int save, bool busy) {
        Start(model, Input(save));
        RunTo(save - 10);
        if (busy) SetChipsBusy();
        RunTo(save);
        if (busy) {
            EXPECT_NE(machine.fdc.eventKind, FdcNone) << "the seek is still under way";
            EXPECT_GT(machine.ikbdQueue.count, 0) << "keyboard bytes wait";
        }
        Bytes b;
        EXPECT_TRUE(SnapshotSaveBuffer(b));
        return b;
    }

    // Mouse moves every frame; seventeen keys pressed and let go just
    // before `save`, so their break codes still wait in the keyboard queue
    // (no key is held across the save).
    static std::string Input(int save) {
        std::string s = "0 utc 2030-01-02 03:04:06\n";
        for (int f = 1; f < save; ++f)
            s += std::to_string(f) + " mouse " + std::to_string((f * 7) % 23 - 11) + " " +
                 std::to_string((f * 5) % 17 - 8) + "\n";
        for (int dik : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x2C, 0x2D,
                        0x2E, 0x2F, 0x30, 0x31, 0x32}) {
            s += std::to_string(save - 4) + " press " + std::to_string(dik) + "\n";
            s += std::to_string(save - 1) + " release " + std::to_string(dik) + "\n";
        }
        return s;
    }

    static void Byte(uint32_t a, uint8_t v) { IoWriteByte(a, v, MemoryRegion{}, 0); }
    static void Word(uint32_t a, uint16_t v) { IoWriteWord(a, v, MemoryRegion{}, 0); }

    // On the STE: DMA sound looping over a stretch of RAM with a Microwire
    // command sent, Timer A counting the DMA sound's ends, the sound chip
    // playing a tone, a seek under way on the floppy controller and a
    // Blitter copy set up.
    static void SetChipsBusy() {
        Byte(0xFF8903, 0x01);  // start 0x010000
        Byte(0xFF8905, 0x00);
        Byte(0xFF8907, 0x00);
        Byte(0xFF890F, 0x01);  // end 0x013000
        Byte(0xFF8911, 0x30);
        Byte(0xFF8913, 0x00);
        Byte(0xFF8921, 0x81);  // mono, 12.5 kHz
        Byte(0xFF8901, 0x03);  // play in a loop
        Word(0xFF8924, 0x07FF);
        Word(0xFF8922, 0x04D4);  // master volume
        Byte(0xFFFA07, 0x20);    // Timer A enabled, counting events
        Byte(0xFFFA1F, 50);
        Byte(0xFFFA19, 0x08);
        Byte(0xFF8800, 0);  // channel A tone, mixer, level
        Byte(0xFF8802, 0x40);
        Byte(0xFF8800, 7);
        Byte(0xFF8802, 0x3E);
        Byte(0xFF8800, 8);
        Byte(0xFF8802, 0x0C);
        Word(0xFF8606, 0x0086);  // data register: seek to track 40, slowest rate
        Word(0xFF8604, 40);
        Word(0xFF8606, 0x0080);
        Word(0xFF8604, 0x0013);
        Word(0xFF8A20, 2);  // Blitter: source and destination steps, counts
        Word(0xFF8A22, 2);
        Word(0xFF8A2E, 2);
        Word(0xFF8A30, 2);
        Word(0xFF8A36, 20);
        Word(0xFF8A38, 100);
        Word(0xFF8A3A, 0x0203);
    }

    fs::path work;
    fs::path previous;
    int frame = 0;
};

struct Fixture {
    const char* name;
    MachineType model;
    int save;
    bool busy;
};

// The files: two desktops and the STE with its chips at work.
const Fixture Fixtures[] = {
    {"stfm_desktop", MachineType::Stfm, 500, false},
    {"ste_desktop", MachineType::Ste, 500, false},
    {"ste_busy", MachineType::Ste, 520, true},
};

std::map<std::string, Outcome> ReadRecord() {
    std::map<std::string, Outcome> r;
    std::ifstream in(RecordFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        Outcome o;
        words >> name >> std::hex >> o.picture >> o.ram;
        r[name] = o;
    }
    return r;
}

TEST_F(SnapshotFixtures, EachLoadsSavesTheSameBytesAndRunsToTheRecordedPicture) {
    const bool write = std::getenv("TAVRO_WRITE_SNAPSHOT_FIXTURES") != nullptr;
    std::map<std::string, Outcome> record = write ? std::map<std::string, Outcome>{} : ReadRecord();
    for (const Fixture& f : Fixtures) {
        SCOPED_TRACE(f.name);
        const fs::path file = FixtureDir / (std::string(f.name) + ".Tavro");
        if (write) {
            const Bytes b = Make(f.model, f.save, f.busy);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(b.data()),
                       static_cast<std::streamsize>(b.size()));
            TearDown();
            SetUp();
        }
        const Outcome o = LoadAndRun(f.model, file);
        if (write) {
            record[f.name] = o;
        } else {
            ASSERT_TRUE(record.count(f.name)) << "no recorded outcome";
            EXPECT_EQ(o.picture, record[f.name].picture)
                << "picture after " << RunFrames << " frames";
            EXPECT_EQ(o.ram, record[f.name].ram) << "RAM after " << RunFrames << " frames";
        }
        TearDown();
        SetUp();
    }
    if (write) {
        std::ofstream out(RecordFile);
        out << "# name, FNV-1a of the picture and of the RAM " << RunFrames
            << " frames after the load\n";
        for (const auto& [name, o] : record)
            out << name << ' ' << std::hex << o.picture << ' ' << o.ram << '\n';
    }
}

}  // namespace
