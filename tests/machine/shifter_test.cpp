// The video chip's register page, its video event log, the border tricks and
// the video address counter, driven through the I/O bus and through short
// 68000 programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "board/scheduler.h"
#include "bus/io_bus.h"
#include "bus/memory.h"
#include "cpu/cpu.h"
#include "video/shifter.h"

namespace {

constexpr int32_t At(int32_t line, int32_t position) { return line * 512 + position; }

const MemoryRegion ioRegion{};

void WriteB(uint32_t address, uint8_t value, int32_t time) {
    IoWriteByte(address, value, ioRegion, time);
}
void WriteW(uint32_t address, uint16_t value, int32_t time) {
    IoWriteWord(address, value, ioRegion, time);
}
uint32_t ReadB(uint32_t address, int32_t time = 0) { return IoReadByte(address, ioRegion, time); }
uint32_t ReadW(uint32_t address, int32_t time = 0) { return IoReadWord(address, ioRegion, time); }

// A log record with its absolute time.
struct Record {
    int32_t time;
    uint32_t kindWord;
    uint32_t data;
    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& r, std::ostream* os) {
    *os << "{t=" << r.time << " kind=0x" << std::hex << r.kindWord << " data=0x" << r.data
        << std::dec << "}";
}

std::vector<Record> LoggedRecords() {
    std::vector<Record> out;
    int32_t t = 0;
    for (int i = 0; i < machine.videoEventLog.count; ++i) {
        const VideoEvent& e = machine.videoEventLog.records[i];
        t += e.delta;
        out.push_back({t, e.kindWord, e.data});
    }
    return out;
}

// The counter a read at `time` must show with every line at its default
// window: 160 bytes per display line, 2 bytes per 4 cycles between positions
// 96 and 416 of the access time plus 20.
uint32_t ExpectedCounter(uint32_t base, int32_t time, int32_t firstLine = 63,
                         int32_t lastLine = 263) {
    const int32_t t = time + 20;
    if (t > At(310, 0)) return machine.screenBase;
    uint32_t bytes = 0;
    for (int32_t line = firstLine; line < lastLine; ++line) {
        const int32_t into = std::clamp(t - At(line, 96), 0, 320);
        bytes += static_cast<uint32_t>((into / 2) & ~1);
    }
    return base + bytes;
}

class Shifter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MemoryInit());
        machine.model = MachineType::Ste;
        ShifterPowerOn();
        machine.displayEnable = machine.topBorderOpen = machine.bottomBorderOpen = false;
        machine.cpu.busErrorRequested = false;
    }

    void TearDown() override {
        machine.model = MachineType::Stfm;
        EXPECT_FALSE(machine.cpu.busErrorRequested) << "no Shifter access raises a bus error";
    }

    // Starts a frame whose video counter begins at `base`, as the frame loop does.
    static void StartFrame(uint32_t base) {
        machine.videoCounterBase = base;
        VideoEventLogClear();
        ResetLineBorders();
        machine.displayEnable = machine.topBorderOpen = machine.bottomBorderOpen = false;
    }

    // Bytes the counter advances over `line` (read just before the window and
    // just after the longest possible one).
    static uint32_t LineBytes(int32_t line) {
        const uint32_t before = ReadVideoCounter(At(line, 0));
        const uint32_t after = ReadVideoCounter(At(line, 508));
        return after - before;
    }
};

// ---------------------------------------------------------------------------
// Register page

TEST_F(Shifter, PowerOnPage) {
    const uint8_t low[16] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                             0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00};
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        uint8_t expected = 0xFF;
        if (i < 16) expected = low[i];
        if ((i >= 0x40 && i <= 0x5F) || i == 0x60 || i == 0x64 || i == 0x65) expected = 0;
        EXPECT_EQ(machine.shifter.regs[i], expected);
    }
    EXPECT_EQ(machine.screenBase, 0u);
    EXPECT_EQ(machine.videoCounterBase, 0u);
    EXPECT_EQ(machine.videoEventLog.count, 0);
    ASSERT_NE(busHooks.videoEventSink, nullptr);
    LogVideoEvent(50, 0x22, 0);
    EXPECT_EQ(busHooks.videoEventSink->runningTime(), 50);
    for (const LineBorder& b : machine.lineBorders) {
        EXPECT_EQ(b.start, 96);
        EXPECT_EQ(b.end, 416);
    }
}

TEST_F(Shifter, ReadsByModel) {
    // Reads of the power-on page with a screen base of 0x0A1B2C written.
    struct Case {
        uint32_t address;
        bool word;
        uint32_t ste, stfm;
    };
    const Case cases[] = {
        {0xFF8201, false, 0x0A, 0x0A},    {0xFF8203, false, 0x1B, 0x1B},
        {0xFF820D, false, 0x2C, 0xFF},    {0xFF8200, true, 0xFF0A, 0xFF0A},
        {0xFF8202, true, 0xFF1B, 0xFF1B}, {0xFF820C, true, 0xFF2C, 0xFFFF},
        {0xFF8200, false, 0xFF, 0xFF},    {0xFF820A, false, 0x02, 0x02},
        {0xFF820A, true, 0x02FF, 0x02FF}, {0xFF820B, false, 0xFF, 0xFF},
        {0xFF820F, false, 0x00, 0x00},    {0xFF820E, true, 0xFF00, 0xFF00},
        {0xFF8260, false, 0x00, 0x00},    {0xFF8260, true, 0x00FF, 0x00FF},
        {0xFF8261, false, 0xFF, 0xFF},    {0xFF8264, true, 0x0000, 0x0000},
        {0xFF8265, false, 0x00, 0x00},    {0xFF8240, true, 0x0000, 0x0000},
        {0xFF8280, false, 0xFF, 0xFF},    {0xFF82FE, true, 0xFFFF, 0xFFFF},
        {0xFF8204, true, 0xFF00, 0xFF00}, {0xFF8209, false, 0x00, 0x00},
    };
    for (MachineType model : {MachineType::Ste, MachineType::Stfm}) {
        ShifterPowerOn();
        machine.model = MachineType::Ste;
        WriteB(0xFF8201, 0x0A, 0);
        WriteB(0xFF8203, 0x1B, 0);
        WriteB(0xFF820D, 0x2C, 0);
        WriteB(0xFF820A, 0x02, 0);
        machine.model = model;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (model == MachineType::Ste ? "STE " : "STFM ")
                                            << std::hex << c.address << (c.word ? ".w" : ".b"));
            const uint32_t v = c.word ? ReadW(c.address) : ReadB(c.address);
            EXPECT_EQ(v, model == MachineType::Ste ? c.ste : c.stfm);
        }
    }
}

TEST_F(Shifter, WritesByModel) {
    struct Access {
        uint32_t address;
        bool word;
        uint16_t value;
    };
    struct Case {
        const char* what;
        MachineType model;
        std::vector<Access> writes;
        uint32_t screenBase, videoCounterBase;
        std::vector<Record> log;  // all at time 1000
    };
    const MachineType Ste = MachineType::Ste, Stfm = MachineType::Stfm;
    const Case cases[] = {
        {"screen base high and middle",
         Stfm,
         {{0xFF8201, false, 0x07}, {0xFF8203, false, 0x80}},
         0x078000,
         0,
         {}},
        {"word writes reach the odd byte",
         Stfm,
         {{0xFF8200, true, 0x1207}, {0xFF8202, true, 0x3480}},
         0x078000,
         0,
         {}},
        {"screen base low on STE",
         Ste,
         {{0xFF8201, false, 0x07}, {0xFF820D, false, 0x5A}},
         0x07005A,
         0,
         {}},
        {"screen base low ignored on STFM",
         Stfm,
         {{0xFF8201, false, 0x07}, {0xFF820C, true, 0x5A}},
         0x070000,
         0,
         {}},
        {"even byte below a register is no register", Ste, {{0xFF8200, false, 0x07}}, 0, 0, {}},
        {"STE video counter bytes",
         Ste,
         {{0xFF8205, false, 0xFF}, {0xFF8206, true, 0x0034}, {0xFF8209, false, 0x56}},
         0,
         0xFF3456,
         {{1000, 0x20, 0x3F0000}, {1000, 0x20, 0x3F3400}, {1000, 0x20, 0x3F3456}}},
        {"STFM ignores the video counter",
         Stfm,
         {{0xFF8205, false, 0x12}, {0xFF8207, false, 0x34}, {0xFF8208, true, 0x56}},
         0,
         0,
         {}},
        {"line width byte", Stfm, {{0xFF820F, false, 0x50}}, 0, 0, {{1000, 0x0050002C, 0}}},
        {"line width word", Ste, {{0xFF820E, true, 0x0050}}, 0, 0, {{1000, 0x0050002C, 0}}},
        // The pixel offset: four bits, at either address; a word write at
        // FF8264 reaches it with its low byte.
        {"pixel offset",
         Ste,
         {{0xFF8265, false, 0x1F}, {0xFF8264, true, 0x1234}, {0xFF8264, false, 0x09}},
         0,
         0,
         {{1000, FineScrollEventKind, 0x0F},
          {1000, FineScrollEventKind, 0x04},
          {1000, FineScrollEventKind, 0x09}}},
        {"pixel offset ignored on STFM", Stfm, {{0xFF8265, false, 0x05}}, 0, 0, {}},
        {"unused offsets ignored",
         Ste,
         {{0xFF8280, false, 0x11}, {0xFF82FF, false, 0x22}, {0xFF820B, false, 0x00}},
         0,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShifterPowerOn();
        machine.model = c.model;
        for (const Access& a : c.writes) {
            if (a.word) {
                WriteW(a.address, a.value, 1000);
            } else {
                WriteB(a.address, static_cast<uint8_t>(a.value), 1000);
            }
        }
        EXPECT_EQ(machine.screenBase, c.screenBase);
        EXPECT_EQ(machine.videoCounterBase, c.videoCounterBase);
        EXPECT_EQ(LoggedRecords(), c.log);
        // The pixel offset register holds the last value logged.
        const uint8_t fine = c.log.empty() || c.log.back().kindWord != FineScrollEventKind
                                 ? 0
                                 : static_cast<uint8_t>(c.log.back().data);
        EXPECT_EQ(machine.shifter.regs[0x64], fine);
        EXPECT_EQ(machine.shifter.regs[0x65], fine);
        EXPECT_EQ(machine.shifter.regs[0x80], 0xFF);
        EXPECT_EQ(machine.shifter.regs[0xFF], 0xFF);
    }
    // Stored bytes read back.
    machine.model = MachineType::Ste;
    ShifterPowerOn();
    WriteW(0xFF820E, 0x0050, 0);
    EXPECT_EQ(ReadB(0xFF820F), 0x50u);
    WriteW(0xFF820C, 0xAB12, 0);
    EXPECT_EQ(ReadW(0xFF820C), 0xFF12u);
}

TEST_F(Shifter, PaletteWritesLogTheWholeColour) {
    WriteW(0xFF8240, 0x0777, 100);
    WriteB(0xFF8240, 0x07, 200);
    WriteB(0xFF8241, 0x77, 300);
    WriteW(0xFF825E, 0x0123, 400);
    WriteB(0xFF8253, 0x45, 500);  // colour 9, low byte
    const std::vector<Record> expected = {
        {100, 0x00, 0x7707}, {200, 0x00, 0x7707}, {300, 0x00, 0x7707},
        {400, 0x1E, 0x2301}, {500, 0x12, 0x4500},
    };
    EXPECT_EQ(LoggedRecords(), expected);
    EXPECT_EQ(ReadW(0xFF8240), 0x0777u);
    EXPECT_EQ(ReadW(0xFF825E), 0x0123u);
    EXPECT_EQ(ReadB(0xFF825F), 0x23u);
    EXPECT_EQ(ReadW(0xFF8252), 0x0045u);
}

TEST_F(Shifter, ResetKeepsPaletteAndClearsTheRest) {
    WriteW(0xFF8244, 0x0700, 0);
    WriteB(0xFF8201, 0x07, 0);
    WriteB(0xFF8203, 0x80, 0);
    WriteB(0xFF820D, 0x20, 0);
    WriteB(0xFF8205, 0x01, 0);
    WriteB(0xFF820A, 0x00, 0);
    WriteB(0xFF820F, 0x33, 0);
    WriteB(0xFF8260, 0x01, 0);
    ShifterReset();
    EXPECT_EQ(machine.screenBase, 0u);
    EXPECT_EQ(machine.videoCounterBase, 0u);
    EXPECT_EQ(ReadW(0xFF8244), 0x0700u);
    EXPECT_EQ(ReadB(0xFF8201), 0x00u);
    EXPECT_EQ(ReadB(0xFF8203), 0x00u);
    EXPECT_EQ(ReadB(0xFF820D), 0x00u);
    EXPECT_EQ(ReadB(0xFF820A), 0x02u);
    EXPECT_EQ(ReadB(0xFF820F), 0x00u);
    EXPECT_EQ(ReadB(0xFF8260), 0x00u);
    EXPECT_EQ(ReadB(0xFF8209, 100), 0x00u);
}

// ---------------------------------------------------------------------------
// Video event log

TEST_F(Shifter, RecordLayoutIsThreeLittleEndianWords) {
    static_assert(sizeof(VideoEvent) == 12);
    static_assert(offsetof(VideoEvent, delta) == 0);
    static_assert(offsetof(VideoEvent, kindWord) == 4);
    static_assert(offsetof(VideoEvent, data) == 8);
    LogVideoEvent(100, 0x00AB002C, 0x12345678);
    LogVideoEvent(0x150, 0x22, 3);
    LogVideoEvent(0x150, 0x24, 0);
    VideoEventLogEnd();
    const uint8_t expected[4][12] = {
        {0x64, 0, 0, 0, 0x2C, 0x00, 0xAB, 0x00, 0x78, 0x56, 0x34, 0x12},
        {0xEC, 0, 0, 0, 0x22, 0, 0, 0, 3, 0, 0, 0},
        {0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0},
        {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(machine.videoEventLog.count, 3);
    EXPECT_EQ(std::memcmp(machine.videoEventLog.records, expected, sizeof expected), 0);

    // Clearing starts the running time again at 0.
    VideoEventLogClear();
    LogVideoEvent(30, 0x22, 1);
    EXPECT_EQ(machine.videoEventLog.count, 1);
    EXPECT_EQ(machine.videoEventLog.records[0].delta, 30);
}

TEST_F(Shifter, FullLogDropsRecordsAndKeepsRoomForTheEndMarker) {
    for (int i = 0; i < VideoEventCapacity; ++i) LogVideoEvent(i, 0x22, 0);
    EXPECT_EQ(machine.videoEventLog.count, VideoEventCapacity);
    EXPECT_EQ(machine.videoEventLog.dropped, 0u);
    const int32_t last = machine.videoEventLog.runningTime;
    WriteW(0xFF8240, 0x0777, 100000);  // through a register handler
    LogVideoEvent(100004, 0x22, 1);
    EXPECT_EQ(machine.videoEventLog.count, VideoEventCapacity);
    EXPECT_EQ(machine.videoEventLog.dropped, 2u);
    EXPECT_EQ(machine.videoEventLog.runningTime, last);
    VideoEventLogEnd();
    EXPECT_EQ(machine.videoEventLog.records[VideoEventCapacity].delta, VideoEventEndDelta);
    EXPECT_EQ(machine.videoEventLog.records[VideoEventCapacity - 1].delta, 1);
    VideoEventLogClear();
    EXPECT_EQ(machine.videoEventLog.count, 0);
    EXPECT_EQ(machine.videoEventLog.dropped, 0u);
    LogVideoEvent(8, 0x22, 1);
    EXPECT_EQ(machine.videoEventLog.count, 1);
}

TEST_F(Shifter, ScreenWindowWritesShareTheLog) {
    // After a Shifter record, a window write at the same time or earlier lands
    // 4 cycles after the log's last record; Shifter records keep their time.
    SetScreenWriteWindow(0x10000);
    const MemoryRegion window{};
    WriteW(0xFF8240, 0x0700, 200);
    LoggedWordWrite(0x10010, 0xBEEF, window, 200);
    LoggedByteWrite(0x10021, 0x5A, window, 150);
    WriteB(0xFF8260, 1, 300);
    LoggedByteWrite(0x10003, 0x11, window, 320);
    LoggedWordWrite(0x10004, 0x2222, window, 320);
    const std::vector<Record> expected = {
        {200, 0x00, 0x0007}, {204, 0xBEEF0030, 0x10010}, {208, 0x005A002E, 0x10021},
        {300, 0x22, 1},      {320, 0x0011002E, 0x10003}, {324, 0x22220030, 0x10004},
    };
    EXPECT_EQ(LoggedRecords(), expected);
    EXPECT_EQ(RamWord(0x10010), 0xBEEF);
    EXPECT_EQ(RamByte(0x10021), 0x5A);
    for (int i = 0; i < machine.videoEventLog.count; ++i)
        EXPECT_GT(machine.videoEventLog.records[i].delta, 0);
}

// ---------------------------------------------------------------------------
// Sync and resolution writes

TEST_F(Shifter, SyncWritesOpenBorders) {
    struct Case {
        const char* what;
        int32_t time;
        bool word;
        uint16_t value;
        bool display, top, bottom;
        uint8_t stored;
    };
    const Case cases[] = {
        {"60 Hz in the top window", 17200, false, 0x00, true, true, false, 0},
        {"first cycle of the top window", 17184, false, 0x00, true, true, false, 0},
        {"last cycle of the top window", 17424, false, 0x00, true, true, false, 0},
        {"before the top window", 17180, false, 0x00, false, false, false, 0},
        {"after the top window", 17428, false, 0x00, false, false, false, 0},
        {"external sync at 60 Hz also counts", 17200, false, 0x01, true, true, false, 1},
        {"50 Hz opens nothing", 17200, false, 0x02, false, false, false, 2},
        {"value masked to two bits", 17200, false, 0xFE, false, false, false, 2},
        {"bottom window", 133924, false, 0x00, true, false, true, 0},
        {"last cycle of the bottom window", 134752, false, 0x00, true, false, true, 0},
        {"after the bottom window", 134756, false, 0x00, false, false, false, 0},
        {"60 Hz in line 63 enables the display", At(63, 40), false, 0x00, true, false, false, 0},
        {"60 Hz in line 64 does nothing", At(64, 40), false, 0x00, false, false, false, 0},
        {"word write uses the high byte", 17200, true, 0x00FF, true, true, false, 0},
        {"word write at 50 Hz", 17200, true, 0x0200, false, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartFrame(0);
        if (c.word) {
            WriteW(0xFF820A, c.value, c.time);
        } else {
            WriteB(0xFF820A, static_cast<uint8_t>(c.value), c.time);
        }
        EXPECT_EQ(machine.displayEnable, c.display);
        EXPECT_EQ(machine.topBorderOpen, c.top);
        EXPECT_EQ(machine.bottomBorderOpen, c.bottom);
        EXPECT_EQ(ReadB(0xFF820A), c.stored);
        EXPECT_EQ(machine.videoEventLog.count, 0)
            << "opening the top or bottom border logs nothing";
    }
}

TEST_F(Shifter, LineBorderTricks) {
    constexpr int32_t L = 100;
    struct Write {
        uint32_t address;
        uint8_t value;
        int32_t position;
    };
    struct Case {
        const char* what;
        bool displayEnable;
        std::vector<Write> writes;
        LineBorder border;
        uint32_t lineBytes;
        std::vector<uint32_t> kinds;
        uint8_t resolution;  // FF8260 afterwards (1 before the writes)
    };
    const Case cases[] = {
        {"right border: 60 Hz at 388, then 50 Hz",
         true,
         {{0xFF820A, 0, 388}, {0xFF820A, 2, 400}},
         {96, 504},
         204,
         {0x24},
         1},
        {"right border needs the display enabled",
         false,
         {{0xFF820A, 0, 388}, {0xFF820A, 2, 400}},
         {96, 416},
         160,
         {},
         1},
        {"external sync at 388 is no trick", true, {{0xFF820A, 1, 388}}, {96, 416}, 160, {}, 1},
        {"60 Hz at 356 cuts the line",
         true,
         {{0xFF820A, 0, 356}, {0xFF820A, 2, 364}},
         {96, 412},
         158,
         {0x2A},
         1},
        {"60 Hz at 384 cuts the line", true, {{0xFF820A, 0, 384}}, {96, 412}, 158, {0x2A}, 1},
        {"60 Hz at 360 does nothing", true, {{0xFF820A, 0, 360}}, {96, 416}, 160, {}, 1},
        {"left border: high resolution at 8, then low",
         true,
         {{0xFF8260, 2, 8}, {0xFF8260, 0, 24}},
         {44, 416},
         186,
         {0x26, 0x22},
         0},
        {"left border at 16 keeps the register",
         true,
         {{0xFF8260, 2, 16}},
         {44, 416},
         186,
         {0x26},
         1},
        {"left border in any line", false, {{0xFF8260, 2, 12}}, {44, 416}, 186, {0x26}, 1},
        {"high resolution at 20 is stored", true, {{0xFF8260, 2, 20}}, {96, 416}, 160, {0x22}, 2},
        {"high resolution at 164 cuts the line",
         true,
         {{0xFF8260, 2, 164}},
         {96, 204},
         54,
         {0x28},
         1},
        {"high resolution at 176 cuts the line",
         true,
         {{0xFF8260, 2, 176}},
         {96, 204},
         54,
         {0x28},
         1},
        {"high resolution at 180 is stored", true, {{0xFF8260, 2, 180}}, {96, 416}, 160, {0x22}, 2},
        {"left and right borders",
         true,
         {{0xFF8260, 2, 8}, {0xFF8260, 0, 24}, {0xFF820A, 0, 388}, {0xFF820A, 2, 400}},
         {44, 504},
         230,
         {0x26, 0x22, 0x24},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartFrame(0x078000);
        machine.shifter.regs[0x60] = 1;
        machine.displayEnable = c.displayEnable;
        for (const Write& w : c.writes) WriteB(w.address, w.value, At(L, w.position));
        EXPECT_EQ(machine.lineBorders[L].start, c.border.start);
        EXPECT_EQ(machine.lineBorders[L].end, c.border.end);
        EXPECT_EQ(machine.lineBorders[L - 1].end, 416);
        EXPECT_EQ(machine.lineBorders[L + 1].start, 96);
        EXPECT_EQ(ReadB(0xFF8260), c.resolution);
        std::vector<uint32_t> kinds;
        for (const Record& r : LoggedRecords()) {
            kinds.push_back(r.kindWord);
            EXPECT_EQ(r.time / 512, L);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(LineBytes(L), c.lineBytes);
        EXPECT_EQ(LineBytes(L + 1), 160u);
    }
}

TEST_F(Shifter, ResolutionValues) {
    struct Case {
        bool word;
        uint16_t value;
        uint8_t stored;
    };
    const Case cases[] = {
        {false, 0x01, 1},  {false, 0x03, 3},  {false, 0x82, 2},
        {true, 0x0100, 1}, {true, 0x00FF, 0}, {true, 0xFE01, 2},
    };
    int32_t t = At(20, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        VideoEventLogClear();
        if (c.word) {
            WriteW(0xFF8260, c.value, t);
        } else {
            WriteB(0xFF8260, static_cast<uint8_t>(c.value), t);
        }
        EXPECT_EQ(ReadB(0xFF8260), c.stored);
        EXPECT_EQ(LoggedRecords(), (std::vector<Record>{{t, 0x22, c.stored}}));
        t += 40;
    }
}

// ---------------------------------------------------------------------------
// Video counter

TEST_F(Shifter, CounterAlongADisplayLine) {
    constexpr uint32_t Base = 0x078000;
    StartFrame(Base);
    const uint32_t lineBase = Base + 37 * 160;  // line 100 starts after 37 display lines
    uint32_t previous = ReadVideoCounter(At(100, 0));
    EXPECT_EQ(previous, lineBase);
    for (int32_t p = 4; p < 512; p += 4) {
        SCOPED_TRACE(p);
        const uint32_t low = ReadB(0xFF8209, At(100, p));
        const uint32_t counter = (previous & ~0xFFu) + low + ((low < (previous & 0xFF)) << 8);
        const uint32_t into = std::clamp(p + 20 - 96, 0, 320) / 2 & ~1u;
        EXPECT_EQ(counter, lineBase + into);
        if (p > 76 && p <= 396) {
            EXPECT_EQ(counter, previous + 2);
        } else {
            EXPECT_EQ(counter, previous);
        }
        previous = counter;
    }
    EXPECT_EQ(previous, lineBase + 160);
}

TEST_F(Shifter, CounterThroughTheFrame) {
    constexpr uint32_t Base = 0x078000;
    constexpr uint32_t Next = 0x1F8000;
    struct Case {
        const char* what;
        bool top, bottom;
        std::vector<int32_t> times;  // read in this order
    };
    const Case cases[] = {
        {"normal frame, rising times",
         false,
         false,
         {0, At(10, 200), At(62, 500), At(63, 76), At(63, 80), At(63, 300), At(150, 10),
          At(262, 396), At(263, 200), At(300, 0), At(309, 400), At(309, 491), At(309, 492),
          At(310, 100), At(312, 100)}},
        {"normal frame, falling times",
         false,
         false,
         {At(312, 100), At(262, 200), At(100, 300), At(63, 96), At(5, 0)}},
        {"top border open",
         true,
         false,
         {At(33, 500), At(34, 100), At(40, 300), At(62, 0), At(63, 0), At(200, 200), At(263, 0)}},
        {"bottom border open",
         false,
         true,
         {At(262, 0), At(263, 300), At(280, 200), At(305, 500), At(309, 480), At(311, 0)}},
        {"both open", true, true, {At(34, 200), At(309, 300)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartFrame(Base);
        machine.screenBase = Next;
        machine.topBorderOpen = c.top;
        machine.bottomBorderOpen = c.bottom;
        const int32_t first = c.top ? 34 : 63;
        const int32_t last = c.bottom ? 310 : 263;
        for (int32_t t : c.times) {
            SCOPED_TRACE(t);
            const uint32_t expected = ExpectedCounter(Base, t, first, last);
            EXPECT_EQ(ReadVideoCounter(t), expected);
            // The three bytes at the same time give the same counter, except
            // that FF8207 shows bits 15-8 of the counter plus 10.
            EXPECT_EQ(ReadB(0xFF8205, t), (expected >> 16) & 0xFF);
            EXPECT_EQ(ReadB(0xFF8207, t), ((expected + 10) >> 8) & 0xFF);
            EXPECT_EQ(ReadW(0xFF8208, t), 0xFF00 | (expected & 0xFF));
        }
    }
    // Spot values: the whole display and the next frame's base.
    StartFrame(Base);
    machine.screenBase = Next;
    EXPECT_EQ(ReadVideoCounter(At(270, 0)), Base + 32000);
    EXPECT_EQ(ReadVideoCounter(At(311, 0)), Next);
    StartFrame(Base);
    machine.topBorderOpen = machine.bottomBorderOpen = true;
    EXPECT_EQ(ReadVideoCounter(At(309, 480)), Base + 276 * 160);
}

TEST_F(Shifter, SteCounterAddsTheLineWidthAndThePixelOffsetBlock) {
    // Per display line: 160 bytes, the line width's words after it, and with
    // a pixel offset one more block per plane; the STFM reads 160 whatever
    // was written.
    struct Case {
        const char* what;
        MachineType model;
        uint8_t resolution, width, pixels;
        uint32_t lineBytes;
    };
    const Case cases[] = {
        {"low, no width", MachineType::Ste, 0, 0, 0, 160},
        {"low, 4 words", MachineType::Ste, 0, 4, 0, 168},
        {"low, 0xA0 words", MachineType::Ste, 0, 0xA0, 0, 480},
        {"low, 0xFF words", MachineType::Ste, 0, 0xFF, 0, 670},
        {"low, offset 5", MachineType::Ste, 0, 0, 5, 168},
        {"low, 0x9C words and offset 5", MachineType::Ste, 0, 0x9C, 5, 480},
        {"medium, offset 3", MachineType::Ste, 1, 0, 3, 164},
        {"STFM", MachineType::Stfm, 0, 0xA0, 5, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.model = c.model;
        ShifterPowerOn();
        WriteB(0xFF8260, c.resolution, 0);
        WriteB(0xFF820F, c.width, 0);
        WriteB(0xFF8265, c.pixels, 0);
        StartFrame(0x10000);
        for (int32_t line : {63, 64, 150, 262}) EXPECT_EQ(LineBytes(line), c.lineBytes) << line;
        // Over the whole display, from the frame's base.
        StartFrame(0x10000);
        EXPECT_EQ(ReadVideoCounter(At(263, 0)), 0x10000 + 200 * c.lineBytes);
    }
}

TEST_F(Shifter, CounterPlusTenQuirk) {
    struct Case {
        uint32_t base;
        uint8_t b05, b07, b09;
    };
    const Case cases[] = {
        {0x0780F5, 0x07, 0x80, 0xF5},
        {0x0780F6, 0x07, 0x81, 0xF6},  // +10 carries into bits 15-8
        {0x07FFF8, 0x07, 0x00, 0xF8},  // ... and past them; FF8205 does not see it
        {0x078000, 0x07, 0x80, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        StartFrame(c.base);
        EXPECT_EQ(ReadB(0xFF8205, At(20, 0)), c.b05);
        EXPECT_EQ(ReadB(0xFF8207, At(20, 4)), c.b07);
        EXPECT_EQ(ReadB(0xFF8209, At(20, 8)), c.b09);
        EXPECT_EQ(ReadW(0xFF8206, At(20, 12)), 0xFF00u | c.b07);
    }
}

TEST_F(Shifter, CounterCacheRestartsWithTheLineBorders) {
    StartFrame(0);
    EXPECT_EQ(ReadVideoCounter(At(100, 0)), 37 * 160u);
    // A change to a line the cache has already counted is not seen ...
    machine.lineBorders[70] = {96, 504};
    EXPECT_EQ(ReadVideoCounter(At(101, 0)), 38 * 160u);
    // ... until the borders are reset, which restarts the count.
    ResetLineBorders();
    machine.lineBorders[70] = {96, 504};
    EXPECT_EQ(ReadVideoCounter(At(102, 0)), 39 * 160u + 44);
}

TEST_F(Shifter, SteCounterWritesMoveTheBase) {
    StartFrame(0x078000);
    EXPECT_EQ(ReadVideoCounter(At(70, 0)), 0x078000u + 7 * 160);
    WriteB(0xFF8205, 0x12, At(70, 10));
    WriteB(0xFF8207, 0x34, At(70, 20));
    WriteB(0xFF8209, 0x56, At(70, 30));
    EXPECT_EQ(machine.videoCounterBase, 0x123456u);
    // The count since the frame start continues from the new base.
    EXPECT_EQ(ReadB(0xFF8209, At(70, 40)), (0x56u + 7 * 160) & 0xFF);
    EXPECT_EQ(ReadVideoCounter(At(71, 0)), 0x123456u + 8 * 160);
    const std::vector<Record> expected = {
        {At(70, 10), 0x20, 0x120000 | 0x8000},
        {At(70, 20), 0x20, 0x123400},
        {At(70, 30), 0x20, 0x123456},
    };
    EXPECT_EQ(LoggedRecords(), expected);

    machine.model = MachineType::Stfm;
    StartFrame(0x078000);
    WriteB(0xFF8205, 0x12, At(70, 10));
    EXPECT_EQ(machine.videoCounterBase, 0x078000u);
    EXPECT_EQ(ReadVideoCounter(At(71, 0)), 0x078000u + 8 * 160);
    EXPECT_EQ(machine.videoEventLog.count, 0);
}

TEST_F(Shifter, SnapshotStateRoundTrip) {
    WriteB(0xFF8201, 0x07, 0);
    WriteB(0xFF8203, 0x80, 0);
    WriteW(0xFF8250, 0x0123, 0);
    machine.videoCounterBase = 0x070000;
    const ShifterSnapshot saved = ShifterSaveState();
    EXPECT_EQ(saved.version, 3u);
    EXPECT_EQ(saved.screenBase, 0x078000u);
    EXPECT_EQ(saved.videoCounterBase, 0x070000u);
    EXPECT_EQ(std::memcmp(saved.regs, machine.shifter.regs, 256), 0);
    ShifterPowerOn();
    EXPECT_EQ(ReadW(0xFF8250), 0u);
    ShifterLoadState(saved);
    EXPECT_EQ(machine.screenBase, 0x078000u);
    EXPECT_EQ(machine.videoCounterBase, 0x070000u);
    EXPECT_EQ(ReadW(0xFF8250), 0x0123u);
    EXPECT_EQ(ReadB(0xFF8201), 0x07u);
}

// ---------------------------------------------------------------------------
// Through the CPU core

class ShifterCpu : public Shifter {
protected:
    static constexpr uint32_t Code = 0x1000;
    static constexpr uint32_t Results = 0x3000;

    // The Shifter's page wrapped so that the test sees each access's time.
    struct Access {
        bool write;
        uint32_t address;
        uint32_t value;
        int32_t time;
    };
    static inline std::vector<Access> accesses;
    static IoRegisterTable MakeProbe() {
        IoRegisterTable t{};
        for (int i = 0; i < 256; ++i) {
            t.byteRead[i] = [](uint32_t a, int32_t time) -> uint8_t {
                const uint8_t v = ShifterReadByte(a, time);
                accesses.push_back({false, a, v, time});
                return v;
            };
            t.byteWrite[i] = [](uint32_t a, uint8_t v, int32_t time) {
                accesses.push_back({true, a, v, time});
                ShifterWriteByte(a, v, time);
            };
        }
        for (int i = 0; i < 128; ++i) {
            t.wordRead[i] = [](uint32_t a, int32_t time) -> uint16_t {
                const uint16_t v = ShifterReadWord(a, time);
                accesses.push_back({false, a, v, time});
                return v;
            };
            t.wordWrite[i] = [](uint32_t a, uint16_t v, int32_t time) {
                accesses.push_back({true, a, v, time});
                ShifterWriteWord(a, v, time);
            };
        }
        return t;
    }
    static inline const IoRegisterTable probe = MakeProbe();

    void SetUp() override {
        Shifter::SetUp();
        static const bool built = CpuInit() == 0;
        ASSERT_TRUE(built);
        SetRamLong(0, 0x8000);
        SetRamLong(4, Code);
        ASSERT_EQ(CpuReset(), 0);
        IoMapPage(ShifterPage, &probe);
        accesses.clear();
        SetScreenWriteWindow(0x10000);
    }

    void TearDown() override {
        IoMapPage(ShifterPage, nullptr);
        ShifterPowerOn();
        Shifter::TearDown();
    }

    // Places the program at Code and runs it from `start` for `budget` cycles.
    void Run(std::initializer_list<uint16_t> words, int32_t start, int32_t budget) {
        uint32_t at = Code;
        for (uint16_t w : words) {
            RamWord(at) = w;
            at += 2;
        }
        machine.cpu.pc = Code;
        machine.cpu.cycleCounter = start;
        ASSERT_EQ(CpuExecute(budget), SliceDone);
    }
};

TEST_F(ShifterCpu, PollingTheCounterAlongALine) {
    StartFrame(0x078000);
    // lea $ff8209.w,a0; lea Results,a1; moveq #63,d1;
    // loop: move.b (a0),(a1)+; dbra d1,loop; bra.s *
    Run({0x41F8, 0x8209, 0x43F8, 0x3000, 0x723F, 0x12D0, 0x51C9, 0xFFFC, 0x60FE}, At(99, 400),
        1600);
    ASSERT_EQ(accesses.size(), 64u);
    ASSERT_LE(accesses.front().time, At(100, 76)) << "the first read lies before the window";
    ASSERT_GE(accesses.back().time, At(101, 0)) << "the reads cover a whole line";
    uint32_t rises = 0;
    for (size_t i = 0; i < accesses.size(); ++i) {
        SCOPED_TRACE(i);
        const Access& a = accesses[i];
        EXPECT_EQ(a.time % 4, 0);
        EXPECT_EQ(a.value, ExpectedCounter(0x078000, a.time) & 0xFF);
        EXPECT_EQ(RamByte(Results + static_cast<uint32_t>(i)), a.value);
        if (i > 0) rises += (a.value - accesses[i - 1].value) & 0xFF;
    }
    EXPECT_EQ(rises, ExpectedCounter(0x078000, accesses.back().time) -
                         ExpectedCounter(0x078000, accesses.front().time));
    EXPECT_GE(rises, 160u);
}

TEST_F(ShifterCpu, ProgramOpensTheTopBorderAndSetsColours) {
    // The same program started at two times: its first sync write lands just
    // before the top-border window, then just inside it.
    struct Case {
        int32_t start;
        bool opens;
    };
    for (const Case& c : {Case{17160, false}, Case{17176, true}}) {
        SCOPED_TRACE(c.start);
        StartFrame(0x078000);
        SetScreenWriteWindow(0x078000);
        accesses.clear();
        machine.cpu.d[0] = 0x07770700;
        machine.cpu.a[0] = 0x078000;
        // move.b #0,$ff820a.w; move.b #2,$ff820a.w; move.l d0,$ff8240.w;
        // move.w #$1234,(a0); bra.s *
        Run({0x11FC, 0x0000, 0x820A, 0x11FC, 0x0002, 0x820A, 0x21C0, 0x8240, 0x30BC, 0x1234,
             0x60FE},
            c.start, 80);
        ASSERT_EQ(accesses.size(), 4u);
        EXPECT_EQ(accesses[0].time >= 17184 && accesses[0].time <= 17424, c.opens);
        EXPECT_EQ(machine.topBorderOpen, c.opens);
        EXPECT_EQ(machine.displayEnable, c.opens);
        EXPECT_FALSE(machine.bottomBorderOpen);
        EXPECT_EQ(ReadB(0xFF820A), 2u);
        // The long write is two word writes, each logged at its own time; the
        // window write follows in the same log.
        const std::vector<Record> records = LoggedRecords();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0], (Record{accesses[2].time, 0x00, 0x7707}));
        EXPECT_EQ(records[1], (Record{accesses[3].time, 0x02, 0x0007}));
        EXPECT_LT(records[0].time, records[1].time);
        EXPECT_EQ(records[2].kindWord, 0x12340030u);
        EXPECT_EQ(records[2].data, 0x078000u);
        EXPECT_GT(records[2].time, records[1].time);
        EXPECT_EQ(RamWord(0x078000), 0x1234);
        // With the top border open the display starts at line 34.
        EXPECT_EQ(ReadVideoCounter(At(40, 0)), 0x078000u + (c.opens ? 6 * 160 : 0));
    }
}

}  // namespace
